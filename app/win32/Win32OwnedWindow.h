// What the windows over the main window share (the plan dialog, Assign addresses…'s
// question, Changes…): made over their owner with their controls placed at 96 dpi,
// shown centred over it while it takes no input (window-modal), closed with the owner
// taking input again, and the owner told once they have gone.
#pragma once

#include <windows.h>

#include <memory>

#include "Win32Support.h"

namespace win32ui {

class OwnedWindow {
  public:
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;

    HWND Handle = nullptr;

    // Whether the window is this one or one of its controls.
    bool ownWindow(HWND window) const { return isWindowOrChild(Handle, window); }

  protected:
    // closedMessage is posted to owner once the window has gone.
    OwnedWindow(HINSTANCE instance, HWND owner, UINT closedMessage)
        : instance_(instance), owner_(owner), closedMessage_(closedMessage) {}
    ~OwnedWindow() = default;

    // Makes the window of the class Window (its CLASS_NAME, its onMessage taking the
    // messages, this object behind it), a dialog's frame with the caption and a close
    // button, of that client size at 96 dpi; Enter presses the button defaultId. False
    // when it could not be made.
    template <class Window>
    bool create(const wchar_t* caption, SIZE client96, int defaultId) {
        return createWindow(Window::CLASS_NAME, &windowProcOf<Window>, caption, client96, defaultId,
                            static_cast<Window*>(this));
    }
    // A control placed at 96 dpi.
    HWND add(const wchar_t* windowClass, const wchar_t* text, DWORD style, DWORD exStyle, int id,
             RECT place96);
    // Places the controls for the window's DPI, in the message font.
    void layOut() { places_.layout(dpi_); }
    // Centred over the owner, which takes no input from now, and shown.
    void showOver();
    // The owner takes input again before this window goes, so that it gets the focus.
    void closeOver();
    // The messages a window does not take itself: Enter presses the default button, the
    // labels take the window's colours, the window's close closes it over the owner, and
    // the owner hears when it has gone.
    LRESULT defaultMessage(UINT message, WPARAM wParam, LPARAM lParam);

    int scale(int value96) const { return win32ui::scale(value96, dpi_); }
    HFONT font() const { return places_.font(); }

    HINSTANCE instance_;
    HWND owner_;
    UINT dpi_ = 96;

  private:
    bool createWindow(const wchar_t* className, WNDPROC procedure, const wchar_t* caption,
                      SIZE client96, int defaultId, void* self);

    UINT closedMessage_;
    int defaultId_ = 0;
    SIZE client96_{};
    ChildPlaces places_;
};

// Lets go of an owned window once it has gone (its closed message came): true when it
// had gone; false while it is still open, or when there is none.
template <class Window>
bool dropClosed(std::unique_ptr<Window>& window) {
    if (window == nullptr || window->Handle != nullptr) return false;
    window.reset();
    return true;
}

}  // namespace win32ui
