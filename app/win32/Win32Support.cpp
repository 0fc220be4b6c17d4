/*
 * Gives windows their DPI, font, size, colours and class registration. Lengths are kept at 96 dpi
 * and scaled only when used: ChildPlaces::add records a control's place, and layout turns the
 * recorded places into pixels, so it has to run after the controls are added and again for a new
 * DPI. The DPI-aware user32 functions are looked up once each at run time, with an older call as
 * the fallback.
 */
#include "Win32Support.h"

#include <algorithm>

#include "WinText_win32.h"

namespace win32ui {

namespace {

// The DPI calls of Windows 10, looked up where they exist.
template <class Function>
Function user32Function(const char* name) {
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return nullptr;
    // The step through a plain function pointer keeps compilers from warning about a cast between
    // unlike function types. A missing function stays null, which callers test.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(user32, name)));
}
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

}  // namespace

// A null window skips the per-window call and gives the screen's DPI, which messageFont relies on
// for the system's value.
UINT windowDpi(HWND window) {
    static const auto forWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (forWindow != nullptr && window != nullptr) {
        const UINT dpi = forWindow(window);
        if (dpi != 0) return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The caller owns the font and has to delete it.
HFONT messageFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    static const auto forDpi =
        user32Function<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    if (forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        return ::CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return nullptr;
    // The plain call gives the height for the system's DPI, so it is converted from there: -12 at
    // 96 becomes -18 at 144. The sign, which marks a character height, survives.
    const UINT systemDpi = windowDpi(nullptr);
    metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                              static_cast<int>(systemDpi));
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

// MulDiv rounds to the nearest whole number: 15 at 120 dpi is 18.75 and gives 19.
int scale(int value96, UINT dpi) { return ::MulDiv(value96, static_cast<int>(dpi), 96); }

SIZE outerSize(SIZE client, DWORD style, bool menu, DWORD exStyle, UINT dpi) {
    RECT outer{0, 0, client.cx, client.cy};
    static const auto forDpi =
        user32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    if (forDpi != nullptr) {
        forDpi(&outer, style, menu ? TRUE : FALSE, exStyle, dpi);
    } else {
        ::AdjustWindowRectEx(&outer, style, menu ? TRUE : FALSE, exStyle);
    }
    // The frame grows the rectangle outwards, so left and top turn negative and the size has to
    // come from differences: -8 to 408 is 416 wide.
    return {outer.right - outer.left, outer.bottom - outer.top};
}

int textExtent(HWND window, const std::wstring& text) {
    HDC dc = ::GetDC(window);
    if (dc == nullptr) return 0;
    // A fresh DC does not carry the window's font, so it is selected for measuring and the earlier
    // one put back before release. A null answer means the system font, which the DC already has.
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    const HGDIOBJ before = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    if (before != nullptr) ::SelectObject(dc, before);
    ::ReleaseDC(window, dc);
    return extent.cx;
}

std::string windowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One more character for the terminator. The reported length may exceed the real one, so the
    // text is cut to what was copied; a failure gives an empty string.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return wintext::toUtf8(text);
}

bool isWindowOrChild(HWND self, HWND window) {
    return window != nullptr && self != nullptr && (window == self || ::IsChild(self, window));
}

ChildPlaces::~ChildPlaces() {
    // WM_SETFONT leaves ownership with the sender, so the controls never free this font.
    if (font_ != nullptr) ::DeleteObject(font_);
}

HWND ChildPlaces::add(HINSTANCE instance, HWND parent, const wchar_t* windowClass,
                      const wchar_t* text, DWORD style, DWORD exStyle, int id, RECT place96) {
    // Created without position or size, which layout supplies. For a child window the menu
    // argument carries the control's id.
    HWND window = ::CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, 0, 0,
                                    0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    instance, nullptr);
    // A control that could not be made is not recorded, so layout meets no null window.
    if (window != nullptr) places_.push_back({window, place96});
    return window;
}

void ChildPlaces::layout(UINT dpi) {
    if (font_ != nullptr) ::DeleteObject(font_);
    font_ = messageFont(dpi);
    for (const Place& place : places_) {
        // right and bottom hold width and height, not edges: {10, 20, 100, 24} at 144 dpi goes to
        // 15, 30 with a size of 150 by 36.
        const RECT& r = place.rect96;
        ::SetWindowPos(place.window, nullptr, scale(r.left, dpi), scale(r.top, dpi),
                       scale(r.right, dpi), scale(r.bottom, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        if (font_ != nullptr)
            ::SendMessageW(place.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
}

void centreOver(HWND window, HWND owner, DWORD style, DWORD exStyle, SIZE client96, UINT dpi) {
    RECT outer{0, 0, ::MulDiv(client96.cx, static_cast<int>(dpi), 96),
               ::MulDiv(client96.cy, static_cast<int>(dpi), 96)};
    ::AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    RECT ownerRect{};
    ::GetWindowRect(owner, &ownerRect);
    // Half of the owner's two edges less the width centres the window: an owner from 100 to 900
    // and a width of 400 give 300, leaving 200 on each side.
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    ::SetWindowPos(window, nullptr, (ownerRect.left + ownerRect.right - width) / 2,
                   (ownerRect.top + ownerRect.bottom - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

bool registerWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HICON icon,
                         HICON smallIcon) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hIconSm = smallIcon;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = name;
    // The first registration of a name stands: a later call with another procedure or icon returns
    // true but changes nothing.
    return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

LRESULT staticColours(WPARAM dc, COLORREF text) {
    const auto context = reinterpret_cast<HDC>(dc);
    ::SetBkColor(context, ::GetSysColor(COLOR_BTNFACE));
    ::SetTextColor(context, text);
    // A system brush, which must not be deleted. It matches the class background, so labels blend
    // into the window.
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT subclassDefault(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                        SUBCLASSPROC procedure) {
    // Removal matches on procedure and id together, so this works only for subclasses installed
    // with id 0.
    if (message == WM_NCDESTROY) ::RemoveWindowSubclass(control, procedure, 0);
    return ::DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace win32ui
