// The Win32 window over the scripted network (Win32WindowTestFixture.h). The adapter pane: a double
// click on a device.
#include "Win32WindowTestFixture.h"

namespace {

using namespace win32windowtest;

// Through the system's input, as a mouse makes it: the double-click's second press
// lands where the adapter list now stands, and takes nothing.
TEST_F(Win32WindowTest, ADoubleClickOnADeviceActsOnceAndLeavesTheAdapterPaneOpen) {
    devices_ = {motor};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.9.9.9"})};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    const int reads = steps(netfake::Step::Adapters);  // the scan's own
    RECT row{};
    ListView_GetItemRect(list, 0, &row, LVIR_BOUNDS);
    POINT at{row.left + 20, (row.top + row.bottom) / 2};
    ::ClientToScreen(list, &at);
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    auto click = [&] {
        INPUT inputs[3] = {};
        for (INPUT& input : inputs) input.type = INPUT_MOUSE;
        inputs[0].mi.dx = at.x * 65535 / (width - 1);
        inputs[0].mi.dy = at.y * 65535 / (height - 1);
        inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        ::SendInput(3, inputs, sizeof(INPUT));
    };
    std::atomic<bool> secondSent{false};
    std::thread mouse([&] {
        click();
        // The second click once the first has opened the adapter pane and its work is
        // over (the list no longer greyed), within the double-click time.
        for (int i = 0; i < 80 && !(::IsWindowVisible(form_->ScanNetBoardGB) &&
                                    ::IsWindowEnabled(form_->ScanNetworkBoardListV));
             ++i)
            ::Sleep(5);
        click();
        secondSent = true;
    });
    const bool sent = pumpUntil([&] { return secondSent.load(); });
    mouse.join();
    ASSERT_TRUE(sent);
    pumpAWhile();

    EXPECT_TRUE(::IsWindowVisible(form_->ScanNetBoardGB));
    EXPECT_FALSE(::IsWindowVisible(form_->VelmoraDeviceGB));
    EXPECT_EQ(steps(netfake::Step::Adapters), reads + 1);
    EXPECT_EQ(steps(netfake::Step::Echo), 0);
}

}  // namespace
