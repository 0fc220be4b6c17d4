// What the sources of the Win32 main window share among themselves: its style, its
// controls' ids and its own messages.
#pragma once

#include <windows.h>

namespace velmorawindow {

// Resizable: the first size is the least.
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                               WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CLIPCHILDREN;

constexpr UINT WM_APP_START_SCAN = WM_APP + 1;
constexpr UINT WM_APP_JOURNAL_BOX = WM_APP + 2;
constexpr UINT WM_APP_PLAN_CLOSED = WM_APP + 3;
constexpr UINT WM_APP_ASSIGN_CLOSED = WM_APP + 4;
constexpr UINT WM_APP_CHANGES_CLOSED = WM_APP + 5;
constexpr UINT_PTR TIMER_START_SCAN = 1;
constexpr UINT_PTR TIMER_REFRESH = 2;

enum ControlId : int {
    ID_SCAN_PANE = 100,
    ID_ADAPTER_PANE,
    ID_CHANGE_PANE,
    ID_BSCAN,
    ID_DEVICES,
    ID_ADAPTERS,
    ID_BACKB,
    ID_CHANGEB,
    ID_EDIT0,
    ID_EDIT1,
    ID_EDIT2,
    ID_EDIT3,
    ID_MAC_LABEL,
    ID_LABEL,
    ID_MASK,
    ID_NETBOARD_BACKB,
    ID_STATUS = 150,
    // The menu bar's entries and the device list's menu's: ID_MENU + the command's number.
    ID_MENU = 300,
};

}  // namespace velmorawindow
