// What the Win32 windows share to be made, placed and painted: the DPI and the message
// font, controls placed at 96 dpi and scaled, text measured, a window's class and
// window procedure, the colours of its static texts.
#pragma once

#include <windows.h>

// (after windows.h)
#include <commctrl.h>

#include <string>
#include <vector>

namespace win32ui {

// The DPI of the window's monitor (the system's before Windows 10).
UINT windowDpi(HWND window);
// The system's message font for the DPI; null when it cannot be made.
HFONT messageFont(UINT dpi);
// A length at 96 dpi, at dpi.
int scale(int value96, UINT dpi);
// The outer size of a window of that style whose client area has the given size at dpi.
SIZE outerSize(SIZE client, DWORD style, bool menu, DWORD exStyle, UINT dpi);
// The width of a text in a window's font.
int textExtent(HWND window, const std::wstring& text);
// A window's text, in UTF-8.
std::string windowText(HWND window);
// Whether window is self or one of its controls.
bool isWindowOrChild(HWND self, HWND window);

// The controls of a window placed at 96 dpi and scaled to its DPI, in the system's
// message font; the font goes with it.
class ChildPlaces {
  public:
    ChildPlaces() = default;
    ChildPlaces(const ChildPlaces&) = delete;
    ChildPlaces& operator=(const ChildPlaces&) = delete;
    ~ChildPlaces();
    // A child control of parent at place96 (left, top, width, height).
    HWND add(HINSTANCE instance, HWND parent, const wchar_t* windowClass, const wchar_t* text,
             DWORD style, DWORD exStyle, int id, RECT place96);
    // Places and sizes every control for the DPI, with the font.
    void layout(UINT dpi);
    // The font of the latest layout (null before).
    HFONT font() const { return font_; }

  private:
    struct Place {
        HWND window;
        RECT rect96;
    };
    std::vector<Place> places_;
    HFONT font_ = nullptr;
};

// A window of the given client size at 96 dpi, scaled to dpi, centred over owner.
void centreOver(HWND window, HWND owner, DWORD style, DWORD exStyle, SIZE client96, UINT dpi);

// Registers a window class with the arrow cursor and the dialogs' colour; true when it
// is registered (also by an earlier call).
bool registerWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure,
                         HICON icon = nullptr, HICON smallIcon = nullptr);

// The window procedure of a class whose object is passed in CreateWindowExW's last
// argument: it gets Handle at WM_NCCREATE and every message through onMessage.
template <class Window>
LRESULT CALLBACK windowProcOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* owner = reinterpret_cast<Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        owner = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        owner->Handle = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    }
    if (owner == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    return owner->onMessage(message, wParam, lParam);
}

// WM_CTLCOLORSTATIC: a static text on the dialogs' colour, in text (the window text's
// colour by default); gives the brush to return.
LRESULT staticColours(WPARAM dc, COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT));

// The messages that a control's subclass procedure does not take itself: the control's
// own procedure takes them, and once the control goes, the subclass is removed.
LRESULT subclassDefault(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                        SUBCLASSPROC procedure);

}  // namespace win32ui
