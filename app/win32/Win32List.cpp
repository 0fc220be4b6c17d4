#include "Win32List.h"

#include <algorithm>

#include "WinText_win32.h"

using wintext::toUtf8;
using wintext::toWide;

namespace win32ui {

void addColumns(HWND list, const std::vector<std::string>& titles, const std::vector<int>& widths,
                int fallback) {
    for (size_t c = 0; c < titles.size(); ++c) {
        std::wstring title = toWide(titles[c]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = title.data();
        column.cx = c < widths.size() ? widths[c] : fallback;
        column.iSubItem = static_cast<int>(c);
        ListView_InsertColumn(list, static_cast<int>(c), &column);
    }
}

int addRow(HWND list, int index, const std::vector<std::string>& cells, LPARAM data) {
    std::wstring first = toWide(cells.empty() ? std::string() : cells[0]);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = first.data();
    item.lParam = data;
    const int row = ListView_InsertItem(list, &item);
    for (size_t c = 1; row >= 0 && c < cells.size(); ++c) {
        std::wstring text = toWide(cells[c]);
        ListView_SetItemText(list, row, static_cast<int>(c), text.data());
    }
    return row;
}

LPARAM rowData(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (row < 0 || !ListView_GetItem(list, &item)) return 0;
    return item.lParam;
}

std::string headerTitle(HWND header, int column) {
    wchar_t title[64] = {};
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = title;
    item.cchTextMax = 64;
    Header_GetItem(header, column, &item);
    return toUtf8(title);
}

void setInfoTip(NMLVGETINFOTIPW& tip, const std::string& text) {
    const std::wstring wide = toWide(text);
    if (tip.pszText == nullptr || tip.cchTextMax <= 0 || wide.empty()) return;
    const size_t n = std::min(static_cast<size_t>(tip.cchTextMax) - 1, wide.size());
    std::copy_n(wide.c_str(), n, tip.pszText);
    tip.pszText[n] = L'\0';
}

}  // namespace win32ui
