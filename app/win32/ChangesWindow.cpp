#include "ChangesWindow.h"

// (after windows.h)
#include <commctrl.h>

#include "Win32List.h"
#include "WinText_win32.h"

using wintext::toWide;

namespace {

enum ControlId : int {
    ID_LIST = 500,
    ID_STATUS,
    ID_CLOSE,
};

}  // namespace

TChangesWindow::TChangesWindow(HINSTANCE instance, HWND owner, UINT closedMessage,
                               const ChangeListing& listing)
    : OwnedWindow(instance, owner, closedMessage) {
    if (!create<TChangesWindow>(L"Changes", {900, 360}, ID_CLOSE)) return;
    ChangesListV = add(WC_LISTVIEWW, L"",
                       LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP | WS_BORDER,
                       0, ID_LIST, {10, 10, 880, 262});
    ListView_SetExtendedListViewStyle(ChangesListV, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    std::wstring status = toWide(listing.status);
    for (const std::string& skipped : listing.skipped) status += L"\r\n" + toWide(skipped);
    ChangesStatusLabel =
        add(WC_STATICW, status.c_str(), SS_LEFT | SS_NOPREFIX, 0, ID_STATUS, {10, 278, 770, 72});
    CloseB =
        add(WC_BUTTONW, L"Close", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, ID_CLOSE, {790, 322, 100, 28});
    layOut();

    win32ui::addColumns(ChangesListV, listing.titles, {}, 80);
    int index = 0;
    for (const auto& cells : listing.rows) win32ui::addRow(ChangesListV, index++, cells);
    // Each column as wide as its widest cell or its title.
    for (size_t c = 0; c < listing.titles.size(); ++c)
        ListView_SetColumnWidth(ChangesListV, static_cast<int>(c), LVSCW_AUTOSIZE_USEHEADER);
    // The latest change in view.
    if (index > 0) ListView_EnsureVisible(ChangesListV, index - 1, FALSE);

    showOver();
    ::SetFocus(ChangesListV);
}

TChangesWindow::~TChangesWindow() {
    if (Handle != nullptr) close();
}

LRESULT TChangesWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Close and Escape close it; Enter presses Close.
    if (message == WM_COMMAND && (LOWORD(wParam) == ID_CLOSE || LOWORD(wParam) == IDCANCEL)) {
        close();
        return 0;
    }
    return defaultMessage(message, wParam, lParam);
}
