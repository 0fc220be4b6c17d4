// The Win32 main window's layout: its controls made from the form description
// (VelmoraFormLayout.h) and placed at its DPI, the panes and lists grown with the
// window, the lists' column widths, the window's first size and the size and order kept
// for the user.
#include <windows.h>
// (after windows.h)
#include <commctrl.h>

#include <algorithm>

#include "VelmoraWindow.h"
#include "VelmoraWindowIds.h"
#include "Win32List.h"
#include "WinText_win32.h"

using namespace velmorawindow;
using wintext::toUtf8;
using wintext::toWide;

namespace {

// The room a drop-down list's control takes below its field for the list.
constexpr int DROP_DOWN_ROOM = 80;

// The widest text a MAC or an address cell can show: every digit the widest of the
// digits it may be.
std::wstring widestCell(HWND list, std::string_view key) {
    const wchar_t* digits = key == "mac" ? L"0123456789ABCDEF" : L"0123456789";
    wchar_t widest = L'0';
    int most = 0;
    for (const wchar_t* d = digits; *d != L'\0'; ++d) {
        const int width = win32ui::textExtent(list, std::wstring(1, *d));
        if (width > most) {
            most = width;
            widest = *d;
        }
    }
    const std::wstring two(2, widest);
    const std::wstring three(3, widest);
    if (key == "mac") return two + L"-" + two + L"-" + two + L"-" + two + L"-" + two + L"-" + two;
    if (key == "ip") return three + L"." + three + L"." + three + L"." + three;
    return {};
}

}  // namespace

HWND TVelmoraWindow::control(std::string_view name, const wchar_t* windowClass, DWORD style,
                             DWORD exStyle, HWND parent, int id) {
    const FormControl& c = velmoraFormLayout().control(name);
    RECT place{c.place.left, c.place.top, c.place.width, c.place.height};
    // A drop-down list's height holds the list too.
    if (c.kind == FormControlKind::Combo) place.bottom += DROP_DOWN_ROOM;
    HWND window = places_.add(instance_, parent, windowClass, toWide(std::string(c.text)).c_str(),
                              style, exStyle, id, place);
    if (window != nullptr) named_.emplace_back(c.name, window);
    return window;
}

// A pane: a group box that holds its controls and passes their notifications on.
HWND TVelmoraWindow::pane(std::string_view name, int id) {
    HWND box = control(name, WC_BUTTONW, BS_GROUPBOX | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                       WS_EX_CONTROLPARENT, Handle, id);
    if (box != nullptr)
        ::SetWindowSubclass(box, &TVelmoraWindow::paneProc, 0, reinterpret_cast<DWORD_PTR>(this));
    return box;
}

void TVelmoraWindow::addColumns(HWND list, const std::vector<FormColumn>& columns) {
    std::vector<std::string> titles;
    std::vector<int> widths;
    for (const FormColumn& column : columns) {
        titles.push_back(column.title);
        widths.push_back(scale(column.width));
    }
    win32ui::addColumns(list, titles, widths, scale(50));
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
}

