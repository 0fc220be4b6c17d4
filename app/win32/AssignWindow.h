// "Assign addresses…" on Windows: asks for the first address of the pool that the selected
// devices take theirs from (proposed in their network) and, optionally, its last, in native
// controls. Enter (OK, the default button) hands them to Accepted, which opens the plan
// dialog on the plan, or says why not here (showReason) and leaves the dialog open.
// Window-modal: the main window takes no input while it is open.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "AssignAddresses.h"
#include "Win32OwnedWindow.h"

class TAssignDialog : public win32ui::OwnedWindow {
  public:
    // Creates and shows the dialog over owner; closedMessage is posted to owner once it
    // has gone.
    TAssignDialog(HINSTANCE instance, HWND owner, UINT closedMessage, const AssignRequest& request);
    ~TAssignDialog();

    static constexpr const wchar_t* CLASS_NAME = L"TAssignDialog";

    HWND DevicesLabel = nullptr;
    HWND FirstAddressEdit = nullptr;
    HWND LastAddressEdit = nullptr;
    HWND ReasonLabel = nullptr;
    HWND OkB = nullptr;
    HWND CancelB = nullptr;

    const AssignRequest& request() const { return request_; }
    // OK (or Enter): the two addresses as typed, in UTF-8.
    std::function<void(const std::string& first, const std::string& last)> Accepted;
    // Why the addresses typed make no plan; the dialog stays.
    void showReason(const std::string& reason);
    void OkBClick();
    // Closes the dialog (Cancel, Escape, the window's close).
    void close() { closeOver(); }

    // The window's messages (its window procedure, win32ui::windowProcOf).
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    AssignRequest request_;
};
