#include "VelmoraWindow.h"

// (after windows.h)
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "DeviceColumns.h"
#include "DeviceOrder.h"
#include "Globalfunctions.h"
#include "Win32Support.h"
#include "WinText_win32.h"
#include "resource.h"

using wintext::toUtf8;
using wintext::toWide;

namespace {

constexpr int32_t SCANNER_REPLY_WAIT_MS = 500;
// The client area at 96 dpi.
constexpr int CLIENT_WIDTH = 600;
constexpr int CLIENT_HEIGHT = 220;
constexpr int STATUS_PANEL_WIDTH = 50;
// Resizable: the first size is the least.
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                               WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CLIPCHILDREN;
// The panes' first place at 96 dpi.
constexpr RECT FIRST_PANE{8, 8, 580, 161};  // left, top, width, height
// Keys typed closer together than this make one type-ahead text.
constexpr DWORD TYPE_AHEAD_INTERVAL_MS = 1000;
// The device list's column widths at 96 dpi where a title needs no more; the Name column
// (its width here unused) takes what is left, the Network column is as wide as its
// title and the networks listed.
const std::vector<int> DEVICE_COLUMN_WIDTHS = {120, 100, 40, 50, 50, 90, 0};
const std::vector<int> ADAPTER_COLUMN_WIDTHS = {120, 100, 120, 220};
// The tint of the rows of devices that share an address.
constexpr COLORREF SHARED_TINT = RGB(0xF6, 0xCC, 0xCC);
// How long a work may take before the window paints and takes its messages meanwhile.
constexpr DWORD QUICK_WORK_MS = 5;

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

// The one window, for the journal's box.
TFormVelmora* theForm = nullptr;

struct JournalBox {
    std::wstring caption;
    std::wstring text;
    unsigned type;
};

// The DPI calls of Windows 10, looked up where they exist.
template <class Function>
Function user32Function(const char* name) {
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(user32, name)));
}
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
bool isInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
           message == WM_NCMOUSEHOVER || message == WM_NCMOUSELEAVE;
}

// The device list's column named by its key, among the window's columns.
int deviceColumnOf(std::string_view key) {
    const auto columns = deviceColumns(COLUMN_IN_WINDOW);
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].key == key) return static_cast<int>(c);
    }
    return -1;
}

// A shortcut of the menu table ("Ctrl+E", "F5") as an accelerator for the entry's id.
bool accelFor(const char* shortcut, WORD id, ACCEL& accel) {
    std::string_view text = shortcut;
    accel = {FVIRTKEY, 0, id};
    if (text.starts_with("Ctrl+")) {
        accel.fVirt |= FCONTROL;
        text.remove_prefix(5);
    }
    if (text.size() == 1 &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= '0' && text[0] <= '9'))) {
        accel.key = static_cast<WORD>(text[0]);
        return true;
    }
    if (text.size() >= 2 && text[0] == 'F') {
        const int n = std::atoi(std::string(text.substr(1)).c_str());
        if (n >= 1 && n <= 24) {
            accel.key = static_cast<WORD>(VK_F1 + n - 1);
            return true;
        }
    }
    return false;
}

// The width a text takes in a window's font.
int textExtent(HWND window, const std::wstring& text) {
    HDC dc = ::GetDC(window);
    if (dc == nullptr) return 0;
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    const HGDIOBJ before = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    if (before != nullptr) ::SelectObject(dc, before);
    ::ReleaseDC(window, dc);
    return extent.cx;
}

// The widest text a MAC or an address cell can show: every digit the widest of the
// digits it may be.
std::wstring widestCell(HWND list, std::string_view key) {
    const wchar_t* digits = key == "mac" ? L"0123456789ABCDEF" : L"0123456789";
    wchar_t widest = L'0';
    int most = 0;
    for (const wchar_t* d = digits; *d != L'\0'; ++d) {
        const int width = textExtent(list, std::wstring(1, *d));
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

// Line feeds as the clipboard's text has them on Windows.
std::wstring clipboardText(const std::string& utf8) {
    std::wstring wide = toWide(utf8);
    std::wstring out;
    out.reserve(wide.size() + wide.size() / 8);
    for (wchar_t c : wide) {
        if (c == L'\n') out.push_back(L'\r');
        out.push_back(c);
    }
    return out;
}

void setClipboard(HWND owner, const std::string& utf8) {
    const std::wstring text = clipboardText(utf8);
    if (!::OpenClipboard(owner)) return;
    ::EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* place = ::GlobalLock(memory)) {
            std::memcpy(place, text.c_str(), bytes);
            ::GlobalUnlock(memory);
            if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
        } else {
            ::GlobalFree(memory);
        }
    }
    ::CloseClipboard();
}

template <class Record>
const Record* selectedRecord(HWND list) {
    // Of several rows selected, the focused one.
    int index = ListView_GetNextItem(list, -1, LVNI_SELECTED | LVNI_FOCUSED);
    if (index < 0) index = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    if (index < 0) return nullptr;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    if (!ListView_GetItem(list, &item)) return nullptr;
    return reinterpret_cast<const Record*>(item.lParam);
}

// The list's rows: one per record, in the given order, the record behind each.
template <class Record>
void fillList(HWND list, const std::vector<const Record*>& records,
              const std::vector<Column<Record>>& columns) {
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    int index = 0;
    for (const Record* record : records) {
        std::wstring caption = toWide(columns[0].text(*record));
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = index;
        item.pszText = caption.data();
        item.lParam = reinterpret_cast<LPARAM>(record);
        const int row = ListView_InsertItem(list, &item);
        for (size_t c = 1; row >= 0 && c < columns.size(); ++c) {
            std::wstring text = toWide(columns[c].text(*record));
            ListView_SetItemText(list, row, static_cast<int>(c), text.data());
        }
        ++index;
    }
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

}  // namespace

// A control and its place in its parent at 96 dpi.
struct TFormVelmora::Place {
    HWND window;
    RECT rect96;  // left, top, width, height
};

