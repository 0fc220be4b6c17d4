// Pictures of the Win32 window for the documentation: the window over the scripted
// network (a site of two networks, a unit put in at an address another holds, the
// list sorted by address), shown for a few seconds on the X display that Wine draws on
// while run_on_virtual_display's VELMORA_SHOT grabs it. With "plan", the plan editor
// instead ("Apply address plan", VELMORA_SHOT_TITLE): six units at their factory address
// given addresses from a pool by Assign addresses…, previewed. Nothing here touches a
// real network.
//
//   win32_window_shot.exe [SECONDS [plan]]
#include <windows.h>
// (after windows.h)
#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FakeSite.h"
#include "Globalfunctions.h"
#include "VelmoraWindow.h"

int main(int argc, char* argv[]) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 8;
    const bool plan = argc > 2 && std::string(argv[2]) == "plan";
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    journalSetFolder(0, ".", "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
    // No size or order kept by the user who takes the pictures.
    ::RegDeleteTreeW(HKEY_CURRENT_USER, TVelmoraWindow::SIZE_KEY);

    std::vector<testsupport::FakeDevice> hallA;
    std::vector<testsupport::FakeDevice> hallB;
    const char* const names[] = {"Conveyor", "Door",  "Fan",  "Lift",  "Light",
                                 "Motor",    "Press", "Pump", "Valve", "Weigher"};
    for (int n = 0; n < 14; ++n) {
        hallA.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x16, static_cast<uint8_t>(0x20 + n)},
                         "10.20.30." + std::to_string(21 + n),
                         std::string(names[n % 10]) + "-A" + std::to_string(n / 10 + 1),
                         5,
                         2});
    }
    hallA.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x17, 0x02}, "10.20.30.27", "Fan-A9", 5, 2});
    for (int n = 0; n < 6; ++n) {
        hallB.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x18, static_cast<uint8_t>(0x40 + n)},
                         "172.16.5." + std::to_string(9 + n),
                         std::string(names[(n + 3) % 10]) + "-B1",
                         3,
                         1});
    }
    testsupport::scriptOneNetwork(
        "10.20.30.1",
        netfake::adapter("lab0", {"10.20.30.1/24"}, {0x3C, 0x52, 0x82, 0x11, 0x6E, 0x04}, true,
                         "HallA"),
        [&](const netfake::SentDatagram& sent) {
            if (sent.localAddress == "10.20.30.1") return testsupport::answerScan(hallA);
            if (sent.localAddress == "172.16.5.1") return testsupport::answerScan(hallB);
            return netfake::FakeExchange{};
        });
    netfake::script().forwardRows.push_back(netfake::broadcastRow("172.16.5.1"));
    netfake::script().adapters.push_back(netfake::adapter(
        "lab1", {"172.16.5.1/24"}, {0x3C, 0x52, 0x82, 0x11, 0x6E, 0x05}, true, "HallB"));
    // The plan editor's hall: the units at their factory address on a /23 (the class mask
    // the rows send is wider), a controller at the pool's first address, and an address
    // that answers the probe.
    std::vector<testsupport::FakeDevice> hallC;
    for (int n = 0; n < 6; ++n) {
        hallC.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x1A, static_cast<uint8_t>(0x10 + n)},
                         "10.40.0.250",
                         "Unit",
                         5,
                         2});
    }
    hallC.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x19, 0x01}, "10.40.0.100", "Controller", 3, 1});
    if (plan) {
        testsupport::scriptOneNetwork(
            "10.40.0.1",
            netfake::adapter("lab2", {"10.40.0.1/23"}, {0x3C, 0x52, 0x82, 0x11, 0x6E, 0x06}, true,
                             "HallC"),
            [&](const netfake::SentDatagram&) { return testsupport::answerScan(hallC); });
        netfake::script().echo.answers = [](const std::string& target) {
            return target == "10.40.0.102";
        };
    }

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    TVelmoraWindow::registerClass(instance);
    TVelmoraWindow form(instance);
    if (!form.create(SW_SHOWNORMAL)) return 1;
    const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    bool sorted = false;
    MSG message;
    while (::GetTickCount64() < until && form.Handle != nullptr) {
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            form.dispatch(message);
            continue;
        }
        if (plan && !sorted && form.Flow->startScanDone() && !form.Flow->isBusy()) {
            sorted = true;
            std::vector<const TRKCTarvikDevice*> units;
            for (const TRKCTarvikDevice* device : form.Flow->devices()) {
                if (device->shownName() == "Unit") units.push_back(device);
            }
            form.Flow->selectionChanged(units);
            form.AssignAddressesActionExecute();
            if (form.AssignDialog == nullptr) return 1;
            ::SetWindowTextW(form.AssignDialog->FirstAddressEdit, L"10.40.0.100");
            form.AssignDialog->OkBClick();
        }
        if (!sorted && form.Flow->startScanDone() && !form.Flow->isBusy()) {
            sorted = true;
            // A click on the IP Address header, and the unit put in selected.
            NMLISTVIEW click{};
            click.hdr.hwndFrom = form.ScanTarvikDevicesListV;
            click.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(form.ScanTarvikDevicesListV));
            click.hdr.code = LVN_COLUMNCLICK;
            click.iItem = -1;
            click.iSubItem = 1;
            ::SendMessageW(form.Handle, WM_NOTIFY, click.hdr.idFrom,
                           reinterpret_cast<LPARAM>(&click));
            for (int i = 0; i < ListView_GetItemCount(form.ScanTarvikDevicesListV); ++i) {
                wchar_t name[32] = {};
                ListView_GetItemText(form.ScanTarvikDevicesListV, i, 5, name, 32);
                if (std::wstring(name) != L"Fan-A9") continue;
                const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
                ListView_SetItemState(form.ScanTarvikDevicesListV, i, state, state);
            }
            ::SetFocus(form.ScanTarvikDevicesListV);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, TVelmoraWindow::SIZE_KEY);
    return 0;
}
