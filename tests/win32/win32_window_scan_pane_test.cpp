// The Win32 window over the scripted network (Win32WindowTestFixture.h). The scan pane: the first
// scan, the device list, type-ahead, clicks in it and no input acting during work.
#include "Win32WindowTestFixture.h"

namespace {

using namespace win32windowtest;

// After Back or a change the list keeps its scroll position and selects the device
// acted on.
TEST_F(Win32WindowTest, AfterBackOrAChangeTheListKeepsItsPlaceAndSelectsTheDevice) {
    const struct {
        const char* name;
        bool change;
    } cases[] = {{"Back", false}, {"a change", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices_.clear();
        for (uint8_t i = 0; i < 40; ++i)
            devices_.push_back({{0x00, 0x11, 0x22, 0x33, 0x44, i},
                                "192.168.1." + std::to_string(100 + i),
                                "Device" + std::to_string(i)});
        open();
        HWND list = form_->ScanTarvikDevicesListV;
        ASSERT_EQ(ListView_GetItemCount(list), 40);
        ListView_EnsureVisible(list, 30, FALSE);
        const int top = ListView_GetTopIndex(list);
        ASSERT_GT(top, 0);
        ASSERT_TRUE(pick(28, form_->VelmoraDeviceGB));
        const std::string mac = cell(list, 28, 0);
        if (c.change) {
            ::SetWindowTextW(form_->IPAdd3_Edit, L"250");
            key(form_->IPAdd3_Edit, VK_RETURN);
        } else {
            ::SetFocus(form_->BackB);
            key(form_->BackB, VK_RETURN);
        }
        ASSERT_TRUE(scanPaneBack());
        EXPECT_EQ(changes_.size(), c.change ? 1u : 0u);
        EXPECT_EQ(ListView_GetTopIndex(list), top);
        ASSERT_EQ(selectedRow(list), 28);
        EXPECT_EQ(cell(list, 28, 0), mac);
        close();
        changes_.clear();
    }
}

// Type-ahead in the device list finds a device by its MAC (as people write it) or its
// name; keys that come far apart begin a new text.
TEST_F(Win32WindowTest, TypeAheadFindsADeviceByMacOrName) {
    const FakeDevice valve{{0x00, 0x50, 0xC2, 0x8E, 0x16, 0x3B}, "192.168.1.22", "Valve"};
    devices_ = {motor, pump, valve};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    // Rows: Pump (00-0A-...), Motor-A (00-11-...), Valve (00-50-...).
    const struct {
        const char* typed;
        int row;  // -1: the selection stays (no device begins so)
    } cases[] = {
        {"mo", 1},     {"PU", 0},       {"va", 2},     {"00-11", 1},
        {"0050c2", 2}, {"00:0a:0b", 0}, {"motorx", 1}, {"zz", -1},
    };
    DWORD time = 100000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        selectRow(list, 2);
        time += 5000;  // a new text
        for (const char* k = c.typed; *k != '\0'; ++k) {
            MSG message{list, WM_CHAR, static_cast<WPARAM>(*k), 0, time++, {}};
            form_->dispatch(message);
        }
        EXPECT_EQ(selectedRow(list), c.row < 0 ? 2 : c.row);
    }
    // Typed slowly, each key begins anew.
    for (const char k : {'m', 'p'}) {
        time += 5000;
        MSG message{list, WM_CHAR, static_cast<WPARAM>(k), 0, time, {}};
        form_->dispatch(message);
    }
    EXPECT_EQ(selectedRow(list), 0);
}

TEST_F(Win32WindowTest, TheFirstScanListsTheDevicesInOrderWithTheirRecords) {
    devices_ = {motor, pump};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    EXPECT_EQ(scans_, 1);
    ASSERT_EQ(ListView_GetItemCount(list), 2);
    const std::vector<std::string> first = {
        "00-0A-0B-0C-0D-0E", "192.168.1.21", "5.2", "2.3", "1.0", "Pump"};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(cell(list, 0, c), first[static_cast<size_t>(c)]);
    EXPECT_EQ(cell(list, 1, 0), "00-11-22-33-44-55");
    EXPECT_TRUE(::IsWindowEnabled(list));
    EXPECT_TRUE(::IsWindowEnabled(form_->BScan));
    EXPECT_EQ(::GetFocus(), list);
}

TEST_F(Win32WindowTest, DuringWorkTheControlsAreGreyedAndNoInputActsAfterwards) {
    devices_ = {motor};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    selectRow(list, 0);
    std::optional<bool> listEnabled;
    std::optional<int> rowsDuring;
    std::string captionDuring;
    duringWork_ = [&] {
        listEnabled = ::IsWindowEnabled(list) != 0;
        rowsDuring = ListView_GetItemCount(list);
        captionDuring = cell(list, 0, 0);
        // Enter on the device row, typed while the scan runs.
        key(list, VK_RETURN);
        ::PostMessageW(form_->BScan, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        ::PostMessageW(form_->BScan, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    };
    form_->Flow->BScanClick();
    pumpAWhile();

    EXPECT_EQ(listEnabled, false);
    EXPECT_EQ(rowsDuring, 1);
    EXPECT_EQ(captionDuring, "Processing...");
    EXPECT_FALSE(::IsWindowVisible(form_->ScanNetBoardGB));
    EXPECT_FALSE(::IsWindowVisible(form_->VelmoraDeviceGB));
    EXPECT_EQ(scans_, 2);
    EXPECT_TRUE(::IsWindowVisible(form_->ScanDeviceGB));
    EXPECT_TRUE(::IsWindowEnabled(list));
}

// A list's click is a press and a release in it: on a row it acts, on empty space it
// reads the adapters and leaves no row selected.
TEST_F(Win32WindowTest, AClickInTheDeviceListActsOnTheRowUnderIt) {
    devices_ = {motor, pump};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    auto click = [&](POINT at) {
        ::PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        ::PostMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    };
    RECT client{};
    ::GetClientRect(list, &client);
    selectRow(list, 0);
    const int reads = steps(netfake::Step::Adapters);  // the scan's own
    click({5, client.bottom - 3});                     // below the rows
    ASSERT_TRUE(pumpUntil([&] { return steps(netfake::Step::Adapters) == reads + 1; }));
    pumpAWhile();
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), -1);
    EXPECT_TRUE(::IsWindowVisible(form_->ScanDeviceGB));

    RECT row{};
    ListView_GetItemRect(list, 1, &row, LVIR_BOUNDS);
    click({row.left + 20, (row.top + row.bottom) / 2});
    ASSERT_TRUE(pumpUntil([this] { return ::IsWindowVisible(form_->VelmoraDeviceGB) != 0; }));
    EXPECT_EQ(text(form_->MACAddress_Label), "00-11-22-33-44-55");
    EXPECT_EQ(steps(netfake::Step::Adapters), reads + 2);
}

}  // namespace
