// "Changes…" on Windows: the change log's entries as the command line's history lists
// them (ChangeListing.h), the lines it skipped said under them. Window-modal.
#pragma once

#include <windows.h>

#include "ChangeListing.h"
#include "Win32OwnedWindow.h"

class TChangesWindow : public win32ui::OwnedWindow {
  public:
    // Creates and shows the window over owner; closedMessage is posted to owner once it
    // has gone.
    TChangesWindow(HINSTANCE instance, HWND owner, UINT closedMessage,
                   const ChangeListing& listing);
    ~TChangesWindow();

    static constexpr const wchar_t* CLASS_NAME = L"TChangesWindow";

    HWND ChangesListV = nullptr;
    HWND ChangesStatusLabel = nullptr;
    HWND CloseB = nullptr;

    // Closes the window (Close, Escape, Enter, the window's close).
    void close() { closeOver(); }

    // The window's messages (its window procedure, win32ui::windowProcOf).
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
};
