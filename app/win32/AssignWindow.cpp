#include "AssignWindow.h"

// (after windows.h)
#include <commctrl.h>

#include "WinText_win32.h"

using wintext::toWide;

namespace {

constexpr DWORD DIALOG_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD DIALOG_EX_STYLE = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr SIZE CLIENT_SIZE{440, 150};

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
    : owner_(owner), closedMessage_(closedMessage), request_(request) {
    win32ui::registerWindowClass(instance, CLASS_NAME, &win32ui::windowProcOf<TAssignDialog>);
    Handle = ::CreateWindowExW(DIALOG_EX_STYLE, CLASS_NAME, L"Assign addresses", DIALOG_STYLE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CLIENT_SIZE.cx, CLIENT_SIZE.cy, owner,
                               nullptr, instance, this);
    if (Handle == nullptr) return;
    const DWORD label = SS_LEFT | SS_NOPREFIX;
    const DWORD edit = ES_AUTOHSCROLL | WS_TABSTOP;
    DevicesLabel =
        places_.add(instance, Handle, WC_STATICW,
                    toWide("Give " + request.text + " the lowest free addresses from:").c_str(),
                    label, 0, ID_LABEL, {10, 10, 420, 32});
    // The labels' letters move the focus to their boxes.
    places_.add(instance, Handle, WC_STATICW, L"&First address:", SS_LEFT, 0, ID_LABEL,
                {10, 48, 150, 16});
    FirstAddressEdit =
        places_.add(instance, Handle, WC_EDITW, toWide(request.proposedFirst).c_str(), edit,
                    WS_EX_CLIENTEDGE, ID_FIRST, {165, 45, 150, 22});
    places_.add(instance, Handle, WC_STATICW, L"&Last address (optional):", SS_LEFT, 0, ID_LABEL,
                {10, 76, 150, 16});
    LastAddressEdit = places_.add(instance, Handle, WC_EDITW, L"", edit, WS_EX_CLIENTEDGE, ID_LAST,
                                  {165, 73, 150, 22});
    ReasonLabel =
        places_.add(instance, Handle, WC_STATICW, L"", label, 0, ID_REASON, {10, 100, 250, 44});
    OkB = places_.add(instance, Handle, WC_BUTTONW, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, ID_OK,
                      {265, 114, 80, 26});
    CancelB = places_.add(instance, Handle, WC_BUTTONW, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0,
                          ID_CANCEL, {350, 114, 80, 26});
    const UINT dpi = win32ui::windowDpi(Handle);
    places_.layout(dpi);
    win32ui::centreOver(Handle, owner, DIALOG_STYLE, DIALOG_EX_STYLE, CLIENT_SIZE, dpi);
    ::EnableWindow(owner_, FALSE);
    ::ShowWindow(Handle, SW_SHOW);
    // The cursor after the proposed network: the user types the rest.
    ::SetFocus(FirstAddressEdit);
    const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(FirstAddressEdit));
    ::SendMessageW(FirstAddressEdit, EM_SETSEL, end, static_cast<LPARAM>(end));
}

TAssignDialog::~TAssignDialog() {
    if (Handle != nullptr) close();
}

bool TAssignDialog::ownWindow(HWND window) const {
    return win32ui::isWindowOrChild(Handle, window);
}

void TAssignDialog::showReason(const std::string& reason) {
    ::SetWindowTextW(ReasonLabel, toWide(reason).c_str());
    ::SetFocus(FirstAddressEdit);
}

void TAssignDialog::OkBClick() {
    if (Accepted)
        Accepted(win32ui::windowText(FirstAddressEdit), win32ui::windowText(LastAddressEdit));
}

void TAssignDialog::close() {
    if (Handle == nullptr) return;
    // The owner takes input again before this window goes, so that it gets the focus.
    ::EnableWindow(owner_, TRUE);
    ::DestroyWindow(Handle);
}

LRESULT TAssignDialog::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case DM_GETDEFID:
            // Enter presses OK.
            return MAKELRESULT(ID_OK, DC_HASDEFID);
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
        case WM_CLOSE:
            close();
            return 0;
        case WM_NCDESTROY: {
            const HWND window = Handle;
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            Handle = nullptr;
            ::PostMessageW(owner_, closedMessage_, 0, 0);
            return ::DefWindowProcW(window, message, wParam, lParam);
        }
        default:
            break;
    }
    return ::DefWindowProcW(Handle, message, wParam, lParam);
}
