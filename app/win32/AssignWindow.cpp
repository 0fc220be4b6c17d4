#include "AssignWindow.h"

// (after windows.h)
#include <commctrl.h>

#include "WinText_win32.h"

using wintext::toWide;

namespace {

enum ControlId : int {
    ID_OK = 400,
    ID_CANCEL,
    ID_FIRST,
    ID_LAST,
    ID_REASON,
    ID_LABEL,
};

}  // namespace

TAssignDialog::TAssignDialog(HINSTANCE instance, HWND owner, UINT closedMessage,
                             const AssignRequest& request)
    : OwnedWindow(instance, owner, closedMessage), request_(request) {
    if (!create<TAssignDialog>(L"Assign addresses", {440, 150}, ID_OK)) return;
    const DWORD label = SS_LEFT | SS_NOPREFIX;
    const DWORD edit = ES_AUTOHSCROLL | WS_TABSTOP;
    DevicesLabel =
        add(WC_STATICW, toWide("Give " + request.text + " the lowest free addresses from:").c_str(),
            label, 0, ID_LABEL, {10, 10, 420, 32});
    // The labels' letters move the focus to their boxes.
    add(WC_STATICW, L"&First address:", SS_LEFT, 0, ID_LABEL, {10, 48, 150, 16});
    FirstAddressEdit = add(WC_EDITW, toWide(request.proposedFirst).c_str(), edit, WS_EX_CLIENTEDGE,
                           ID_FIRST, {165, 45, 150, 22});
    add(WC_STATICW, L"&Last address (optional):", SS_LEFT, 0, ID_LABEL, {10, 76, 150, 16});
    LastAddressEdit = add(WC_EDITW, L"", edit, WS_EX_CLIENTEDGE, ID_LAST, {165, 73, 150, 22});
    ReasonLabel = add(WC_STATICW, L"", label, 0, ID_REASON, {10, 100, 250, 44});
    OkB = add(WC_BUTTONW, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, ID_OK, {265, 114, 80, 26});
    CancelB =
        add(WC_BUTTONW, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, ID_CANCEL, {350, 114, 80, 26});
    layOut();
    showOver();
    // The cursor after the proposed network: the user types the rest.
    ::SetFocus(FirstAddressEdit);
    const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(FirstAddressEdit));
    ::SendMessageW(FirstAddressEdit, EM_SETSEL, end, static_cast<LPARAM>(end));
}

TAssignDialog::~TAssignDialog() {
    if (Handle != nullptr) close();
}

void TAssignDialog::showReason(const std::string& reason) {
    ::SetWindowTextW(ReasonLabel, toWide(reason).c_str());
    ::SetFocus(FirstAddressEdit);
}

void TAssignDialog::OkBClick() {
    if (Accepted)
        Accepted(win32ui::windowText(FirstAddressEdit), win32ui::windowText(LastAddressEdit));
}

LRESULT TAssignDialog::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_OK:
                    if (HIWORD(wParam) == BN_CLICKED) OkBClick();
                    return 0;
                case ID_CANCEL:
                case IDCANCEL:
                    close();
                    return 0;
                default:
                    break;
            }
            break;
        case WM_CTLCOLORSTATIC:
            return win32ui::staticColours(wParam, reinterpret_cast<HWND>(lParam) == ReasonLabel
                                                      ? RGB(255, 0, 0)
                                                      : ::GetSysColor(COLOR_WINDOWTEXT));
        default:
            break;
    }
    return defaultMessage(message, wParam, lParam);
}
