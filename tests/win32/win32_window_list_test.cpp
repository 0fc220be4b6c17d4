// The Win32 window over the scripted network (Win32WindowTestFixture.h). The device list and
// everything within reach: a click on a header sorts and the order is kept, the Name column takes
// the width left, several rows selected and copied, shared addresses named in a row's tooltip;
// the menu bar's entries and shortcuts, the adapter pane's Back button.
#include "Win32WindowTestFixture.h"

namespace {

using namespace win32windowtest;

// Reads which arrow the header shows over column c. The format is masked down to the two sort
// bits, so the text's alignment does not count: 0 means no arrow, and a result equal to one flag
// also proves that the other is not set.
int sortMark(HWND list, int c) {
    HDITEMW item{};
    // The mask asks for the format alone. Without it fmt would stay 0 and a sorted column would
    // read as one without an arrow.
    item.mask = HDI_FORMAT;
    Header_GetItem(ListView_GetHeader(list), c, &item);
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

// The list's order as the registry holds it for the current user, for instance "ip descending". A
// value that is missing, not a string or too long for the buffer gives an empty string, so a
// comparison with the expected text fails plainly.
std::string keptOrder() {
    wchar_t kept[64] = {};
    // RegGetValueW counts in bytes, not characters: 64 wide characters are 128 bytes here. The
    // terminating null has to fit as well.
    DWORD bytes = sizeof kept;
    if (::RegGetValueW(HKEY_CURRENT_USER, TVelmoraWindow::SIZE_KEY, TVelmoraWindow::ORDER_VALUE,
                       RRF_RT_REG_SZ, nullptr, kept, &bytes) != ERROR_SUCCESS)
        return {};
    return wintext::toUtf8(kept);
}

class Win32ListTest : public Win32WindowTest {
  protected:
    // Clicks the middle of column c's header and waits until the flow's order names that column.
    // The wait looks at the column only, so it would be over at once for a second click on the
    // same header; a test that reverses the order has to wait for descending() instead.
    void clickHeader(int c) {
        HWND header = ListView_GetHeader(form_->ScanTarvikDevicesListV);
        RECT item{};
        Header_GetItemRect(header, c, &item);
        systemClick(header, {(item.left + item.right) / 2, (item.top + item.bottom) / 2});
        pumpUntil([this, c] { return form_->Flow->order().column() == static_cast<size_t>(c); });
        pumpAWhile();
    }
    // A point inside the row, in the list's client coordinates: 20 pixels from the row's left
    // edge, at half its height.
    POINT rowPoint(int row) const {
        RECT rect{};
        ListView_GetItemRect(form_->ScanTarvikDevicesListV, row, &rect, LVIR_BOUNDS);
        return {rect.left + 20, (rect.top + rect.bottom) / 2};
    }
    // Its MAC begins with A0, so it sorts last by MAC, while its address ending in .9 sorts first
    // by number. The two orders can thus be told apart.
    const FakeDevice valve{{0xA0, 0x00, 0x00, 0x00, 0x00, 0x01}, "192.168.1.9", "Valve"};
};

TEST_F(Win32ListTest, AHeaderClickSortsTheListAndTheOrderIsKeptForTheNextStart) {
    // The last numbers have one, two and three digits (9, 21, 100). Sorted as text they would come
    // out as 100, 21, 9, so the ascending check below passes only if addresses are compared as
    // numbers.
    devices_ = {{motor.mac, "192.168.1.100", "Motor-A"}, pump, valve};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    // Before a click the list stands in ascending order of its first column, the MAC.
    EXPECT_EQ(sortMark(list, 0), HDF_SORTUP);
    clickHeader(1);
    EXPECT_EQ(columnOf(list, 1),
              (std::vector<std::string>{"192.168.1.9", "192.168.1.21", "192.168.1.100"}));
    EXPECT_EQ(sortMark(list, 1), HDF_SORTUP);
    EXPECT_EQ(sortMark(list, 0), 0);
    // Sorting rearranges the devices already found; the one scan is that of the opening.
    EXPECT_EQ(scans_, 1);
    // Again: reversed (the header's click counts once the first has been taken).
    ::Sleep(::GetDoubleClickTime() + 50);
    // Kept to show that the second click changes the direction and leaves the column alone.
    const size_t column = form_->Flow->order().column();
    HWND header = ListView_GetHeader(list);
    RECT item{};
    Header_GetItemRect(header, 1, &item);
    // Clicked here and not through clickHeader, whose wait for column 1 is already true and would
    // not wait for the reversal.
    systemClick(header, {(item.left + item.right) / 2, (item.top + item.bottom) / 2});
    pumpUntil([this] { return form_->Flow->order().descending(); });
    EXPECT_EQ(form_->Flow->order().column(), column);
    EXPECT_EQ(columnOf(list, 1),
              (std::vector<std::string>{"192.168.1.100", "192.168.1.21", "192.168.1.9"}));
    EXPECT_EQ(sortMark(list, 1), HDF_SORTDOWN);
    // Read while the window is still open: the order is stored at the click, not at the close.
    EXPECT_EQ(keptOrder(), "ip descending");

    // After the second opening no header is clicked, so the descending order and its arrow can
    // only come from what was kept.
    close();
    open();
    EXPECT_EQ(columnOf(form_->ScanTarvikDevicesListV, 1),
              (std::vector<std::string>{"192.168.1.100", "192.168.1.21", "192.168.1.9"}));
    EXPECT_EQ(sortMark(form_->ScanTarvikDevicesListV, 1), HDF_SORTDOWN);
}

TEST_F(Win32ListTest, TheNameColumnTakesTheWidthLeft) {
    devices_ = {motor};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    // Measures the seven columns afresh at each call, so the widths before and after the resize
    // can be compared.
    auto widths = [list] {
        std::vector<int> w;
        for (int c = 0; c < 7; ++c) w.push_back(ListView_GetColumnWidth(list, c));
        return w;
    };
    RECT inside{};
    ::GetClientRect(list, &inside);
    const std::vector<int> first = widths();
    int sum = 0;
    for (int w : first) sum += w;
    // A client rectangle starts at 0, so its right edge is the width. An equal sum means that the
    // columns leave no gap and need no horizontal scrolling.
    EXPECT_EQ(sum, inside.right);

    RECT outer{};
    ::GetWindowRect(form_->Handle, &outer);
    ::SetWindowPos(form_->Handle, nullptr, 0, 0, outer.right - outer.left + 200,
                   outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
    pumpAWhile();
    const std::vector<int> wider = widths();
    // Column 5 is Name. It alone takes the 200 pixels the window gained; the other six must keep
    // their widths to the pixel. The column's number is printed on a failure.
    for (int c = 0; c < 7; ++c) EXPECT_EQ(wider[c], first[c] + (c == 5 ? 200 : 0)) << c;
}

TEST_F(Win32ListTest, CtrlClicksAndCtrlATakeSeveralRowsAndCtrlCCopiesThemInTheirOrder) {
    // By MAC the rows are pump, motor, valve; by address they are valve (.9), pump (.21), motor
    // (.30). The copies below can thus show that they follow the order on screen.
    devices_ = {{motor.mac, "192.168.1.30", "Motor-A"}, pump, valve};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    const std::string header = "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\r\n";
    const std::string pumpLine = "00-0A-0B-0C-0D-0E\t192.168.1.21\t5.2\t2.3\t1.0\tPump\teth0\r\n";
    const std::string motorLine =
        "00-11-22-33-44-55\t192.168.1.30\t5.2\t2.3\t1.0\tMotor-A\teth0\r\n";
    const std::string valveLine = "A0-00-00-00-00-01\t192.168.1.9\t5.2\t2.3\t1.0\tValve\teth0\r\n";

    // Taken before rows are chosen; the same count afterwards shows that selecting several rows
    // does not read the adapters again.
    const int reads = steps(netfake::Step::Adapters);  // the scan's own
    // The valve in row 2 is taken first and the pump in row 0 added with Ctrl, leaving out the
    // motor between them. The copy still puts the pump first: it goes by rows, not by the order of
    // the clicks.
    selectRow(list, 2);
    pumpAWhile();
    systemClick(list, rowPoint(0), true);
    pumpUntil([list] { return ListView_GetSelectedCount(list) == 2; });
    pumpAWhile();
    EXPECT_TRUE(::IsWindowVisible(form_->ScanDeviceGB));
    EXPECT_EQ(ListView_GetSelectedCount(list), 2u);
    EXPECT_EQ(steps(netfake::Step::Adapters), reads);
    key(list, 'C');  // (Ctrl is not down: nothing)
    ::SetFocus(list);
    systemKeys({VK_CONTROL, 'C'});
    // The wait's result is not checked. The comparison after it repeats the condition, so a
    // timeout ends in a failure that shows the text actually on the clipboard.
    pumpUntil([&] { return clipboardText() == header + pumpLine + valveLine; });
    EXPECT_EQ(clipboardText(), header + pumpLine + valveLine);

    systemKeys({VK_CONTROL, 'A'});
    pumpUntil([list] { return ListView_GetSelectedCount(list) == 3; });
    EXPECT_EQ(ListView_GetSelectedCount(list), 3u);
    systemKeys({VK_CONTROL, 'C'});
    pumpUntil([&] { return clipboardText() == header + pumpLine + motorLine + valveLine; });
    EXPECT_EQ(clipboardText(), header + pumpLine + motorLine + valveLine);

    // In the order shown.
    form_->Flow->ScanTarvikDevicesListVColumnClick(1);
    pumpAWhile();
    // The selection has to outlast the sort, or the next Ctrl+C would copy fewer rows.
    EXPECT_EQ(ListView_GetSelectedCount(list), 3u);
    ::SetFocus(list);
    systemKeys({VK_CONTROL, 'C'});
    pumpUntil([&] { return clipboardText() == header + valveLine + pumpLine + motorLine; });
    EXPECT_EQ(clipboardText(), header + valveLine + pumpLine + motorLine);
}

TEST_F(Win32ListTest, RowsOfDevicesAtOneAddressNameEachOtherInTheirTooltips) {
    devices_ = {motor, {pump.mac, motor.address, "Pump"}, valve};
    open();
    EXPECT_EQ(statusText(form_->StatusBar1, 0),
              "2 devices answer at 192.168.1.20; 3 devices on 1 network");
    HWND list = form_->ScanTarvikDevicesListV;
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(list) & LVS_EX_INFOTIP);
    // Asks for a row's tooltip by sending the window the notification the list would send, so no
    // mouse has to hover. The window writes its answer into text, which starts empty: a row
    // without a tip gives "".
    auto tip = [&](int row) {
        wchar_t text[256] = {};
        NMLVGETINFOTIPW info{};
        info.hdr.hwndFrom = list;
        info.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(list));
        info.hdr.code = LVN_GETINFOTIPW;
        // The window writes straight into this local buffer. That works because SendMessageW
        // returns only after the notification has been handled.
        info.pszText = text;
        info.cchTextMax = 256;
        info.iItem = row;
        ::SendMessageW(form_->Handle, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
        return wintext::toUtf8(text);
    };
    // Pump, Motor-A, Valve by MAC.
    EXPECT_EQ(tip(0), "Motor-A (00-11-22-33-44-55) answers at 192.168.1.20 too");
    EXPECT_EQ(tip(1), "Pump (00-0A-0B-0C-0D-0E) answers at 192.168.1.20 too");
    // The valve shares its address with no other device, so there is nothing to name.
    EXPECT_EQ(tip(2), "");
}

TEST_F(Win32ListTest, TheMenuBarHoldsFileViewAndHelpAndItsShortcutsAct) {
    devices_ = {motor, pump};
    open();
    HMENU bar = ::GetMenu(form_->Handle);
    ASSERT_EQ(bar, form_->MainMenuBar);
    // Lists a menu's entries by position, since separators and submenus have no command id to go
    // by. A separator is shown as "|", so its place is compared too.
    auto texts = [](HMENU menu) {
        std::vector<std::string> out;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            wchar_t title[96] = {};
            ::GetMenuStringW(menu, static_cast<UINT>(i), title, 96, MF_BYPOSITION);
            const UINT state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            out.push_back((state & MF_SEPARATOR) != 0 ? "|" : wintext::toUtf8(title));
        }
        return out;
    };
    EXPECT_EQ(texts(bar), (std::vector<std::string>{"&File", "&View", "&Help"}));
    EXPECT_EQ(
        texts(::GetSubMenu(bar, 0)),
        (std::vector<std::string>{"&Apply address plan\u2026\tCtrl+O", "&Export CSV\u2026\tCtrl+E",
                                  "&Save site report\u2026", "&Changes\u2026", "|", "E&xit"}));
    EXPECT_EQ(texts(::GetSubMenu(bar, 1)),
              (std::vector<std::string>{"&Refresh every 5 s", "&Scan\tF5"}));
    EXPECT_EQ(texts(::GetSubMenu(bar, 2)),
              (std::vector<std::string>{"Open the &journal folder", "&About Velmora"}));
    // The client area keeps the form's size; the window grows by the menu bar.
    RECT client{};
    ::GetClientRect(form_->Handle, &client);
    EXPECT_EQ(client.right, 600);
    EXPECT_EQ(client.bottom, 220);

    ::SetFocus(form_->ScanTarvikDevicesListV);
    systemKeys({VK_F5});
    // One scan came with the opening, the second from F5. Waiting for the flow to be idle keeps
    // the next shortcut from meeting a scan under way.
    ASSERT_TRUE(pumpUntil([this] { return scans_ == 2 && !form_->Flow->isBusy(); }));

    const std::filesystem::path typed = journalFolder_.path() / "site";
    // Answers in place of the file dialog. The name has no ending, and the file waited for below
    // is site.csv, so the export has to add it.
    form_->AskExportFile = [&] { return typed.wstring(); };
    systemKeys({VK_CONTROL, 'E'});
    ASSERT_TRUE(
        pumpUntil([&] { return std::filesystem::exists(journalFolder_.path() / "site.csv"); }));

    systemKeys({VK_CONTROL, 'O'});
    ASSERT_TRUE(pumpUntil([this] { return form_->PlanDialog != nullptr; }));
    // The plan dialog is window-modal and has to be gone before the commands below are tried on
    // the window.
    form_->PlanDialog->CloseBClick();
    pumpUntil([this] { return form_->PlanDialog == nullptr; });

    // The menu's entries by command.
    std::wstring opened;
    form_->OpenFolder = [&](const std::wstring& folder) { opened = folder; };
    form_->runCommand(VelmoraCommand::JournalFolder);
    EXPECT_EQ(wintext::toUtf8(opened), journalFolder_.text());
    form_->runCommand(VelmoraCommand::Refresh);
    EXPECT_TRUE(form_->Flow->refreshOn());
    ::SendMessageW(form_->Handle, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(::GetSubMenu(bar, 1)),
                   1);
    // The check mark is looked up after WM_INITMENUPOPUP was sent by hand, as the system does when
    // a menu drops down. By command, the search starting at the bar reaches into its submenus.
    EXPECT_TRUE(::GetMenuState(bar, TVelmoraWindow::menuId(VelmoraCommand::Refresh), MF_BYCOMMAND) &
                MF_CHECKED);
    form_->runCommand(VelmoraCommand::Refresh);
    {
        // Set up before the command runs, because a message box holds the call until it is
        // answered.
        BoxAnswer about(L"About Velmora", VK_RETURN);
        form_->runCommand(VelmoraCommand::About);
        EXPECT_TRUE(about.seen);
    }
    form_->runCommand(VelmoraCommand::Exit);
    EXPECT_TRUE(pumpUntil([this] { return form_->Handle == nullptr; }));
}

TEST_F(Win32ListTest, TheAdapterPanesBackButtonReturnsToTheScanPaneAndScans) {
    devices_ = {pump, motor};
    // With two adapters in reach, picking a device leads to the adapter pane first.
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.0.0.1"})};
    open();
    ASSERT_TRUE(pick(1, form_->ScanNetBoardGB));
    ASSERT_TRUE(::IsWindowVisible(form_->NetBoardBackB));
    EXPECT_EQ(text(form_->NetBoardBackB), "Back");
    const RECT place = placeOf(form_->NetBoardBackB);
    EXPECT_EQ(place.left, 495);
    EXPECT_EQ(place.top, 12);
    // Tab from the Back button reaches the list, in the order of reading.
    ::SetFocus(form_->NetBoardBackB);
    systemKeys({VK_TAB});
    pumpUntil([this] { return ::GetFocus() == form_->ScanNetworkBoardListV; });
    EXPECT_EQ(::GetFocus(), form_->ScanNetworkBoardListV);

    systemClick(form_->NetBoardBackB, {20, 10});
    ASSERT_TRUE(scanPaneBack());
    // One scan from the opening and one from Back.
    EXPECT_EQ(scans_, 2);
    // The row picked before, the motor's by MAC, is still selected after the new scan.
    EXPECT_EQ(selectedRow(form_->ScanTarvikDevicesListV), 1);
}

}  // namespace