TFormVelmora::TFormVelmora(HINSTANCE instance) : instance_(instance) {
    Scanner = std::make_unique<TRKCScanTarvikDevice>(SCANNER_REPLY_WAIT_MS);
    VelmoraView view;
    view.draw = [this](unsigned parts) { drawScreen(parts); };
    view.runWork = [this](const std::function<void()>& work) { runWork(work); };
    view.busyChanged = [this](bool busy) { busyChanged(busy); };
    view.ask = [this](const VelmoraQuestion& question) { return ask(question); };
    view.close = [this] { ::PostMessageW(Handle, WM_CLOSE, 0, 0); };
    view.refreshTimer = [this](bool on) {
        if (Handle == nullptr) return;
        if (on) {
            ::SetTimer(Handle, TIMER_REFRESH, VelmoraFlow::REFRESH_INTERVAL_MS, nullptr);
        } else {
            ::KillTimer(Handle, TIMER_REFRESH);
        }
    };
    Flow = std::make_unique<VelmoraFlow>(*Scanner, std::move(view));
    AskExportFile = [this] { return win32ui::askSaveCsv(Handle, L"Export CSV", L"devices.csv"); };
    AskSiteReportFile = [this] {
        return win32ui::askSaveHtml(Handle, L"Save site report", L"site-report.html");
    };
    OpenFolder = [this](const std::wstring& folder) {
        ::ShellExecuteW(Handle, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
    theForm = this;
}

TFormVelmora::~TFormVelmora() {
    theForm = nullptr;
    AssignDialog.reset();
    ChangesWindow.reset();
    PlanDialog.reset();
    if (Handle != nullptr) ::DestroyWindow(Handle);
    Flow.reset();
    Scanner.reset();
    if (font_ != nullptr) ::DeleteObject(font_);
    if (Shortcuts != nullptr) ::DestroyAcceleratorTable(Shortcuts);
}

bool TFormVelmora::registerClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TFormVelmora::windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDI_VELMORA));
    windowClass.hIconSm = static_cast<HICON>(
        ::LoadImageW(instance, MAKEINTRESOURCEW(IDI_VELMORA), IMAGE_ICON,
                     ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = CLASS_NAME;
    return ::RegisterClassExW(&windowClass) != 0;
}

void TFormVelmora::installJournalBox() {
    journalSetMessageBoxHook(
        [](const std::string& caption, const std::string& text, unsigned type) {
            JournalBox box{toWide(caption), toWide(text), type};
            HWND owner = theForm != nullptr ? theForm->Handle : nullptr;
            if (owner != nullptr &&
                ::GetWindowThreadProcessId(owner, nullptr) != ::GetCurrentThreadId()) {
                // Shown by the window's thread; the report waits for it.
                ::SendMessageW(owner, WM_APP_JOURNAL_BOX, 0, reinterpret_cast<LPARAM>(&box));
                return;
            }
            ::MessageBoxW(owner, box.text.c_str(), box.caption.c_str(), box.type);
        });
}

bool TFormVelmora::create(int showCommand) {
    buildMenuBar();
    Handle =
        ::CreateWindowExW(0, CLASS_NAME, L"Velmora", WINDOW_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                          CLIENT_WIDTH, CLIENT_HEIGHT, nullptr, MenuBar1, instance_, this);
    if (Handle == nullptr) return false;
    dpi_ = win32ui::windowDpi(Handle);
    // The order the user chose last time.
    wchar_t kept[64] = {};
    DWORD keptBytes = sizeof kept;
    if (::RegGetValueW(HKEY_CURRENT_USER, SIZE_KEY, ORDER_VALUE, RRF_RT_REG_SZ, nullptr, kept,
                       &keptBytes) == ERROR_SUCCESS)
        Flow->setOrderText(toUtf8(kept));
    createControls();
    fitWindow(nullptr);
    layout();
    Flow->FormShow();
    ::ShowWindow(Handle, showCommand);
    // The first scan starts at once: its message comes before the window's first
    // paint, which the scan's own drawing brings, with the "Processing..." row, while
    // the scan runs.
    ::PostMessageW(Handle, WM_APP_START_SCAN, 0, 0);
    return true;
}

int TFormVelmora::run() {
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) dispatch(message);
    return static_cast<int>(message.wParam);
}

