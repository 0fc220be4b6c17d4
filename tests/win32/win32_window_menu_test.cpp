// The Win32 window over the scripted network (Win32WindowTestFixture.h). The device list's menu:
// copy, copy all, export and the refresh, and the refresh's marks on the rows.
#include "Win32List.h"
#include "Win32WindowTestFixture.h"

namespace {

using namespace win32windowtest;

// Reads the next popup menu's items (text and whether they are enabled), then
// presses keys in it.
std::vector<std::pair<std::string, bool>> menuOfNextPopup(std::vector<WPARAM> keys) {
    // Meant for a second thread, as an open menu keeps the window's thread in its own loop until
    // it closes. Looks up to 500 times, 10 ms apart, so for about 5 s, and returns an empty list
    // if no menu shows.
    std::vector<std::pair<std::string, bool>> items;
    for (int i = 0; i < 500; ++i) {
        HWND popup = ::FindWindowW(L"#32768", nullptr);
        if (popup != nullptr && ::IsWindowVisible(popup)) {
            auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
            for (int item = 0; menu != nullptr && item < ::GetMenuItemCount(menu); ++item) {
                wchar_t title[64] = {};
                ::GetMenuStringW(menu, static_cast<UINT>(item), title, 64, MF_BYPOSITION);
                const UINT state = ::GetMenuState(menu, static_cast<UINT>(item), MF_BYPOSITION);
                // Separators are left out, so the size of the result counts only real items.
                if (state & MF_SEPARATOR) continue;
                items.emplace_back(wintext::toUtf8(title),
                                   (state & (MF_GRAYED | MF_DISABLED)) == 0);
            }
            for (WPARAM key : keys) {
                ::PostMessageW(popup, WM_KEYDOWN, key, 0);
                ::PostMessageW(popup, WM_KEYUP, key, 0);
            }
            return items;
        }
        ::Sleep(10);
    }
    return items;
}

TEST_F(Win32WindowTest, TheDeviceListsMenuHoldsCopyCopyAllAndExportAndCopies) {
    devices_ = {motor, pump};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    using Items = std::vector<std::pair<std::string, bool>>;
    auto openMenu = [&](std::vector<WPARAM> keys) {
        Items items;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            items = menuOfNextPopup(std::move(keys));
            done = true;
        });
        ::PostMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), -1);
        pumpUntil([&] { return done.load(); });
        reader.join();
        pumpAWhile();
        return items;
    };
    // No row chosen: Copy and Assign addresses… greyed; each entry with its letter.
    EXPECT_EQ(openMenu({VK_ESCAPE}), (Items{{"&Copy\tCtrl+C", false},
                                            {"Copy a&ll", true},
                                            {"&Export CSV\u2026", true},
                                            {"&Save site report\u2026", true},
                                            {"Apply address &plan\u2026", true},
                                            {"&Assign addresses\u2026", false},
                                            {"&Refresh every 5 s", true}}));
    selectRow(list, 1);
    const Items chosen = openMenu({VK_DOWN, VK_DOWN, VK_RETURN});  // Copy all
    EXPECT_EQ(chosen.size(), 7u);
    EXPECT_TRUE(chosen.front().second);
    EXPECT_EQ(clipboardText(),
              "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\r\n"
              "00-0A-0B-0C-0D-0E\t192.168.1.21\t5.2\t2.3\t1.0\tPump\teth0\r\n"
              "00-11-22-33-44-55\t192.168.1.20\t5.2\t2.3\t1.0\tMotor-A\teth0\r\n");
}

// "Refresh every 5 s" from the menu: the window's timer scans again, and a device that
// came meanwhile is listed, marked new.
TEST_F(Win32WindowTest, TheMenusRefreshScansEveryFiveSeconds) {
    devices_ = {motor};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    std::atomic<bool> chosen{false};
    std::thread reader([&] {
        menuOfNextPopup({VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
        chosen = true;
    });
    ::PostMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), -1);
    pumpUntil([&] { return chosen.load() && form_->Flow->refreshOn(); });
    reader.join();
    ASSERT_TRUE(form_->Flow->refreshOn());

    devices_ = {motor, pump};
    ASSERT_TRUE(pumpUntil([this] { return scans_ >= 2 && !form_->Flow->isBusy(); }));
    ASSERT_EQ(ListView_GetItemCount(list), 2);
    EXPECT_EQ(cell(list, 0, 0), "00-0A-0B-0C-0D-0E");
    EXPECT_EQ(form_->Flow->rowMarks(*form_->Flow->devices()[0]).mark, VelmoraRowMark::New);
    form_->Flow->setRefresh(false);
}