void TVelmoraWindow::createControls() {
    const VelmoraFormLayout& form = velmoraFormLayout();
    const DWORD label = SS_LEFT | SS_NOPREFIX;
    const DWORD list =
        LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP | WS_BORDER;
    const DWORD edit = ES_AUTOHSCROLL | WS_TABSTOP;
    const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;

    ScanDeviceGB = pane("ScanDeviceGB", ID_SCAN_PANE);
    Label2 = control("Label2", WC_STATICW, label, 0, ScanDeviceGB, ID_LABEL);
    BScan = control("BScan", WC_BUTTONW, button, 0, ScanDeviceGB, ID_BSCAN);
    // Several rows at once; a click on a header sorts.
    ScanTarvikDevicesListV = control("ScanTarvikDevicesListV", WC_LISTVIEWW,
                                     LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP | WS_BORDER, 0,
                                     ScanDeviceGB, ID_DEVICES);
    addColumns(ScanTarvikDevicesListV, form.deviceColumns);
    ListView_SetExtendedListViewStyle(ScanTarvikDevicesListV,
                                      LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);

    ScanNetBoardGB = pane("ScanNetBoardGB", ID_ADAPTER_PANE);
    Label1 = control("Label1", WC_STATICW, label, 0, ScanNetBoardGB, ID_LABEL);
    NetBoardBackB =
        control("NetBoardBackB", WC_BUTTONW, button, 0, ScanNetBoardGB, ID_NETBOARD_BACKB);
    ScanNetworkBoardListV =
        control("ScanNetworkBoardListV", WC_LISTVIEWW, list, 0, ScanNetBoardGB, ID_ADAPTERS);
    addColumns(ScanNetworkBoardListV, form.adapterColumns);

    VelmoraDeviceGB = pane("VelmoraDeviceGB", ID_CHANGE_PANE);
    Label9 = control("Label9", WC_STATICW, label, 0, VelmoraDeviceGB, ID_LABEL);
    IPAdd0_Edit =
        control("IPAdd0_Edit", WC_EDITW, edit, WS_EX_CLIENTEDGE, VelmoraDeviceGB, ID_EDIT0);
    IPAdd1_Edit =
        control("IPAdd1_Edit", WC_EDITW, edit, WS_EX_CLIENTEDGE, VelmoraDeviceGB, ID_EDIT1);
    IPAdd2_Edit =
        control("IPAdd2_Edit", WC_EDITW, edit, WS_EX_CLIENTEDGE, VelmoraDeviceGB, ID_EDIT2);
    IPAdd3_Edit =
        control("IPAdd3_Edit", WC_EDITW, edit, WS_EX_CLIENTEDGE, VelmoraDeviceGB, ID_EDIT3);
    Mask_Label = control("Mask_Label", WC_STATICW, label, 0, VelmoraDeviceGB, ID_LABEL);
    Mask_Combo = control("Mask_Combo", WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0,
                         VelmoraDeviceGB, ID_MASK);
    Label8 = control("Label8", WC_STATICW, label, 0, VelmoraDeviceGB, ID_LABEL);
    MACAddress_Label =
        control("MACAddress_Label", WC_STATICW, label, 0, VelmoraDeviceGB, ID_MAC_LABEL);
    DeviceText_Label = control("DeviceText_Label", WC_STATICW, label | SS_ENDELLIPSIS, 0,
                               VelmoraDeviceGB, ID_LABEL);
    MaskNote_Label = control("MaskNote_Label", WC_STATICW, label, 0, VelmoraDeviceGB, ID_LABEL);
    Label3 = control("Label3", WC_STATICW, label, 0, VelmoraDeviceGB, ID_LABEL);
    Label4 = control("Label4", WC_STATICW, label, 0, VelmoraDeviceGB, ID_LABEL);
    // A caption wider than the button (a wide system font) takes a second line.
    BackB = control("BackB", WC_BUTTONW, button | BS_MULTILINE, 0, VelmoraDeviceGB, ID_BACKB);
    VelmoraDeviceB = control("VelmoraDeviceB", WC_BUTTONW, button | BS_MULTILINE, 0,
                             VelmoraDeviceGB, ID_CHANGEB);

    StatusBar1 = ::CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                   Handle, reinterpret_cast<HMENU>(ID_STATUS), instance_, nullptr);
    ::ShowWindow(ScanNetBoardGB, SW_HIDE);
    ::ShowWindow(VelmoraDeviceGB, SW_HIDE);
}