void TFormVelmora::dispatch(MSG& message) {
    if (preTranslate(message)) return;
    // The menu bar's shortcuts, while no dialog of the window has the keyboard.
    if (Handle != nullptr && Shortcuts != nullptr && ::IsWindowEnabled(Handle) &&
        ownWindow(message.hwnd) && ::TranslateAcceleratorW(Handle, Shortcuts, &message))
        return;
    // The dialogs over the window: Tab, their letters, Enter for the default button,
    // Escape to cancel.
    if (PlanDialog != nullptr && PlanDialog->Handle != nullptr &&
        ::IsDialogMessageW(PlanDialog->Handle, &message))
        return;
    if (AssignDialog != nullptr && AssignDialog->Handle != nullptr &&
        ::IsDialogMessageW(AssignDialog->Handle, &message))
        return;
    if (ChangesWindow != nullptr && ChangesWindow->Handle != nullptr &&
        ::IsDialogMessageW(ChangesWindow->Handle, &message))
        return;
    if (Handle != nullptr && ::IsDialogMessageW(Handle, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

int TFormVelmora::scale(int value96) const { return ::MulDiv(value96, static_cast<int>(dpi_), 96); }

HWND TFormVelmora::control(const wchar_t* windowClass, const wchar_t* text, DWORD style,
                           DWORD exStyle, HWND parent, int id, RECT place96) {
    HWND window = ::CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, 0, 0,
                                    0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    instance_, nullptr);
    if (window != nullptr) places_.push_back({window, place96});
    return window;
}

// A pane: a group box that holds its controls and passes their notifications on.
HWND TFormVelmora::pane(const wchar_t* caption, int id) {
    HWND box = control(WC_BUTTONW, caption, BS_GROUPBOX | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                       WS_EX_CONTROLPARENT, Handle, id, {8, 8, 580, 161});
    if (box != nullptr)
        ::SetWindowSubclass(box, &TFormVelmora::paneProc, 0, reinterpret_cast<DWORD_PTR>(this));
    return box;
}

void TFormVelmora::addColumns(HWND list, const std::vector<std::string>& titles,
                              const std::vector<int>& widths96) {
    for (size_t c = 0; c < titles.size(); ++c) {
        std::wstring title = toWide(titles[c]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = title.data();
        column.cx = c < widths96.size() ? scale(widths96[c]) : scale(50);
        column.iSubItem = static_cast<int>(c);
        ListView_InsertColumn(list, static_cast<int>(c), &column);
    }
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
}

void TFormVelmora::createControls() {
    const DWORD label = SS_LEFT | SS_NOPREFIX;
    const DWORD list =
        LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP | WS_BORDER;
    const DWORD edit = ES_AUTOHSCROLL | WS_TABSTOP;
    const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;

    ScanDeviceGB = pane(L"Scan Tarvik device", ID_SCAN_PANE);
    Label2 = control(WC_STATICW, L"Select the Tarvik device you want to change the IP Address:",
                     label, 0, ScanDeviceGB, ID_LABEL, {10, 24, 480, 16});
    BScan = control(WC_BUTTONW, L"Scan", button, 0, ScanDeviceGB, ID_BSCAN, {495, 12, 75, 25});
    // Several rows at once; a click on a header sorts.
    ScanTarvikDevicesListV =
        control(WC_LISTVIEWW, L"", LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP | WS_BORDER, 0,
                ScanDeviceGB, ID_DEVICES, {10, 42, 560, 113});
    addColumns(ScanTarvikDevicesListV, columnTitles(deviceColumns(COLUMN_IN_WINDOW)),
               DEVICE_COLUMN_WIDTHS);
    ListView_SetExtendedListViewStyle(ScanTarvikDevicesListV,
                                      LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);

    ScanNetBoardGB = pane(L"Network board on your PC", ID_ADAPTER_PANE);
    Label1 = control(WC_STATICW, L"Select the network board connected to the desired network:",
                     label, 0, ScanNetBoardGB, ID_LABEL, {10, 24, 480, 16});
    NetBoardBackB = control(WC_BUTTONW, L"Back", button, 0, ScanNetBoardGB, ID_NETBOARD_BACKB,
                            {495, 12, 75, 25});
    ScanNetworkBoardListV =
        control(WC_LISTVIEWW, L"", list, 0, ScanNetBoardGB, ID_ADAPTERS, {10, 42, 560, 113});
    addColumns(ScanNetworkBoardListV, columnTitles(adapterColumns(COLUMN_IN_WINDOW)),
               ADAPTER_COLUMN_WIDTHS);

    VelmoraDeviceGB = pane(L"Change device IP address", ID_CHANGE_PANE);
    Label9 = control(WC_STATICW, L"Device IP address:", label, 0, VelmoraDeviceGB, ID_LABEL,
                     {8, 40, 116, 16});
    IPAdd0_Edit = control(WC_EDITW, L"255", edit, WS_EX_CLIENTEDGE, VelmoraDeviceGB, ID_EDIT0,
                          {128, 32, 33, 21});
    IPAdd1_Edit = control(WC_EDITW, L"255", edit, WS_EX_CLIENTEDGE, VelmoraDeviceGB, ID_EDIT1,
                          {168, 32, 33, 21});
    IPAdd2_Edit = control(WC_EDITW, L"255", edit, WS_EX_CLIENTEDGE, VelmoraDeviceGB, ID_EDIT2,
                          {208, 32, 33, 21});
    IPAdd3_Edit = control(WC_EDITW, L"255", edit, WS_EX_CLIENTEDGE, VelmoraDeviceGB, ID_EDIT3,
                          {248, 32, 33, 21});
    Mask_Label =
        control(WC_STATICW, L"Subnet mask:", label, 0, VelmoraDeviceGB, ID_LABEL, {8, 60, 116, 16});
    // (Its height holds the drop-down list.)
    Mask_Combo = control(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0,
                         VelmoraDeviceGB, ID_MASK, {128, 56, 165, 100});
    Label8 = control(WC_STATICW, L"Device MAC address:", label, 0, VelmoraDeviceGB, ID_LABEL,
                     {8, 80, 116, 16});
    MACAddress_Label =
        control(WC_STATICW, L"---", label, 0, VelmoraDeviceGB, ID_MAC_LABEL, {128, 80, 160, 16});
    DeviceText_Label = control(WC_STATICW, L"", label | SS_ENDELLIPSIS, 0, VelmoraDeviceGB,
                               ID_LABEL, {8, 98, 262, 16});
    MaskNote_Label =
        control(WC_STATICW, L"", label, 0, VelmoraDeviceGB, ID_LABEL, {8, 116, 262, 40});
    Label3 =
        control(WC_STATICW, L"Warning !", label, 0, VelmoraDeviceGB, ID_LABEL, {297, 28, 100, 16});
    Label4 = control(WC_STATICW,
                     L"IP Address will be changed only if there is no active TCP/IP connection. ",
                     label, 0, VelmoraDeviceGB, ID_LABEL, {298, 47, 257, 44});
    // A caption wider than the button (a wide system font) takes a second line.
    BackB = control(WC_BUTTONW, L"Back", button | BS_MULTILINE, 0, VelmoraDeviceGB, ID_BACKB,
                    {275, 112, 145, 41});
    VelmoraDeviceB = control(WC_BUTTONW, L"Change IP address device", button | BS_MULTILINE, 0,
                             VelmoraDeviceGB, ID_CHANGEB, {427, 112, 145, 41});

    StatusBar1 = ::CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                   Handle, reinterpret_cast<HMENU>(ID_STATUS), instance_, nullptr);
    ::ShowWindow(ScanNetBoardGB, SW_HIDE);
    ::ShowWindow(VelmoraDeviceGB, SW_HIDE);
}

void TFormVelmora::layout() {
    if (font_ != nullptr) ::DeleteObject(font_);
    font_ = win32ui::messageFont(dpi_);
    for (const Place& place : places_) {
        ::SetWindowPos(place.window, nullptr, scale(place.rect96.left), scale(place.rect96.top),
                       scale(place.rect96.right), scale(place.rect96.bottom),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        if (font_ != nullptr)
            ::SendMessageW(place.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    // A label as wide as its text in the font, as the form's labels size themselves.
    for (HWND label : {Label1, Label2, Label3, Label8, Label9, Mask_Label}) {
        RECT place{};
        ::GetWindowRect(label, &place);
        const int text = textExtent(label, toWide(windowText(label)));
        if (text > place.right - place.left)
            ::SetWindowPos(label, nullptr, 0, 0, text, place.bottom - place.top,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Column widths for the DPI and the font.
    fitColumns();

    if (font_ != nullptr)
        ::SendMessageW(StatusBar1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    ::SendMessageW(StatusBar1, WM_SIZE, 0, 0);
    // The version panel is as wide as its text, and at least STATUS_PANEL_WIDTH.
    const std::wstring version = toWide(VelmoraFlow::VERSION_TEXT);
    int panel = scale(STATUS_PANEL_WIDTH);
    if (HDC dc = ::GetDC(StatusBar1)) {
        const HGDIOBJ before = font_ != nullptr ? ::SelectObject(dc, font_) : nullptr;
        SIZE extent{};
        if (::GetTextExtentPoint32W(dc, version.c_str(), static_cast<int>(version.size()), &extent))
            panel = std::max(panel, static_cast<int>(extent.cx) + scale(12));
        if (before != nullptr) ::SelectObject(dc, before);
        ::ReleaseDC(StatusBar1, dc);
    }
    statusPanel_ = panel;
    ::SendMessageW(StatusBar1, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(version.c_str()));
    layOutPanes();
}

void TFormVelmora::layOutPanes() {
    if (StatusBar1 == nullptr) return;
    RECT client{};
    ::GetClientRect(Handle, &client);
    const int dx = std::max(0, static_cast<int>(client.right) - scale(CLIENT_WIDTH));
    const int dy = std::max(0, static_cast<int>(client.bottom) - scale(CLIENT_HEIGHT));
    const int width = scale(FIRST_PANE.right) + dx;
    const int height = scale(FIRST_PANE.bottom) + dy;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    for (HWND box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB})
        ::SetWindowPos(box, nullptr, scale(FIRST_PANE.left), scale(FIRST_PANE.top), width, height,
                       flags);
    // The lists fill their panes; the Scan button stays at the right, the change
    // pane's buttons at the bottom right.
    for (HWND list : {ScanTarvikDevicesListV, ScanNetworkBoardListV})
        ::SetWindowPos(list, nullptr, scale(10), scale(42), width - scale(20), height - scale(48),
                       flags);
    ::SetWindowPos(BScan, nullptr, width - scale(85), scale(12), 0, 0, flags | SWP_NOSIZE);
    ::SetWindowPos(NetBoardBackB, nullptr, width - scale(85), scale(12), 0, 0, flags | SWP_NOSIZE);
    ::SetWindowPos(BackB, nullptr, scale(275) + dx, scale(112) + dy, 0, 0, flags | SWP_NOSIZE);
    ::SetWindowPos(VelmoraDeviceB, nullptr, scale(427) + dx, scale(112) + dy, 0, 0,
                   flags | SWP_NOSIZE);
    fitNameColumn();
    ::SendMessageW(StatusBar1, WM_SIZE, 0, 0);
    int parts[2] = {std::max(0, static_cast<int>(client.right) - statusPanel_), -1};
    ::SendMessageW(StatusBar1, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    ::InvalidateRect(Handle, nullptr, TRUE);
}

// The outer size that gives the client area its size at the window's DPI; centred
// on its monitor the first time, else where the system suggests.
SIZE TFormVelmora::firstOuterSize() const {
    // The menu bar above the client area adds its height.
    RECT outer{0, 0, scale(CLIENT_WIDTH), scale(CLIENT_HEIGHT)};
    static const auto forDpi =
        user32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    if (forDpi != nullptr) {
        forDpi(&outer, WINDOW_STYLE, TRUE, 0, dpi_);
    } else {
        ::AdjustWindowRectEx(&outer, WINDOW_STYLE, TRUE, 0);
    }
    return {outer.right - outer.left, outer.bottom - outer.top};
}

// The size the user gave the window, as its client area at 96 dpi, for the next start.
void TFormVelmora::keepSize() const {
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

void TFormVelmora::fitWindow(const RECT* suggested) {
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
            width += std::max(
                0, scale(static_cast<int>(std::min<DWORD>(kept[0], 10000))) - scale(CLIENT_WIDTH));
            height += std::max(
                0, scale(static_cast<int>(std::min<DWORD>(kept[1], 10000))) - scale(CLIENT_HEIGHT));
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

LRESULT CALLBACK TFormVelmora::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<TFormVelmora*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        form = static_cast<TFormVelmora*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->Handle = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    if (form == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    return form->onMessage(message, wParam, lParam);
}

// The panes pass what their controls tell on to the window.
LRESULT CALLBACK TFormVelmora::paneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR form) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CONTEXTMENU:
            return ::SendMessageW(reinterpret_cast<TFormVelmora*>(form)->Handle, message, wParam,
                                  lParam);
        case WM_ERASEBKGND: {
            // A group box paints its frame and caption only: the room between its
            // controls is the window's colour.
            RECT inside;
            ::GetClientRect(pane, &inside);
            ::FillRect(reinterpret_cast<HDC>(wParam), &inside, ::GetSysColorBrush(COLOR_BTNFACE));
            return TRUE;
        }
        case WM_NCDESTROY:
            ::RemoveWindowSubclass(pane, &TFormVelmora::paneProc, 0);
            break;
        default:
            break;
    }
    return ::DefSubclassProc(pane, message, wParam, lParam);
}

LRESULT TFormVelmora::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            ::BeginPaint(Handle, &paint);
            ::EndPaint(Handle, &paint);
            notePaintTime("window");
            return 0;
        }
        case WM_APP_START_SCAN:
            startScan();
            return 0;
        case WM_TIMER:
            if (wParam == TIMER_START_SCAN) {
                ::KillTimer(Handle, TIMER_START_SCAN);
                startScan();
            } else if (wParam == TIMER_REFRESH) {
                Flow->refreshTick();
            }
            return 0;
        case WM_APP_PLAN_CLOSED:
            if (PlanDialog != nullptr && PlanDialog->Handle == nullptr) {
                PlanDialog.reset();
                applyFocus();
            }
            return 0;
        case WM_APP_ASSIGN_CLOSED:
            if (AssignDialog != nullptr && AssignDialog->Handle == nullptr) {
                AssignDialog.reset();
                if (assignedPlan_) {
                    // The plan dialog on the plan made, previewed at once.
                    const AssignPlan plan = std::move(*assignedPlan_);
                    assignedPlan_.reset();
                    ApplyPlanActionExecute();
                    if (PlanDialog != nullptr) PlanDialog->makePlan(plan.text, plan.what);
                } else {
                    applyFocus();
                }
            }
            return 0;
        case WM_APP_CHANGES_CLOSED:
            if (ChangesWindow != nullptr && ChangesWindow->Handle == nullptr) {
                ChangesWindow.reset();
                applyFocus();
            }
            return 0;
        case WM_APP_JOURNAL_BOX: {
            const auto* box = reinterpret_cast<const JournalBox*>(lParam);
            ::MessageBoxW(Handle, box->text.c_str(), box->caption.c_str(), box->type);
            return 0;
        }
        case WM_COMMAND:
            // A menu bar entry or its shortcut.
            if (lParam == 0 && LOWORD(wParam) >= ID_MENU) {
                runCommand(static_cast<VelmoraCommand>(LOWORD(wParam) - ID_MENU));
                return 0;
            }
            if (HIWORD(wParam) == BN_CLICKED) onCommand(LOWORD(wParam));
            if (LOWORD(wParam) == ID_MASK && HIWORD(wParam) == CBN_SELCHANGE && !busy_) {
                const LRESULT chosen = ::SendMessageW(Mask_Combo, CB_GETCURSEL, 0, 0);
                if (chosen >= 0) Flow->MaskChoiceChange(static_cast<size_t>(chosen));
            }
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->code == NM_CUSTOMDRAW && header->hwndFrom == ScanTarvikDevicesListV)
                return drawDeviceRow(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
            if (header->code == LVN_GETINFOTIPW && header->hwndFrom == ScanTarvikDevicesListV) {
                // The row's tooltip: the other devices at its address, when last seen.
                auto& tip = *reinterpret_cast<NMLVGETINFOTIPW*>(lParam);
                const std::wstring text = toWide(deviceTip(tip.iItem));
                if (tip.pszText != nullptr && tip.cchTextMax > 0 && !text.empty()) {
                    const size_t n = std::min(static_cast<size_t>(tip.cchTextMax) - 1, text.size());
                    std::copy_n(text.c_str(), n, tip.pszText);
                    tip.pszText[n] = L'\0';
                }
                return 0;
            }
            onNotify(*header);
            return 0;
        }
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wParam) == ScanTarvikDevicesListV && !busy_)
                showDeviceMenu(lParam);
            return 0;
        case WM_INITMENUPOPUP:
            updateMenuBar();
            return 0;
        case WM_CTLCOLORSTATIC: {
            auto dc = reinterpret_cast<HDC>(wParam);
            const auto label = reinterpret_cast<HWND>(lParam);
            ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
            ::SetTextColor(dc, label == Label3 || label == Label4
                                   ? RGB(255, 0, 0)
                                   : ::GetSysColor(::IsWindowEnabled(label) ? COLOR_WINDOWTEXT
                                                                            : COLOR_GRAYTEXT));
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_ACTIVATE:
            // The keyboard focus leaves with the window and comes back where it was.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = ::GetFocus();
                focusBefore_ = ownWindow(focus) && focus != Handle ? focus : nullptr;
            } else if (!busy_) {
                if (focusBefore_ != nullptr && ::IsWindowVisible(focusBefore_) &&
                    ::IsWindowEnabled(focusBefore_)) {
                    ::SetFocus(focusBefore_);
                } else {
                    applyFocus();
                }
            }
            return 0;
        case WM_SETCURSOR:
            if (busy_) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
                return TRUE;
            }
            break;
        case WM_GETMINMAXINFO: {
            // The first size is the least.
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            const SIZE first = firstOuterSize();
            limits->ptMinTrackSize = {first.cx, first.cy};
            return 0;
        }
        case WM_SIZE:
            layOutPanes();
            return 0;
        case WM_DPICHANGED:
            dpi_ = HIWORD(wParam);
            fitWindow(reinterpret_cast<const RECT*>(lParam));
            layout();
            return 0;
        case WM_CLOSE:
            // Work under way is let finish; the window closes once it has returned.
            if (Flow->closeRequested()) {
                keepSize();
                ::DestroyWindow(Handle);
            }
            return 0;
        case WM_DESTROY:
            // The rows point into the scanner's lists.
            ListView_DeleteAllItems(ScanTarvikDevicesListV);
            ListView_DeleteAllItems(ScanNetworkBoardListV);
            ::PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(Handle, GWLP_USERDATA, 0);
            Handle = nullptr;
            break;
        default:
            break;
    }
    return ::DefWindowProcW(Handle, message, wParam, lParam);
}

