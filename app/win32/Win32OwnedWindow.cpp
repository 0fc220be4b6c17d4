#include "Win32OwnedWindow.h"

namespace win32ui {

bool OwnedWindow::create(const wchar_t* className, WNDPROC procedure, const wchar_t* caption,
                         DWORD style, DWORD exStyle, SIZE client96, void* self) {
    style_ = style;
    exStyle_ = exStyle;
    client96_ = client96;
    registerWindowClass(instance_, className, procedure);
    Handle = ::CreateWindowExW(exStyle, className, caption, style, CW_USEDEFAULT, CW_USEDEFAULT,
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
    centreOver(Handle, owner_, style_, exStyle_, client96_, dpi_);
    ::EnableWindow(owner_, FALSE);
    ::ShowWindow(Handle, SW_SHOW);
}

void OwnedWindow::closeOver() {
    if (Handle == nullptr) return;
    ::EnableWindow(owner_, TRUE);
    ::DestroyWindow(Handle);
}

LRESULT OwnedWindow::defaultMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY) {
        const HWND window = Handle;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        Handle = nullptr;
        ::PostMessageW(owner_, closedMessage_, 0, 0);
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return ::DefWindowProcW(Handle, message, wParam, lParam);
}

}  // namespace win32ui