void TVelmoraWindow::layout() {
    const VelmoraFormLayout& form = velmoraFormLayout();
    places_.layout(dpi_);
    HFONT font = places_.font();
    // A label as wide as its text in the font, as the form's labels size themselves.
    for (const auto& [name, label] : named_) {
        if (!form.control(name).fitsText()) continue;
        RECT place{};
        ::GetWindowRect(label, &place);
        const int text = win32ui::textExtent(label, toWide(win32ui::windowText(label)));
        if (text > place.right - place.left)
            ::SetWindowPos(label, nullptr, 0, 0, text, place.bottom - place.top,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Column widths for the DPI and the font.
    fitColumns();

    if (font != nullptr)
        ::SendMessageW(StatusBar1, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SendMessageW(StatusBar1, WM_SIZE, 0, 0);
    // The version panel is as wide as its text, and at least the form's width for it.
    const std::wstring version = toWide(form.versionText);
    statusPanel_ = std::max(scale(form.versionPanelWidth),
                            win32ui::textExtent(StatusBar1, version) + scale(12));
    ::SendMessageW(StatusBar1, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(version.c_str()));
    layOutPanes();
}

void TVelmoraWindow::layOutPanes() {
    if (StatusBar1 == nullptr) return;
    const VelmoraFormLayout& form = velmoraFormLayout();
    RECT client{};
    ::GetClientRect(Handle, &client);
    const int dx = std::max(0, static_cast<int>(client.right) - scale(form.windowWidth));
    const int dy = std::max(0, static_cast<int>(client.bottom) - scale(form.windowHeight));
    // The panes on one rectangle, the lists filling them, the Scan button at the right,
    // the change pane's buttons at the bottom right: as the form says. What the window
    // has grown beyond its first size is added at this DPI.
    const FormRect& pane = form.firstPane;
    const int paneWidth = scale(pane.width) + dx;
    const int paneHeight = scale(pane.height) + dy;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    for (const auto& [name, window] : named_) {
        const FormControl& c = form.control(name);
        const FormRect& place = c.place;
        switch (c.growth) {
            case FormGrowth::None:
                break;
            case FormGrowth::Size:
                if (c.kind == FormControlKind::Pane) {
                    ::SetWindowPos(window, nullptr, scale(pane.left), scale(pane.top), paneWidth,
                                   paneHeight, flags);
                } else {
                    ::SetWindowPos(window, nullptr, scale(place.left), scale(place.top),
                                   paneWidth - scale(pane.width - place.width),
                                   paneHeight - scale(pane.height - place.height), flags);
                }
                break;
            case FormGrowth::Right:
                ::SetWindowPos(window, nullptr, paneWidth - scale(pane.width - place.left),
                               scale(place.top), 0, 0, flags | SWP_NOSIZE);
                break;
            case FormGrowth::BottomRight:
                ::SetWindowPos(window, nullptr, scale(place.left) + dx, scale(place.top) + dy, 0, 0,
                               flags | SWP_NOSIZE);
                break;
        }
    }
    fitNameColumn();
    ::SendMessageW(StatusBar1, WM_SIZE, 0, 0);
    int parts[2] = {std::max(0, static_cast<int>(client.right) - statusPanel_), -1};
    ::SendMessageW(StatusBar1, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    ::InvalidateRect(Handle, nullptr, TRUE);
}

// The outer size that gives the client area its size at the window's DPI; centred
// on its monitor the first time, else where the system suggests.
SIZE TVelmoraWindow::firstOuterSize() const {
    // The menu bar above the client area adds its height.
    const VelmoraFormLayout& form = velmoraFormLayout();
    return win32ui::outerSize({scale(form.windowWidth), scale(form.windowHeight)}, WINDOW_STYLE,
                              true, 0, dpi_);
}

// The size the user gave the window, as its client area at 96 dpi, for the next start.
void TVelmoraWindow::keepSize() const {
    RECT client{};
    if (::IsIconic(Handle) || ::IsZoomed(Handle) || !::GetClientRect(Handle, &client)) return;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, SIZE_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return;
    const DWORD size[2] = {static_cast<DWORD>(::MulDiv(client.right, 96, static_cast<int>(dpi_))),
                           static_cast<DWORD>(::MulDiv(client.bottom, 96, static_cast<int>(dpi_)))};
    ::RegSetValueExW(key, L"Width", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size[0]),
                     sizeof size[0]);
    ::RegSetValueExW(key, L"Height", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size[1]),
                     sizeof size[1]);
    ::RegCloseKey(key);
}

void TVelmoraWindow::fitWindow(const RECT* suggested) {
    const SIZE first = firstOuterSize();
    int width = first.cx;
    int height = first.cy;
    int left = 0;
    int top = 0;
    if (suggested != nullptr) {
        left = suggested->left;
        top = suggested->top;
        width = std::max(width, static_cast<int>(suggested->right - suggested->left));
        height = std::max(height, static_cast<int>(suggested->bottom - suggested->top));
    } else {
        // The size kept from the last start, never less than the first.
        DWORD kept[2] = {0, 0};
        DWORD bytes = sizeof kept[0];
        if (::RegGetValueW(HKEY_CURRENT_USER, SIZE_KEY, L"Width", RRF_RT_REG_DWORD, nullptr,
                           &kept[0], &bytes) == ERROR_SUCCESS &&
            (bytes = sizeof kept[1],
             ::RegGetValueW(HKEY_CURRENT_USER, SIZE_KEY, L"Height", RRF_RT_REG_DWORD, nullptr,
                            &kept[1], &bytes) == ERROR_SUCCESS)) {
            width += std::max(0, scale(static_cast<int>(std::min<DWORD>(kept[0], 10000))) -
                                     scale(velmoraFormLayout().windowWidth));
            height += std::max(0, scale(static_cast<int>(std::min<DWORD>(kept[1], 10000))) -
                                      scale(velmoraFormLayout().windowHeight));
        }
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        ::GetMonitorInfoW(::MonitorFromWindow(Handle, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& work = monitor.rcWork;
        left = work.left + (work.right - work.left - width) / 2;
        top = work.top + (work.bottom - work.top - height) / 2;
    }
    ::SetWindowPos(Handle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TVelmoraWindow::keepOrder() const {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, SIZE_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return;
    const std::wstring order = toWide(Flow->order().text());
    ::RegSetValueExW(key, ORDER_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()),
                     static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

void TVelmoraWindow::markSortedColumn() {
    HWND header = ListView_GetHeader(ScanTarvikDevicesListV);
    const int sorted = static_cast<int>(Flow->order().column());
    const int count = Header_GetItemCount(header);
    for (int c = 0; c < count; ++c) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        if (!Header_GetItem(header, c, &item)) continue;
        const int before = item.fmt;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (c == sorted) item.fmt |= Flow->order().descending() ? HDF_SORTDOWN : HDF_SORTUP;
        if (item.fmt != before) Header_SetItem(header, c, &item);
    }
}

void TVelmoraWindow::fitColumns(bool networkOnly) {
    // Each column holds its title in the header's font (the sorted one its sort mark too)
    // and a MAC or an address whole: never narrower than the form's width for it.
    const VelmoraFormLayout& form = velmoraFormLayout();
    const int network = form.deviceColumn("network");
    auto fit = [this, networkOnly, network](HWND list, const std::vector<FormColumn>& columns,
                                            int sorted) {
        HWND header = ListView_GetHeader(list);
        RECT headerRect{};
        ::GetWindowRect(header, &headerRect);
        const int margin = 3 * ::GetSystemMetrics(SM_CXEDGE) * static_cast<int>(dpi_) / 96;
        const int arrowHeight =
            ::MulDiv(std::max(0, static_cast<int>(headerRect.bottom - headerRect.top) - 4), 4, 13);
        const int arrow = 2 * arrowHeight - 1 + 2 * margin;
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            const FormColumn& column = columns[static_cast<size_t>(c)];
            if (column.fills) continue;
            if (networkOnly && (list != ScanTarvikDevicesListV || c != network)) continue;
            const int forTitle =
                win32ui::textExtent(header, toWide(win32ui::headerTitle(header, c))) + 2 * margin +
                scale(2) + (c == sorted ? arrow : 0);
            std::wstring widest = widestCell(list, column.key);
            if (list == ScanTarvikDevicesListV && c == network) {
                // The networks listed, as the rows show them.
                int most = 0;
                for (int row = 0; row < ListView_GetItemCount(list); ++row) {
                    if (win32ui::rowData(list, row) == 0) continue;
                    wchar_t cell[256] = {};
                    ListView_GetItemText(list, row, c, cell, 256);
                    const int width = win32ui::textExtent(list, cell);
                    if (width > most) {
                        most = width;
                        widest = cell;
                    }
                }
            }
            const int forCell = widest.empty() ? 0 : win32ui::textExtent(list, widest) + scale(12);
            ListView_SetColumnWidth(list, c, std::max({scale(column.width), forTitle, forCell}));
        }
    };
    fit(ScanTarvikDevicesListV, form.deviceColumns, static_cast<int>(Flow->order().column()));
    fit(ScanNetworkBoardListV, form.adapterColumns, -1);
    fitNameColumn();
}

void TVelmoraWindow::fitNameColumn() {
    // The Name column takes what the others leave of the list's width.
    const int name = velmoraFormLayout().deviceColumn("name");
    RECT inside{};
    ::GetClientRect(ScanTarvikDevicesListV, &inside);
    int others = 0;
    const int count = Header_GetItemCount(ListView_GetHeader(ScanTarvikDevicesListV));
    for (int c = 0; c < count; ++c) {
        if (c != name) others += ListView_GetColumnWidth(ScanTarvikDevicesListV, c);
    }
    const int left = static_cast<int>(inside.right - inside.left) - others;
    ListView_SetColumnWidth(ScanTarvikDevicesListV, name, std::max(left, scale(40)));
}