void TFormVelmora::startScan() {
    // A scan that the user started meanwhile stands for it; other work is let finish.
    if (Flow->startScanDone()) return;
    if (!Flow->startScan()) ::SetTimer(Handle, TIMER_START_SCAN, 50, nullptr);
}

void TFormVelmora::onCommand(int id) {
    switch (id) {
        case ID_BSCAN:
            Flow->BScanClick();
            break;
        case ID_BACKB:
        case ID_NETBOARD_BACKB:
            Flow->BackBClick();
            break;
        case ID_CHANGEB:
            changeButtonClick();
            break;
        default:
            break;
    }
}

void TFormVelmora::onNotify(const NMHDR& header) {
    if (header.hwndFrom == ScanTarvikDevicesListV) {
        switch (header.code) {
            case LVN_COLUMNCLICK:
                // A click on a header: sorted by that column, or in reverse.
                if (busy_) return;
                Flow->ScanTarvikDevicesListVColumnClick(
                    static_cast<size_t>(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem));
                keepOrder();
                fitColumns();
                return;
            case LVN_ITEMCHANGED: {
                const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
                if ((change.uChanged & LVIF_STATE) != 0 &&
                    ((change.uNewState ^ change.uOldState) & LVIS_SELECTED) != 0)
                    selectionToFlow();
                return;
            }
            default:
                break;
        }
    }
    // A list's click: a press and a release in it, on a row or on empty space. A
    // double-click's second press takes nothing.
    if (header.code != NM_CLICK || busy_) return;
    // A Shift or Ctrl click takes rows into the selection, or out of it; it opens nothing.
    if (header.hwndFrom == ScanTarvikDevicesListV &&
        ((reinterpret_cast<const NMITEMACTIVATE&>(header).uKeyFlags &
          (LVKF_CONTROL | LVKF_SHIFT)) != 0 ||
         ::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_SHIFT) < 0))
        return;
    if (header.hwndFrom == ScanTarvikDevicesListV) {
        Flow->ScanTarvikDevicesListVClick(selectedDevice());
    } else if (header.hwndFrom == ScanNetworkBoardListV) {
        Flow->ScanNetworkBoardListVClick(selectedNetBoard());
    }
}

