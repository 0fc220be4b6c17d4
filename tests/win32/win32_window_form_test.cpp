// The Win32 window over the scripted network (Win32WindowTestFixture.h). The form: its places,
// captions and columns, its size, the journal's box from the work and closing during work.
#include "Win32WindowTestFixture.h"

namespace {

using namespace win32windowtest;

TEST_F(Win32WindowTest, TheFormHasItsPlacesCaptionsAndColumns) {
    devices_ = {motor};
    open();
    TVelmoraWindow& f = *form_;
    RECT client{};
    ::GetClientRect(f.Handle, &client);
    EXPECT_EQ(client.right, 600);
    EXPECT_EQ(client.bottom, 220);
    EXPECT_EQ(text(f.Handle), "Velmora");

    const struct {
        HWND window;
        RECT place;
        const char* text;
        bool asWideAsItsText = false;  // a label: wider than here where its text needs it
    } controls[] = {
        {f.ScanDeviceGB, {8, 8, 580, 161}, "Scan Tarvik device"},
        {f.ScanNetBoardGB, {8, 8, 580, 161}, "Network board on your PC"},
        {f.VelmoraDeviceGB, {8, 8, 580, 161}, "Change device IP address"},
        {f.Label2,
         {10, 24, 480, 16},
         "Select the Tarvik device you want to change the IP Address:",
         true},
        {f.BScan, {495, 12, 75, 25}, "Scan"},
        {f.ScanTarvikDevicesListV, {10, 42, 560, 113}, ""},
        {f.Label1,
         {10, 24, 480, 16},
         "Select the network board connected to the desired network:",
         true},
        {f.ScanNetworkBoardListV, {10, 42, 560, 113}, ""},
        {f.Label9, {8, 40, 116, 16}, "Device IP address:", true},
        {f.IPAdd0_Edit, {128, 32, 33, 21}, "255"},
        {f.IPAdd1_Edit, {168, 32, 33, 21}, "255"},
        {f.IPAdd2_Edit, {208, 32, 33, 21}, "255"},
        {f.IPAdd3_Edit, {248, 32, 33, 21}, "255"},
        {f.Label8, {8, 80, 116, 16}, "Device MAC address:", true},
        {f.MACAddress_Label, {128, 80, 160, 16}, "---"},
        {f.Mask_Label, {8, 60, 116, 16}, "Subnet mask:", true},
        {f.DeviceText_Label, {8, 98, 262, 16}, ""},
        {f.MaskNote_Label, {8, 116, 262, 40}, ""},
        {f.Label3, {297, 28, 100, 16}, "Warning !", true},
        {f.Label4,
         {298, 47, 257, 44},
         "IP Address will be changed only if there is no active TCP/IP connection. "},
        {f.BackB, {275, 112, 145, 41}, "Back"},
        {f.VelmoraDeviceB, {427, 112, 145, 41}, "Change IP address device"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.text);
        const RECT place = placeOf(c.window);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        if (c.asWideAsItsText) {
            EXPECT_GE(place.right, c.place.right);
        } else {
            EXPECT_EQ(place.right, c.place.right);
        }
        EXPECT_EQ(place.bottom, c.place.bottom);
        EXPECT_EQ(text(c.window), c.text);
    }
    EXPECT_TRUE(::IsWindowVisible(f.ScanDeviceGB));
    EXPECT_FALSE(::IsWindowVisible(f.ScanNetBoardGB));
    EXPECT_FALSE(::IsWindowVisible(f.VelmoraDeviceGB));

    // The least widths (wider where a title or a MAC or an address needs it); -1: the
    // column that takes the width left.
    const struct {
        HWND list;
        std::vector<std::string> titles;
        std::vector<int> widths;
        bool severalRows;  // and a click on a header sorts
    } lists[] = {
        {f.ScanTarvikDevicesListV,
         {"MAC Address", "IP Address", "Type", "Ver FW", "Ver HW", "Name", "Network"},
         {120, 100, 40, 50, 50, -1, 0},  // Network: its title and the networks listed
         true},
        {f.ScanNetworkBoardListV,
         {"Name", "IP Address", "MAC Address", "Description"},
         {120, 100, 120, 220},
         false},
    };
    for (const auto& l : lists) {
        HWND header = ListView_GetHeader(l.list);
        ASSERT_EQ(Header_GetItemCount(header), static_cast<int>(l.titles.size()));
        for (size_t c = 0; c < l.titles.size(); ++c) {
            wchar_t title[64] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = title;
            item.cchTextMax = 64;
            Header_GetItem(header, static_cast<int>(c), &item);
            EXPECT_EQ(wintext::toUtf8(title), l.titles[c]);
            if (c < l.widths.size() && l.widths[c] >= 0) {
                EXPECT_GE(ListView_GetColumnWidth(l.list, static_cast<int>(c)), l.widths[c]);
            }
        }
        const DWORD extended = ListView_GetExtendedListViewStyle(l.list);
        EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
        const LONG style = ::GetWindowLongW(l.list, GWL_STYLE);
        EXPECT_EQ((style & LVS_SINGLESEL) == 0, l.severalRows);
        EXPECT_EQ((style & LVS_NOSORTHEADER) == 0, l.severalRows);
    }
    EXPECT_EQ(statusText(f.StatusBar1, 0), "1 device on 1 network");
    EXPECT_EQ(statusText(f.StatusBar1, 1), "v1.2 15/02/2012");
    const RECT mask = placeOf(f.Mask_Combo);
    EXPECT_EQ(mask.left, 128);
    EXPECT_EQ(mask.top, 56);
    EXPECT_EQ(mask.right, 165);
}

// The window is resizable: its first size is the least, the lists grow with it, the
// buttons keep to their corners, and the size is kept for the next start.
TEST_F(Win32WindowTest, TheWindowGrowsFromItsFirstSizeAndKeepsItsSize) {
    devices_ = {motor};
    open();
    TVelmoraWindow& f = *form_;
    EXPECT_TRUE(::GetWindowLongW(f.Handle, GWL_STYLE) & WS_THICKFRAME);
    RECT outer{};
    ::GetWindowRect(f.Handle, &outer);
    MINMAXINFO limits{};
    ::SendMessageW(f.Handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, outer.right - outer.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, outer.bottom - outer.top);

    ::SetWindowPos(f.Handle, nullptr, 0, 0, outer.right - outer.left + 100,
                   outer.bottom - outer.top + 60, SWP_NOMOVE | SWP_NOZORDER);
    pumpAWhile();
    RECT client{};
    ::GetClientRect(f.Handle, &client);
    ASSERT_EQ(client.right, 700);
    ASSERT_EQ(client.bottom, 280);
    const struct {
        HWND window;
        RECT place;
        const char* name;
    } places[] = {
        {f.ScanDeviceGB, {8, 8, 680, 221}, "scan pane"},
        {f.ScanNetBoardGB, {8, 8, 680, 221}, "adapter pane"},
        {f.VelmoraDeviceGB, {8, 8, 680, 221}, "change pane"},
        {f.ScanTarvikDevicesListV, {10, 42, 660, 173}, "device list"},
        {f.ScanNetworkBoardListV, {10, 42, 660, 173}, "adapter list"},
        {f.BScan, {595, 12, 75, 25}, "Scan"},
        {f.BackB, {375, 172, 145, 41}, "Back"},
        {f.VelmoraDeviceB, {527, 172, 145, 41}, "change button"},
        {f.IPAdd3_Edit, {248, 32, 33, 21}, "last address box"},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        const RECT place = placeOf(p.window);
        EXPECT_EQ(place.left, p.place.left);
        EXPECT_EQ(place.top, p.place.top);
        EXPECT_EQ(place.right, p.place.right);
        EXPECT_EQ(place.bottom, p.place.bottom);
    }

    // Kept for the next start.
    close();
    open();
    ::GetClientRect(form_->Handle, &client);
    EXPECT_EQ(client.right, 700);
    EXPECT_EQ(client.bottom, 280);
    EXPECT_EQ(placeOf(form_->ScanTarvikDevicesListV).right, 660);
}

TEST_F(Win32WindowTest, AJournalBoxFromTheWorkShowsOnTheWindowsThread) {
    TVelmoraWindow::installJournalBox();
    netfake::script().responder = [](const netfake::SentDatagram&) {
        const uint8_t unknownVariable[] = {0x7E};
        netfake::FakeExchange exchange;
        exchange.datagrams.push_back(
            {buildFrame(FRAME_IP_PACKET, 0, unknownVariable, sizeof unknownVariable)});
        return exchange;
    };
    std::optional<BoxAnswer> answer;
    answer.emplace(nullptr, VK_RETURN);
    open();
    EXPECT_TRUE(answer->seen.load());
    EXPECT_EQ(answer->ownerThread.load(), ::GetCurrentThreadId());
    answer.reset();
    EXPECT_TRUE(::IsWindowEnabled(form_->BScan));
    EXPECT_EQ(ListView_GetItemCount(form_->ScanTarvikDevicesListV), 0);
}

TEST_F(Win32WindowTest, ClosingDuringWorkClosesOnceTheWorkHasReturned) {
    devices_ = {motor};
    open();
    bool visibleDuringWork = false;
    duringWork_ = [&] {
        ::PostMessageW(form_->Handle, WM_CLOSE, 0, 0);
        ::Sleep(100);  // the window's thread has had the close by now
        visibleDuringWork = ::IsWindowVisible(form_->Handle) != 0;
    };
    form_->Flow->BScanClick();
    ASSERT_TRUE(pumpUntil([this] { return form_->Handle == nullptr; }));
    EXPECT_TRUE(visibleDuringWork);
    EXPECT_EQ(scans_, 2);
}

}  // namespace
