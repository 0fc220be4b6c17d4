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
#include "WindowShotSites.h"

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

    const windowshot::TwoHalls halls = windowshot::twoHalls();
    windowshot::scriptTwoHalls(halls);
    // The plan editor's hall instead.
    const std::vector<testsupport::FakeDevice> hallC = windowshot::newHall();
    if (plan) windowshot::scriptNewHall(hallC);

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