void TFormVelmora::changeButtonClick() {
    Flow->VelmoraDeviceBClick({windowText(IPAdd0_Edit), windowText(IPAdd1_Edit),
                               windowText(IPAdd2_Edit), windowText(IPAdd3_Edit)});
}

std::string TFormVelmora::windowText(HWND window) const {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return toUtf8(text);
}

const TRKCTarvikDevice* TFormVelmora::selectedDevice() const {
    return selectedRecord<TRKCTarvikDevice>(ScanTarvikDevicesListV);
}

void TFormVelmora::selectDeviceRow(const TRKCTarvikDevice* device) {
    if (device == nullptr) return;
    // That row alone.
    ListView_SetItemState(ScanTarvikDevicesListV, -1, 0, LVIS_SELECTED);
    const int count = ListView_GetItemCount(ScanTarvikDevicesListV);
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (!ListView_GetItem(ScanTarvikDevicesListV, &item) ||
            item.lParam != reinterpret_cast<LPARAM>(device))
            continue;
        const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
        ListView_SetItemState(ScanTarvikDevicesListV, i, state, state);
        ListView_EnsureVisible(ScanTarvikDevicesListV, i, FALSE);
        return;
    }
}

bool TFormVelmora::typeAheadChar(wchar_t typed, DWORD time) {
    if (typed < L' ' || typed == 0x7F || ::GetKeyState(VK_CONTROL) < 0) return false;
    if (time - typedAt_ > TYPE_AHEAD_INTERVAL_MS) typed_.clear();
    typed_.push_back(typed);
    typedAt_ = time;
    selectDeviceRow(Flow->typeAhead(toUtf8(typed_)));
    return true;
}

const TRKCNetBoard* TFormVelmora::selectedNetBoard() const {
    return selectedRecord<TRKCNetBoard>(ScanNetworkBoardListV);
}

bool TFormVelmora::inDialog(HWND window) const {
    return (PlanDialog != nullptr && PlanDialog->ownWindow(window)) ||
           (AssignDialog != nullptr && AssignDialog->ownWindow(window)) ||
           (ChangesWindow != nullptr && ChangesWindow->ownWindow(window));
}

bool TFormVelmora::ownWindow(HWND window) const {
    if (inDialog(window)) return true;
    return window != nullptr && Handle != nullptr &&
           (window == Handle || ::IsChild(Handle, window));
}

bool TFormVelmora::preTranslate(MSG& message) {
    if (!ownWindow(message.hwnd)) return false;
    // During work no input acts: it is dropped as it arrives. Only the plan dialog's
    // close (its close button, Escape, Alt+F4) is taken during Apply: the flow stops after
    // the wave under way.
    if (busy_ && isInput(message.message)) {
        const bool closes = (message.message == WM_NCLBUTTONDOWN && message.wParam == HTCLOSE) ||
                            (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) ||
                            (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4);
        if (closes && PlanDialog != nullptr && PlanDialog->ownWindow(message.hwnd))
            PlanDialog->CloseBClick();
        return true;
    }
    // The dialogs' keys are theirs (dispatch: IsDialogMessage).
    if (inDialog(message.hwnd)) return false;

    const bool inList = message.hwnd == ScanTarvikDevicesListV ||
                        message.hwnd == ScanNetworkBoardListV ||
                        ::GetParent(message.hwnd) == ScanTarvikDevicesListV ||
                        ::GetParent(message.hwnd) == ScanNetworkBoardListV;
    switch (message.message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (!inList) break;
            // The second press of a double-click that began on another pane takes nothing.
            const int shown = static_cast<int>(Flow->pane());
            const bool secondOfDouble = lastPressPane_ >= 0 && lastPressPane_ != shown &&
                                        message.time - lastPressTime_ <= ::GetDoubleClickTime();
            lastPressTime_ = message.time;
            lastPressPane_ = shown;
            if (secondOfDouble) {
                lastPressPane_ = -1;
                swallowRelease_ = true;
                return true;
            }
            break;
        }
        case WM_LBUTTONUP:
            if (swallowRelease_) {
                swallowRelease_ = false;
                return true;
            }
            break;
        case WM_SYSKEYDOWN:
        case WM_KEYDOWN: {
            const HWND focus = ::GetFocus();
            const bool control = ::GetKeyState(VK_CONTROL) < 0;
            // The device list's menu from the keyboard: the Menu key, Shift+F10 (a system
            // key). The key's release is taken too, so that no second menu follows.
            if (focus == ScanTarvikDevicesListV &&
                (message.wParam == VK_APPS ||
                 (message.wParam == VK_F10 && ::GetKeyState(VK_SHIFT) < 0))) {
                menuKeyTaken_ = true;
                showDeviceMenu(-1);
                return true;
            }
            if (message.message == WM_SYSKEYDOWN) break;
            if (message.wParam == 'C' && control && focus == ScanTarvikDevicesListV) {
                copySelected();
                return true;
            }
            if (message.wParam == 'A' && control && focus == ScanTarvikDevicesListV) {
                Flow->selectAllDevices();
                return true;
            }
            // Escape leaves the adapter pane and the change pane for the scan pane (an
            // open drop-down list closes first).
            if (message.wParam == VK_ESCAPE &&
                (PlanDialog == nullptr || !PlanDialog->ownWindow(message.hwnd))) {
                if (::SendMessageW(Mask_Combo, CB_GETDROPPEDSTATE, 0, 0)) break;
                if (Flow->pane() != VelmoraPane::Scan) Flow->EscapePressed();
                return true;
            }
            if (message.wParam != VK_RETURN) break;
            // Enter on a row does what a click on it does; in an address box or on a
            // button of the change pane it presses that button.
            if (focus == ScanTarvikDevicesListV) {
                if (const TRKCTarvikDevice* device = selectedDevice())
                    Flow->ScanTarvikDevicesListVClick(device);
            } else if (focus == ScanNetworkBoardListV) {
                if (const TRKCNetBoard* adapter = selectedNetBoard())
                    Flow->ScanNetworkBoardListVClick(adapter);
            } else if (focus == IPAdd0_Edit || focus == IPAdd1_Edit || focus == IPAdd2_Edit ||
                       focus == IPAdd3_Edit || focus == VelmoraDeviceB) {
                if (::IsWindowEnabled(VelmoraDeviceB) && Flow->pane() == VelmoraPane::Change)
                    changeButtonClick();
            } else if (focus == BackB || focus == NetBoardBackB) {
                if (::IsWindowEnabled(focus)) Flow->BackBClick();
            } else if (focus == BScan) {
                if (::IsWindowEnabled(BScan)) Flow->BScanClick();
            }
            return true;
        }
        case WM_SYSKEYUP:
            if (message.wParam == VK_F10 && menuKeyTaken_) {
                menuKeyTaken_ = false;
                return true;
            }
            break;
        case WM_CHAR:
            if (message.hwnd == ScanTarvikDevicesListV &&
                typeAheadChar(static_cast<wchar_t>(message.wParam), message.time))
                return true;
            [[fallthrough]];
        case WM_KEYUP:
            if (message.message == WM_KEYUP && menuKeyTaken_ &&
                (message.wParam == VK_APPS || message.wParam == VK_F10)) {
                menuKeyTaken_ = false;
                return true;
            }
            if (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE) return true;
            break;
        default:
            break;
    }
    return false;
}

