// The Win32 main window's input: the messages taken before they are dispatched (input
// during work dropped, Enter, Escape, Ctrl+C and Ctrl+A, the menu's keys, the second
// press of a double-click, type-ahead), the lists' notifications and the buttons, each
// passed on to the flow.
#include <windows.h>
// (after windows.h)
#include <commctrl.h>

#include "VelmoraWindow.h"
#include "VelmoraWindowIds.h"
#include "Win32List.h"
#include "WinText_win32.h"

using namespace velmorawindow;
using wintext::toUtf8;

namespace {

// Keys typed closer together than this make one type-ahead text.
constexpr DWORD TYPE_AHEAD_INTERVAL_MS = 1000;

bool isInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
           message == WM_NCMOUSEHOVER || message == WM_NCMOUSELEAVE;
}

template <class Record>
const Record* selectedRecord(HWND list) {
    // Of several rows selected, the focused one.
    int index = ListView_GetNextItem(list, -1, LVNI_SELECTED | LVNI_FOCUSED);
    if (index < 0) index = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    if (index < 0) return nullptr;
    return reinterpret_cast<const Record*>(win32ui::rowData(list, index));
}

}  // namespace

void TVelmoraWindow::onCommand(int id) {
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

void TVelmoraWindow::onNotify(const NMHDR& header) {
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

void TVelmoraWindow::changeButtonClick() {
    Flow->VelmoraDeviceBClick({win32ui::windowText(IPAdd0_Edit), win32ui::windowText(IPAdd1_Edit),
                               win32ui::windowText(IPAdd2_Edit), win32ui::windowText(IPAdd3_Edit)});
}

const TRKCTarvikDevice* TVelmoraWindow::selectedDevice() const {
    return selectedRecord<TRKCTarvikDevice>(ScanTarvikDevicesListV);
}

bool TVelmoraWindow::typeAheadChar(wchar_t typed, DWORD time) {
    if (typed < L' ' || typed == 0x7F || ::GetKeyState(VK_CONTROL) < 0) return false;
    if (time - typedAt_ > TYPE_AHEAD_INTERVAL_MS) typed_.clear();
    typed_.push_back(typed);
    typedAt_ = time;
    selectDeviceRow(Flow->typeAhead(toUtf8(typed_)));
    return true;
}

const TRKCNetBoard* TVelmoraWindow::selectedNetBoard() const {
    return selectedRecord<TRKCNetBoard>(ScanNetworkBoardListV);
}

bool TVelmoraWindow::inDialog(HWND window) const {
    return (PlanDialog != nullptr && PlanDialog->ownWindow(window)) ||
           (AssignDialog != nullptr && AssignDialog->ownWindow(window)) ||
           (ChangesWindow != nullptr && ChangesWindow->ownWindow(window));
}

bool TVelmoraWindow::ownWindow(HWND window) const {
    return inDialog(window) || win32ui::isWindowOrChild(Handle, window);
}

bool TVelmoraWindow::preTranslate(MSG& message) {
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
                CopyActionExecute();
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

void TVelmoraWindow::selectionToFlow() {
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
