/*
 * Runs the life of a popup that blocks its owner. createWindow makes it hidden, showOver sizes and
 * centres it and disables the owner, and closeOver reverses that and destroys it. Destruction ends
 * at WM_NCDESTROY in defaultMessage, where Handle becomes null again, which marks the window as
 * gone.
 */
#include "Win32OwnedWindow.h"

namespace win32ui {

namespace {

constexpr DWORD STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD EX_STYLE = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

}  // namespace

bool OwnedWindow::createWindow(const wchar_t* className, WNDPROC procedure, const wchar_t* caption,
                               SIZE client96, int defaultId, void* self) {
    // Stored before CreateWindowExW, which already sends messages to the object while it runs.
    client96_ = client96;
    defaultId_ = defaultId;
    registerWindowClass(instance_, className, procedure);
    // The size is provisional: showOver replaces it with the scaled client size plus the frame.
    Handle = ::CreateWindowExW(EX_STYLE, className, caption, STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                               client96.cx, client96.cy, owner_, nullptr, instance_, self);
    if (Handle == nullptr) return false;
    dpi_ = windowDpi(Handle);
    return true;
}

HWND OwnedWindow::add(const wchar_t* windowClass, const wchar_t* text, DWORD style, DWORD exStyle,
                      int id, RECT place96) {
    return places_.add(instance_, Handle, windowClass, text, style, exStyle, id, place96);
}

void OwnedWindow::showOver() {
    centreOver(Handle, owner_, STYLE, EX_STYLE, client96_, dpi_);
    ::EnableWindow(owner_, FALSE);
    ::ShowWindow(Handle, SW_SHOW);
}

void OwnedWindow::closeOver() {
    if (Handle == nullptr) return;
    ::EnableWindow(owner_, TRUE);
    ::DestroyWindow(Handle);
}

LRESULT OwnedWindow::defaultMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case DM_GETDEFID:
            return MAKELRESULT(defaultId_, DC_HASDEFID);
        case WM_CTLCOLORSTATIC:
            return staticColours(wParam);
        case WM_CLOSE:
            closeOver();
            return 0;
        case WM_NCDESTROY: {
            // Kept because Handle is cleared before DefWindowProcW needs it. The closed message is
            // posted, not sent, so the owner handles it after this call and may then delete the
            // object through dropClosed.
            const HWND window = Handle;
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            Handle = nullptr;
            ::PostMessageW(owner_, closedMessage_, 0, 0);
            return ::DefWindowProcW(window, message, wParam, lParam);
        }
        default:
            return ::DefWindowProcW(Handle, message, wParam, lParam);
    }
}

}  // namespace win32ui