void TFormVelmora::drawScreen(unsigned parts) {
    const VelmoraFlow& flow = *Flow;
    if (parts & SCREEN_PANE) {
        const VelmoraPane shown = flow.pane();
        ::ShowWindow(ScanDeviceGB, shown == VelmoraPane::Scan ? SW_SHOW : SW_HIDE);
        ::ShowWindow(ScanNetBoardGB, shown == VelmoraPane::Adapter ? SW_SHOW : SW_HIDE);
        ::ShowWindow(VelmoraDeviceGB, shown == VelmoraPane::Change ? SW_SHOW : SW_HIDE);
        // Back from a pane without a new scan: the device picked stays selected.
        if (shown == VelmoraPane::Scan && flow.keepListPlace()) {
            drawingRows_ = true;
            selectDeviceRow(flow.deviceToSelect());
            drawingRows_ = false;
        }
    }
    if (parts & SCREEN_DEVICES) {
        drawingRows_ = true;
        // The place of the rows shown (not of a "Processing..." row alone).
        LVITEMW first{};
        first.mask = LVIF_PARAM;
        const bool rowsShown =
            ListView_GetItem(ScanTarvikDevicesListV, &first) && first.lParam != 0;
        if (flow.keepListPlace() && rowsShown)
            keptTop_ = ListView_GetTopIndex(ScanTarvikDevicesListV);
        if (flow.processing()) {
            ListView_DeleteAllItems(ScanTarvikDevicesListV);
            std::wstring caption = toWide(VelmoraFlow::PROCESSING);
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.pszText = caption.data();
            item.lParam = 0;
            ListView_InsertItem(ScanTarvikDevicesListV, &item);
        } else {
            fillList(ScanTarvikDevicesListV, flow.devices(), deviceColumns(COLUMN_IN_WINDOW));
            // A device the refreshes miss keeps its row, with the time it was last seen.
            const auto columns = deviceColumns(COLUMN_IN_WINDOW);
            const int nameColumn = deviceColumnOf("name");
            for (int i = 0; i < static_cast<int>(flow.devices().size()); ++i) {
                const TRKCTarvikDevice& device = *flow.devices()[static_cast<size_t>(i)];
                const VelmoraRowMarks marks = flow.rowMarks(device);
                if (marks.mark != VelmoraRowMark::Vanished) continue;
                std::wstring name =
                    toWide(std::string(columns[static_cast<size_t>(nameColumn)].text(device)) +
                           " (last seen " + marks.lastSeen + ")");
                ListView_SetItemText(ScanTarvikDevicesListV, i, nameColumn, name.data());
            }
            if (flow.keepListPlace()) {
                // The list where it was, the devices selected as before (or the device
                // acted on, then in view).
                RECT row{};
                if (keptTop_ > 0 &&
                    ListView_GetItemRect(ScanTarvikDevicesListV, 0, &row, LVIR_BOUNDS))
                    ListView_Scroll(ScanTarvikDevicesListV, 0, keptTop_ * (row.bottom - row.top));
                selectFlowRows();
                selectDeviceRow(flow.deviceToSelect());
            }
            // The first scan's list, painted at once (for the start's benchmark).
            if (flow.startScanDone() && std::getenv("VELMORA_PAINT_TIMES") != nullptr) {
                ::UpdateWindow(ScanTarvikDevicesListV);
                notePaintTime("list");
            }
        }
        markSortedColumn();
        // The Network column as wide as the networks listed.
        if (!flow.processing()) fitColumns(true);
        drawingRows_ = false;
    }
    if (parts & SCREEN_SELECTION) {
        drawingRows_ = true;
        selectFlowRows();
        drawingRows_ = false;
    }
    if (parts & SCREEN_ADAPTERS) {
        fillList(ScanNetworkBoardListV, flow.adapters(), adapterColumns(COLUMN_IN_WINDOW));
        const int count = ListView_GetItemCount(ScanNetworkBoardListV);
        for (int i = 0; i < count && flow.adapterToSelect() != nullptr; ++i) {
            LVITEMW item{};
            item.mask = LVIF_PARAM;
            item.iItem = i;
            if (ListView_GetItem(ScanNetworkBoardListV, &item) &&
                item.lParam == reinterpret_cast<LPARAM>(flow.adapterToSelect())) {
                const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
                ListView_SetItemState(ScanNetworkBoardListV, i, state, state);
                ListView_EnsureVisible(ScanNetworkBoardListV, i, FALSE);
                break;
            }
        }
    }
    if (parts & SCREEN_CHANGE) {
        ::SetWindowTextW(MACAddress_Label, toWide(flow.macText()).c_str());
        ::SetWindowTextW(DeviceText_Label, toWide(flow.deviceText()).c_str());
        ::SendMessageW(Mask_Combo, CB_RESETCONTENT, 0, 0);
        for (const std::string& choice : flow.maskChoices())
            ::SendMessageW(Mask_Combo, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(toWide(choice).c_str()));
        ::SendMessageW(Mask_Combo, CB_SETCURSEL, static_cast<WPARAM>(flow.maskChoice()), 0);
        ::SetWindowTextW(MaskNote_Label, toWide(flow.maskNote()).c_str());
        const HWND boxes[] = {IPAdd0_Edit, IPAdd1_Edit, IPAdd2_Edit, IPAdd3_Edit};
        for (size_t i = 0; i < 4; ++i)
            ::SetWindowTextW(boxes[i], toWide(flow.addressBoxes()[i]).c_str());
    }
    if (parts & SCREEN_BUTTONS) applyEnabled();
    if (parts & SCREEN_STATUS) {
        const std::wstring status = toWide(flow.status());
        ::SendMessageW(StatusBar1, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
    }
    // Not while a dialog of the window has the keyboard.
    if ((parts & SCREEN_FOCUS) && !busy_ && ::IsWindowEnabled(Handle)) applyFocus();
}

// Greyed during work; otherwise as the flow says.
void TFormVelmora::applyEnabled() {
    const VelmoraFlow& flow = *Flow;
    for (HWND window : {ScanTarvikDevicesListV, ScanNetworkBoardListV, IPAdd0_Edit, IPAdd1_Edit,
                        IPAdd2_Edit, IPAdd3_Edit, Mask_Combo})
        ::EnableWindow(window, !busy_);
    ::EnableWindow(BScan, !busy_ && flow.scanEnabled());
    ::EnableWindow(BackB, !busy_ && flow.changeButtonsEnabled());
    ::EnableWindow(NetBoardBackB, !busy_);
    ::EnableWindow(VelmoraDeviceB, !busy_ && flow.changeButtonsEnabled());
}

void TFormVelmora::applyFocus() {
    switch (Flow->focus()) {
        case VelmoraFocus::DeviceList:
            ::SetFocus(ScanTarvikDevicesListV);
            break;
        case VelmoraFocus::AdapterList:
            ::SetFocus(ScanNetworkBoardListV);
            break;
        case VelmoraFocus::LastAddressBox:
            ::SetFocus(IPAdd3_Edit);
            ::SendMessageW(IPAdd3_Edit, EM_SETSEL, 0, -1);
            break;
    }
}

void TFormVelmora::busyChanged(bool busy) {
    if (!busy) {
        // Input that reached the window while the work ran is dropped, not acted on.
        MSG message;
        while (::PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        }
        while (::PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
        }
        while (::PeekMessageW(&message, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
        }
        swallowRelease_ = false;
    }
    busy_ = busy;
    applyEnabled();
    ::SetCursor(::LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
    if (!busy && ::IsWindowEnabled(Handle)) applyFocus();
}

void TFormVelmora::runWork(const std::function<void()>& work) {
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done == nullptr) {
        ::RedrawWindow(Handle, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        work();
        return;
    }
    std::thread worker([&work, done] {
        work();
        ::SetEvent(done);
    });
    // What the flow drew is seen while the work blocks: the loop below paints it as it
    // dispatches the window's messages (the rows were emptied before, so nothing painted
    // leads to the records the work rebuilds). A work that is over within moments (a
    // table read) is not held up by a paint: that comes with the next work or the
    // window's own loop.
    // Meanwhile the window paints and shows the journal's boxes; input is dropped.
    bool quit = false;
    WPARAM quitCode = 0;
    for (bool over = ::WaitForSingleObject(done, QUICK_WORK_MS) == WAIT_OBJECT_0; !over;) {
        const DWORD woke =
            ::MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) break;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                continue;
            }
            if (preTranslate(message)) continue;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (woke == WAIT_FAILED) ::WaitForSingleObject(done, INFINITE);
    }
    worker.join();
    ::CloseHandle(done);
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
}

bool TFormVelmora::ask(const VelmoraQuestion& question) {
    const int answer =
        ::MessageBoxW(Handle, toWide(question.text).c_str(), toWide(question.caption).c_str(),
                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    return answer != IDNO;
}

void TFormVelmora::showDeviceMenu(LPARAM where) {
    POINT point{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
    if (where == -1) {
        // From the keyboard: at the selected row, or the list's corner.
        RECT row{};
        const int index = ListView_GetNextItem(ScanTarvikDevicesListV, -1, LVNI_SELECTED);
        if (index < 0 || !ListView_GetItemRect(ScanTarvikDevicesListV, index, &row, LVIR_BOUNDS))
            row = {0, 0, 0, 0};
        point = {row.left + scale(8), row.bottom};
        ::ClientToScreen(ScanTarvikDevicesListV, &point);
    }
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr) return;
    // The flow's table: the entries with their letters, in order, and whether each can act.
    for (const VelmoraMenuEntry& entry : deviceListMenu().entries) {
        if (entry.command == VelmoraCommand::Separator) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        std::string text = entry.text;
        if (*entry.shortcut != '\0') text += std::string("\t") + entry.shortcut;
        UINT state = Flow->commandEnabled(entry.command) ? MF_ENABLED : MF_GRAYED;
        if (entry.checkable)
            state |= Flow->commandChecked(entry.command) ? MF_CHECKED : MF_UNCHECKED;
        ::AppendMenuW(menu, MF_STRING | state, menuId(entry.command), toWide(text).c_str());
    }
    const int chosen =
        static_cast<int>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                          point.x, point.y, 0, Handle, nullptr));
    ::DestroyMenu(menu);
    if (chosen >= ID_MENU) runCommand(static_cast<VelmoraCommand>(chosen - ID_MENU));
}

