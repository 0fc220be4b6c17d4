// The Win32 window over the scripted network (Win32WindowTestFixture.h). Nothing cut: every text
// fits its control in the control's font (GetTextExtentPoint32W, DrawTextW), and the Scan button
// sits inside its pane's frame. Run at 96 dpi, and again at 144 (Wine's LogPixels,
// win32_window_tests_144dpi).
#include "Win32WindowTestFixture.h"

namespace {

using namespace win32windowtest;

// The DPI the run asks for (VELMORA_WINE_DPI), 96 without.
UINT askedDpi() {
    wchar_t value[16] = {};
    if (::GetEnvironmentVariableW(L"VELMORA_WINE_DPI", value, 16) == 0) return 96;
    return static_cast<UINT>(std::wcstoul(value, nullptr, 10));
}

SIZE extentIn(HWND window, const std::string& utf8) {
    const std::wstring wide = wintext::toWide(utf8);
    SIZE size{};
    HDC dc = ::GetDC(window);
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    const HGDIOBJ before = ::SelectObject(dc, font);
    ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    ::SelectObject(dc, before);
    ::ReleaseDC(window, dc);
    return size;
}

RECT clientOf(HWND window) {
    RECT rect{};
    ::GetClientRect(window, &rect);
    return rect;
}

TEST_F(Win32WindowTest, NoTextIsWiderThanItsControl) {
    devices_ = {{{0x00, 0x50, 0xC2, 0x8E, 0x16, 0x30}, "198.118.100.200", "Conveyor-North"}};
    netfake::script().adapters = {netfake::adapter("enp3s0", {"198.118.100.1/18"})};
    open();
    TVelmoraWindow& f = *form_;
    const UINT dpi = askedDpi();
    RECT client = clientOf(f.Handle);
    EXPECT_EQ(client.right, ::MulDiv(600, static_cast<int>(dpi), 96));
    EXPECT_EQ(client.bottom, ::MulDiv(220, static_cast<int>(dpi), 96));
    auto scaled = [dpi](int value) { return ::MulDiv(value, static_cast<int>(dpi), 96); };
    const int edge = ::GetSystemMetrics(SM_CXEDGE);

    // The device list: each title with its margins (and the sort mark where sorted), each
    // cell with its own.
    for (HWND list : {f.ScanTarvikDevicesListV, f.ScanNetworkBoardListV}) {
        HWND header = ListView_GetHeader(list);
        for (int c = 0; c < Header_GetItemCount(header); ++c) {
            wchar_t title[64] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT | HDI_FORMAT;
            item.pszText = title;
            item.cchTextMax = 64;
            Header_GetItem(header, c, &item);
            const std::string name = wintext::toUtf8(title);
            SCOPED_TRACE(name);
            const bool sorted = (item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) != 0;
            const int needed = extentIn(header, name).cx + 2 * 3 * edge + (sorted ? scaled(14) : 0);
            EXPECT_LE(needed, ListView_GetColumnWidth(list, c));
        }
    }
    // (Not the name's: that column takes what the others leave.)
    HWND devices = f.ScanTarvikDevicesListV;
    for (int c : {0, 1, 2, 3, 4, 6}) {
        const std::string text = cell(devices, 0, c);
        EXPECT_LE(extentIn(devices, text).cx + scaled(12), ListView_GetColumnWidth(devices, c))
            << text;
    }

    ASSERT_TRUE(pick(0, f.VelmoraDeviceGB));
    // Labels: on one line within the label, or wrapped within its height.
    for (HWND label :
         {f.Label1, f.Label2, f.Label3, f.Label8, f.Label9, f.Mask_Label, f.MACAddress_Label}) {
        const std::string shown = text(label);
        SCOPED_TRACE(shown);
        const SIZE size = extentIn(label, shown);
        const RECT room = clientOf(label);
        EXPECT_LE(size.cx, room.right);
        EXPECT_LE(size.cy, room.bottom);
    }
    // Each label ends before what stands on its right.
    const std::pair<HWND, HWND> besides[] = {{f.Label9, f.IPAdd0_Edit},
                                             {f.Mask_Label, f.Mask_Combo},
                                             {f.Label8, f.MACAddress_Label},
                                             {f.Label2, f.BScan},
                                             {f.Label1, f.NetBoardBackB}};
    for (const auto& [label, next] : besides) {
        const RECT a = placeOf(label);
        const RECT b = placeOf(next);
        EXPECT_LE(a.left + a.right, b.left) << text(label);
    }
    {
        const std::wstring wide = wintext::toWide(text(f.Label4));
        RECT room = clientOf(f.Label4);
        const LONG height = room.bottom;
        HDC dc = ::GetDC(f.Label4);
        const HGDIOBJ before =
            ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(f.Label4, WM_GETFONT, 0, 0)));
        ::DrawTextW(dc, wide.c_str(), -1, &room, DT_CALCRECT | DT_WORDBREAK);
        ::SelectObject(dc, before);
        ::ReleaseDC(f.Label4, dc);
        EXPECT_LE(room.bottom, height);
    }
    // Buttons: the text within the button's edges, on two lines where the button takes
    // them.
    for (HWND button : {f.BScan, f.BackB, f.VelmoraDeviceB, f.NetBoardBackB}) {
        const std::string shown = text(button);
        SCOPED_TRACE(shown);
        const RECT outer = clientOf(button);
        RECT room{0, 0, outer.right - 2 * 2 * edge, outer.bottom - 2 * 2 * edge};
        const LONG width = room.right;
        const LONG height = room.bottom;
        const bool lines = (::GetWindowLongW(button, GWL_STYLE) & BS_MULTILINE) != 0;
        const std::wstring wide = wintext::toWide(shown);
        HDC dc = ::GetDC(button);
        const HGDIOBJ before =
            ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0)));
        ::DrawTextW(dc, wide.c_str(), -1, &room,
                    DT_CALCRECT | (lines ? DT_WORDBREAK : DT_SINGLELINE));
        ::SelectObject(dc, before);
        ::ReleaseDC(button, dc);
        EXPECT_LE(room.right, width);
        EXPECT_LE(room.bottom, height);
    }
    // The panes' captions, the address boxes, the mask's choices, the version panel.
    for (HWND pane : {f.ScanDeviceGB, f.ScanNetBoardGB, f.VelmoraDeviceGB})
        EXPECT_LE(extentIn(pane, text(pane)).cx + scaled(16), clientOf(pane).right) << text(pane);
    for (HWND box : {f.IPAdd0_Edit, f.IPAdd1_Edit, f.IPAdd2_Edit})
        EXPECT_LE(extentIn(box, text(box)).cx + 2 * edge + scaled(4), clientOf(box).right);
    const LRESULT choices = ::SendMessageW(f.Mask_Combo, CB_GETCOUNT, 0, 0);
    ASSERT_GE(choices, 1);
    for (LRESULT i = 0; i < choices; ++i) {
        wchar_t choice[64] = {};
        ::SendMessageW(f.Mask_Combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(choice));
        const std::string shown = wintext::toUtf8(choice);
        RECT combo{};
        ::GetWindowRect(f.Mask_Combo, &combo);
        EXPECT_LE(extentIn(f.Mask_Combo, shown).cx + ::GetSystemMetrics(SM_CXVSCROLL) + scaled(8),
                  combo.right - combo.left)
            << shown;
    }
    RECT panel{};
    ::SendMessageW(f.StatusBar1, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&panel));
    EXPECT_LE(extentIn(f.StatusBar1, statusText(f.StatusBar1, 1)).cx, panel.right - panel.left);
}

TEST_F(Win32WindowTest, TheScanButtonSitsInsideItsPanesFrame) {
    devices_ = {motor};
    open();
    TVelmoraWindow& f = *form_;
    // The frame's top edge runs through the middle of the caption's line.
    const SIZE caption = extentIn(f.ScanDeviceGB, text(f.ScanDeviceGB));
    const RECT pane = clientOf(f.ScanDeviceGB);
    const RECT scan = placeOf(f.BScan);
    EXPECT_GT(scan.top, caption.cy / 2);
    EXPECT_LT(scan.left + scan.right, pane.right - 1);
    EXPECT_LT(scan.top + scan.bottom, pane.bottom - 1);
}

}  // namespace
