// What the Win32 windows share of the report-style list view: its columns, its rows of
// texts (each with the record behind it), a header's titles, a row's tooltip.
#pragma once

#include <windows.h>
// (after windows.h)
#include <commctrl.h>

#include <string>
#include <vector>

namespace win32ui {

// Columns with those titles and widths (at the list's DPI already); a column without a
// width gets fallback.
void addColumns(HWND list, const std::vector<std::string>& titles, const std::vector<int>& widths,
                int fallback);
// A row at index with those cells (UTF-8), and data behind it; gives its index, -1 when
// it could not be added.
int addRow(HWND list, int index, const std::vector<std::string>& cells, LPARAM data = 0);
// The data behind a row; 0 for none (or no such row).
LPARAM rowData(HWND list, int row);
// The title of a header's column.
std::string headerTitle(HWND header, int column);
// LVN_GETINFOTIPW: the row's tooltip, cut to the room given; nothing for an empty text.
void setInfoTip(NMLVGETINFOTIPW& tip, const std::string& text);

}  // namespace win32ui