void TFormVelmora::copySelected() {
    // The selected rows, in the list's order.
    const std::string text = Flow->copySelectedText();
    if (!text.empty()) setClipboard(Handle, text);
}

void TFormVelmora::copyAll() { setClipboard(Handle, Flow->copyAllText()); }

void TFormVelmora::exportCsv() {
    const std::wstring typed = AskExportFile();
    if (typed.empty()) return;
    // A name typed without an extension gets ".csv".
    const std::string path = VelmoraFlow::exportFilePath(toUtf8(typed));
    std::string reason;
    const bool written = win32ui::writeWhole(toWide(path), Flow->exportCsvText(), &reason);
    Flow->exportDone(path, written, reason);
}

void TFormVelmora::AssignAddressesActionExecute() {
    if (PlanDialog != nullptr || AssignDialog != nullptr || ChangesWindow != nullptr) return;
    const AssignRequest request = Flow->assignAddresses();
    if (request.empty()) return;
    AssignDialog =
        std::make_unique<TAssignDialog>(instance_, Handle, WM_APP_ASSIGN_CLOSED, request);
    if (AssignDialog->Handle == nullptr) {
        AssignDialog.reset();
        return;
    }
    AssignDialog->Accepted = [this](const std::string& first, const std::string& last) {
        AssignPlan plan = assignPlan(AssignDialog->request(), first, last);
        if (plan.text.empty()) {
            AssignDialog->showReason(plan.reason);
            return;
        }
        // The plan dialog opens once the question has gone.
        assignedPlan_ = std::move(plan);
        AssignDialog->close();
    };
}

void TFormVelmora::SaveSiteReportActionExecute() {
    if (!Flow->commandEnabled(VelmoraCommand::SaveSiteReport)) return;
    const std::wstring typed = AskSiteReportFile();
    if (typed.empty()) return;
    // A name typed without an extension gets ".html".
    const std::string path = VelmoraFlow::savePath(toUtf8(typed), "html");
    const std::string html = Flow->siteReportText();
    if (html.empty()) return;
    std::string reason;
    const bool written = win32ui::writeWhole(toWide(path), html, &reason);
    Flow->siteReportDone(path, written, reason);
}

void TFormVelmora::ChangesActionExecute() {
    if (PlanDialog != nullptr || AssignDialog != nullptr || ChangesWindow != nullptr) return;
    ChangesWindow = std::make_unique<TChangesWindow>(instance_, Handle, WM_APP_CHANGES_CLOSED,
                                                     readChangeListing());
    if (ChangesWindow->Handle == nullptr) ChangesWindow.reset();
}

void TFormVelmora::ApplyPlanActionExecute() {
    if (Flow->isBusy() || PlanDialog != nullptr || AssignDialog != nullptr ||
        ChangesWindow != nullptr)
        return;
    PlanDialog =
        std::make_unique<TPlanDialog>(instance_, Handle, WM_APP_PLAN_CLOSED, *Flow, *Scanner);
    if (PlanDialog->Handle == nullptr) PlanDialog.reset();
}

// The refresh's marks: new rows and changed cells tinted, vanished devices greyed.
LRESULT TFormVelmora::drawDeviceRow(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            const auto* device = reinterpret_cast<const TRKCTarvikDevice*>(draw.nmcd.lItemlParam);
            if (device == nullptr) return CDRF_DODEFAULT;
            const VelmoraRowMarks marks = Flow->rowMarks(*device);
            const auto column = static_cast<size_t>(draw.iSubItem);
            draw.clrTextBk = ::GetSysColor(COLOR_WINDOW);
            draw.clrText = ::GetSysColor(COLOR_WINDOWTEXT);
            if (marks.mark == VelmoraRowMark::New) draw.clrTextBk = RGB(0xD5, 0xF0, 0xD0);
            if (marks.shared) draw.clrTextBk = SHARED_TINT;
            if (column < marks.changedColumns.size() && marks.changedColumns[column])
                draw.clrTextBk = RGB(0xFF, 0xEE, 0xB0);
            if (marks.mark == VelmoraRowMark::Vanished)
                draw.clrText = ::GetSysColor(COLOR_GRAYTEXT);
            return CDRF_NEWFONT;
        }
        default:
            return CDRF_DODEFAULT;
    }
}

UINT TFormVelmora::menuId(VelmoraCommand command) {
    return static_cast<UINT>(ID_MENU + static_cast<int>(command));
}