// The marks the refresh draws on the rows, as the Qt window's (refresh_window_test.cpp): a
// new row and a changed cell tinted, a device gone quiet greyed with the time it was last
// seen after its name and in its tooltip; the change pane stops the refresh.
TEST_F(Win32WindowTest, TheRefreshsMarksAreDrawnOnTheRowsAndTheChangePaneStopsIt) {
    const FakeDevice valve{{0x00, 0x0B, 0x00, 0x00, 0x00, 0x01}, "192.168.1.22", "Valve"};
    const FakeDevice fan{{0x00, 0x0C, 0x00, 0x00, 0x00, 0x02}, "192.168.1.23", "Fan"};
    devices_ = {motor, pump, valve};
    open();
    form_->runCommand(VelmoraCommand::Refresh);
    ASSERT_TRUE(form_->Flow->refreshOn());

    devices_ = {motor, {pump.mac, "192.168.1.31", "Pump"}, fan};  // valve goes quiet
    for (int tick = 0; tick < 3; ++tick) form_->Flow->refreshTick();
    pumpAWhile();

    HWND list = form_->ScanTarvikDevicesListV;
    ASSERT_EQ(ListView_GetItemCount(list), 4);
    auto rowOf = [list](const std::string& mac) {
        for (int i = 0; i < ListView_GetItemCount(list); ++i) {
            if (cell(list, i, 0) == mac) return i;
        }
        return -1;
    };
    // The colours the list's custom draw gives a cell.
    auto drawn = [&](int row, int column) {
        NMLVCUSTOMDRAW draw{};
        draw.nmcd.hdr.hwndFrom = list;
        draw.nmcd.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(list));
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
        draw.nmcd.lItemlParam = win32ui::rowData(list, row);
        draw.iSubItem = column;
        ::SendMessageW(form_->Handle, WM_NOTIFY, draw.nmcd.hdr.idFrom,
                       reinterpret_cast<LPARAM>(&draw));
        return draw;
    };
    const int fanRow = rowOf("00-0C-00-00-00-02");
    const int pumpRow = rowOf("00-0A-0B-0C-0D-0E");
    const int valveRow = rowOf("00-0B-00-00-00-01");
    const int motorRow = rowOf("00-11-22-33-44-55");
    ASSERT_TRUE(fanRow >= 0 && pumpRow >= 0 && valveRow >= 0 && motorRow >= 0);
    const COLORREF plain = ::GetSysColor(COLOR_WINDOW);
    EXPECT_NE(drawn(fanRow, 0).clrTextBk, plain);   // a new row
    EXPECT_NE(drawn(pumpRow, 1).clrTextBk, plain);  // its changed address
    EXPECT_EQ(drawn(pumpRow, 0).clrTextBk, plain);  // (its MAC did not change)
    EXPECT_EQ(drawn(motorRow, 1).clrTextBk, plain);
    EXPECT_EQ(cell(list, valveRow, 5).rfind("Valve (last seen ", 0), 0u) << cell(list, valveRow, 5);
    EXPECT_EQ(drawn(valveRow, 0).clrText, ::GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(form_->deviceTip(valveRow).rfind("last seen ", 0), 0u) << form_->deviceTip(valveRow);
    EXPECT_NE(statusText(form_->StatusBar1, 0).find("1 new, 1 changed, 1 vanished"),
              std::string::npos)
        << statusText(form_->StatusBar1, 0);

    // The change pane stops it.
    ASSERT_TRUE(pick(motorRow, form_->VelmoraDeviceGB));
    EXPECT_FALSE(form_->Flow->refreshOn());
}

}  // namespace
