// The Win32 window over the scripted network (Win32WindowTestFixture.h). The change pane: Enter and
// Escape, the mask choice and the in-use question's default answer.
#include "Win32WindowTestFixture.h"

namespace {

using namespace win32windowtest;

// Escape in the adapter pane or the change pane: the scan pane as it was, no new scan,
// the device picked selected; in the scan pane it does nothing. The adapter pane's
// status line and the change pane name the device picked.
TEST_F(Win32WindowTest, EscapeLeadsBackToTheScanPaneWithTheDevicePickedSelected) {
    const struct {
        const char* name;
        std::vector<std::string> adapters;  // eth0's addresses, then eth1's (if any)
        bool adapterPane;
    } cases[] = {
        {"from the adapter pane", {"192.168.1.10", "10.9.9.9"}, true},
        {"from the change pane", {"192.168.1.10"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices_ = {motor, pump};
        netfake::script().adapters = {netfake::adapter("eth0", {c.adapters[0]})};
        if (c.adapters.size() > 1)
            netfake::script().adapters.push_back(netfake::adapter("eth1", {c.adapters[1]}));
        open();
        HWND list = form_->ScanTarvikDevicesListV;
        key(list, VK_ESCAPE);  // the scan pane: nothing
        pumpAWhile();
        EXPECT_EQ(scans_, 1);
        EXPECT_TRUE(::IsWindowVisible(form_->ScanDeviceGB));

        const std::string scanStatus = statusText(form_->StatusBar1, 0);
        HWND pane = c.adapterPane ? form_->ScanNetBoardGB : form_->VelmoraDeviceGB;
        ASSERT_TRUE(pick(1, pane));  // Motor-A, below Pump
        if (c.adapterPane) {
            EXPECT_NE(statusText(form_->StatusBar1, 0).find("Motor-A"), std::string::npos);
        } else {
            EXPECT_EQ(text(form_->DeviceText_Label), form_->Flow->deviceText());
            EXPECT_NE(text(form_->DeviceText_Label).find("Motor-A"), std::string::npos);
            EXPECT_NE(text(form_->DeviceText_Label).find("192.168.1.20"), std::string::npos);
        }
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        key(::GetFocus(), VK_ESCAPE);
        ASSERT_TRUE(scanPaneBack());
        EXPECT_FALSE(::IsWindowVisible(pane));
        EXPECT_EQ(scans_, 1);
        EXPECT_EQ(selectedRow(list), 1);
        EXPECT_EQ(::GetFocus(), list);
        EXPECT_EQ(statusText(form_->StatusBar1, 0), scanStatus);
        close();
        scans_ = 0;
    }
}

// The change pane offers the class mask and the adapter's own, says how the one chosen
// stands to the adapter's network, and sends the one chosen.
TEST_F(Win32WindowTest, TheChangePaneOffersTheMaskAndSendsTheOneChosen) {
    devices_ = {motor};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10/16"})};
    open();
    ASSERT_TRUE(pick(0, form_->VelmoraDeviceGB));
    HWND combo = form_->Mask_Combo;
    const std::vector<std::string>& choices = form_->Flow->maskChoices();
    ASSERT_EQ(choices.size(), 2u);
    ASSERT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
    for (int i = 0; i < 2; ++i) {
        wchar_t item[64] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(wintext::toUtf8(item), choices[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(choices[1], "255.255.0.0 (eth0)");
    EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_FALSE(form_->Flow->maskNote().empty());
    EXPECT_EQ(text(form_->MaskNote_Label), form_->Flow->maskNote());

    // The adapter's own, chosen with the keyboard.
    ::SetFocus(combo);
    key(combo, VK_DOWN);
    ASSERT_TRUE(pumpUntil([this] { return form_->Flow->maskChoice() == 1; }));
    EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(text(form_->MaskNote_Label), "");

    ::SetWindowTextW(form_->IPAdd3_Edit, L"50");
    ::SetFocus(form_->IPAdd3_Edit);
    key(form_->IPAdd3_Edit, VK_RETURN);
    ASSERT_TRUE(pumpUntil([this] { return !changes_.empty() && !form_->Flow->isWorking(); }));
    EXPECT_EQ(changes_[0], buildSetAddressCommand(motor.mac, {192, 168, 1, 50}, {255, 255, 0, 0}));
}

TEST_F(Win32WindowTest, EnterLeadsFromADeviceRowToTheChangePane) {
    devices_ = {motor};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    const int reads = steps(netfake::Step::Adapters);  // the scan's own
    key(list, VK_RETURN);                              // no row chosen: nothing
    pumpAWhile();
    EXPECT_EQ(steps(netfake::Step::Adapters), reads);

    selectRow(list, 0);
    key(list, VK_RETURN);
    ASSERT_TRUE(pumpUntil([this] { return ::IsWindowVisible(form_->VelmoraDeviceGB) != 0; }));
    EXPECT_EQ(text(form_->MACAddress_Label), "00-11-22-33-44-55");
    EXPECT_EQ(text(form_->IPAdd0_Edit) + "." + text(form_->IPAdd1_Edit) + "." +
                  text(form_->IPAdd2_Edit) + "." + text(form_->IPAdd3_Edit),
              "192.168.1.?");
    EXPECT_EQ(::GetFocus(), form_->IPAdd3_Edit);
    EXPECT_EQ(statusText(form_->StatusBar1, 0),
              "Type the last byte of the new address, then press Enter");
}

// Enter in the box answers No: the box's default button.
TEST_F(Win32WindowTest, TheInUseQuestionDefaultsToNo) {
    devices_ = {motor};
    open();
    selectRow(form_->ScanTarvikDevicesListV, 0);
    key(form_->ScanTarvikDevicesListV, VK_RETURN);
    ASSERT_TRUE(pumpUntil([this] { return ::IsWindowVisible(form_->VelmoraDeviceGB) != 0; }));
    ::SetWindowTextW(form_->IPAdd3_Edit, L"77");
    inUse_ = "192.168.1.77";
    {
        BoxAnswer answer(L"Warning", VK_RETURN);
        key(form_->IPAdd3_Edit, VK_RETURN);
        ASSERT_TRUE(pumpUntil(
            [&] { return answer.seen && form_->Flow->status() == "Nothing was changed"; }));
        EXPECT_EQ(answer.ownerThread.load(), ::GetCurrentThreadId());
    }
    EXPECT_TRUE(changes_.empty());
    EXPECT_TRUE(::IsWindowVisible(form_->VelmoraDeviceGB));
    EXPECT_TRUE(::IsWindowEnabled(form_->VelmoraDeviceB));
    EXPECT_EQ(::GetFocus(), form_->IPAdd3_Edit);
}

}  // namespace