void TFormVelmora::buildMenuBar() {
    MenuBar1 = ::CreateMenu();
    std::vector<ACCEL> shortcuts;
    for (const VelmoraMenu& entries : velmoraMenus()) {
        HMENU menu = ::CreatePopupMenu();
        for (const VelmoraMenuEntry& entry : entries.entries) {
            if (entry.command == VelmoraCommand::Separator) {
                ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            std::string text = entry.text;
            if (*entry.shortcut != '\0') text += std::string("\t") + entry.shortcut;
            const UINT id = menuId(entry.command);
            ::AppendMenuW(menu, MF_STRING, id, toWide(text).c_str());
            ACCEL accel{};
            if (accelFor(entry.shortcut, static_cast<WORD>(id), accel)) shortcuts.push_back(accel);
        }
        ::AppendMenuW(MenuBar1, MF_POPUP, reinterpret_cast<UINT_PTR>(menu),
                      toWide(entries.title).c_str());
    }
    if (!shortcuts.empty())
        Shortcuts = ::CreateAcceleratorTableW(shortcuts.data(), static_cast<int>(shortcuts.size()));
}

void TFormVelmora::updateMenuBar() {
    for (const VelmoraMenu& entries : velmoraMenus()) {
        for (const VelmoraMenuEntry& entry : entries.entries) {
            if (entry.command == VelmoraCommand::Separator) continue;
            const UINT id = menuId(entry.command);
            ::EnableMenuItem(
                MenuBar1, id,
                MF_BYCOMMAND |
                    (!busy_ && Flow->commandEnabled(entry.command) ? MF_ENABLED : MF_GRAYED));
            if (entry.checkable)
                ::CheckMenuItem(
                    MenuBar1, id,
                    MF_BYCOMMAND |
                        (Flow->commandChecked(entry.command) ? MF_CHECKED : MF_UNCHECKED));
        }
    }
}

void TFormVelmora::runCommand(VelmoraCommand command) {
    if (busy_ || !Flow->commandEnabled(command)) return;
    switch (command) {
        case VelmoraCommand::ApplyPlan:
            ApplyPlanActionExecute();
            break;
        case VelmoraCommand::ExportCsv:
            exportCsv();
            break;
        case VelmoraCommand::Exit:
            ::PostMessageW(Handle, WM_CLOSE, 0, 0);
            break;
        case VelmoraCommand::Refresh:
            Flow->setRefresh(!Flow->refreshOn());
            break;
        case VelmoraCommand::Scan:
            Flow->BScanClick();
            break;
        case VelmoraCommand::JournalFolder:
            OpenFolder(toWide(Flow->journalFolder()));
            break;
        case VelmoraCommand::About:
            ::MessageBoxW(Handle, toWide(Flow->aboutText()).c_str(),
                          toWide(VelmoraFlow::ABOUT_CAPTION).c_str(), MB_OK | MB_ICONINFORMATION);
            break;
        case VelmoraCommand::SaveSiteReport:
            SaveSiteReportActionExecute();
            break;
        case VelmoraCommand::Changes:
            ChangesActionExecute();
            break;
        case VelmoraCommand::Copy:
            copySelected();
            break;
        case VelmoraCommand::CopyAll:
            copyAll();
            break;
        case VelmoraCommand::AssignAddresses:
            AssignAddressesActionExecute();
            break;
        case VelmoraCommand::Separator:
            break;
    }
}

void TFormVelmora::keepOrder() const {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, SIZE_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return;
    const std::wstring order = toWide(Flow->order().text());
    ::RegSetValueExW(key, ORDER_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()),
                     static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

void TFormVelmora::markSortedColumn() {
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

void TFormVelmora::fitColumns(bool networkOnly) {
    // Each column holds its title in the header's font (the sorted one its sort mark too)
    // and a MAC or an address whole: never narrower than the form's width for it.
    const int network = deviceColumnOf("network");
    auto fit = [this, networkOnly, network](HWND list, const std::vector<int>& widths96,
                                            const std::vector<std::string>& keys, int sorted,
                                            int stretched) {
        HWND header = ListView_GetHeader(list);
        RECT headerRect{};
        ::GetWindowRect(header, &headerRect);
        const int margin = 3 * ::GetSystemMetrics(SM_CXEDGE) * static_cast<int>(dpi_) / 96;
        const int arrowHeight =
            ::MulDiv(std::max(0, static_cast<int>(headerRect.bottom - headerRect.top) - 4), 4, 13);
        const int arrow = 2 * arrowHeight - 1 + 2 * margin;
        for (int c = 0; c < static_cast<int>(widths96.size()); ++c) {
            if (c == stretched) continue;
            if (networkOnly && (list != ScanTarvikDevicesListV || c != network)) continue;
            wchar_t title[64] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = title;
            item.cchTextMax = 64;
            Header_GetItem(header, c, &item);
            const int forTitle =
                textExtent(header, title) + 2 * margin + scale(2) + (c == sorted ? arrow : 0);
            std::wstring widest = widestCell(list, keys[static_cast<size_t>(c)]);
            if (list == ScanTarvikDevicesListV && keys[static_cast<size_t>(c)] == "network") {
                // The networks listed.
                const auto columns = deviceColumns(COLUMN_IN_WINDOW);
                int most = 0;
                for (const TRKCTarvikDevice* device : Flow->devices()) {
                    const std::wstring text =
                        toWide(std::string(columns[static_cast<size_t>(c)].text(*device)));
                    const int width = textExtent(list, text);
                    if (width > most) {
                        most = width;
                        widest = text;
                    }
                }
            }
            const int forCell = widest.empty() ? 0 : textExtent(list, widest) + scale(12);
            ListView_SetColumnWidth(
                list, c, std::max({scale(widths96[static_cast<size_t>(c)]), forTitle, forCell}));
        }
    };
    fit(ScanTarvikDevicesListV, DEVICE_COLUMN_WIDTHS, columnKeys(deviceColumns(COLUMN_IN_WINDOW)),
        static_cast<int>(Flow->order().column()), deviceColumnOf("name"));
    fit(ScanNetworkBoardListV, ADAPTER_COLUMN_WIDTHS, columnKeys(adapterColumns(COLUMN_IN_WINDOW)),
        -1, -1);
    fitNameColumn();
}

void TFormVelmora::fitNameColumn() {
    // The Name column takes what the others leave of the list's width.
    const int name = deviceColumnOf("name");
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

void TFormVelmora::selectFlowRows() {
    const std::vector<const TRKCTarvikDevice*> selected = Flow->selectedDevices();
    const int count = ListView_GetItemCount(ScanTarvikDevicesListV);
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (!ListView_GetItem(ScanTarvikDevicesListV, &item)) continue;
        const auto* device = reinterpret_cast<const TRKCTarvikDevice*>(item.lParam);
        const bool chosen = device != nullptr &&
                            std::find(selected.begin(), selected.end(), device) != selected.end();
        ListView_SetItemState(ScanTarvikDevicesListV, i, chosen ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
}

void TFormVelmora::selectionToFlow() {
    if (drawingRows_) return;
    std::vector<const TRKCTarvikDevice*> selected;
    for (int i = ListView_GetNextItem(ScanTarvikDevicesListV, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(ScanTarvikDevicesListV, i, LVNI_SELECTED)) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (ListView_GetItem(ScanTarvikDevicesListV, &item) && item.lParam != 0)
            selected.push_back(reinterpret_cast<const TRKCTarvikDevice*>(item.lParam));
    }
    Flow->selectionChanged(selected);
}

std::string TFormVelmora::deviceTip(int row) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (row < 0 || !ListView_GetItem(ScanTarvikDevicesListV, &item) || item.lParam == 0) return {};
    const VelmoraRowMarks marks =
        Flow->rowMarks(*reinterpret_cast<const TRKCTarvikDevice*>(item.lParam));
    std::string tip;
    if (marks.mark == VelmoraRowMark::Vanished) tip = "last seen " + marks.lastSeen;
    if (marks.shared) tip += (tip.empty() ? "" : "\n") + marks.sharedText;
    return tip;
}
