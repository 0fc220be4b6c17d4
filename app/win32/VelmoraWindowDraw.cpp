// The Win32 main window's drawing: the screen that the flow describes (panes, rows,
// the change pane, buttons, status line, focus), the rows' marks in the list's custom
// draw, the selection drawn as the flow keeps it.
#include <windows.h>
// (after windows.h)
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

#include "VelmoraWindow.h"
#include "Win32List.h"
#include "WinText_win32.h"

using wintext::toWide;

namespace {

COLORREF colourOf(const FormColour& c) {
    return RGB(static_cast<BYTE>(c.red), static_cast<BYTE>(c.green), static_cast<BYTE>(c.blue));
}

// The list's rows: one per record, in the given order, the record behind each.
template <class Record, class Cells>
void fillList(HWND list, const std::vector<const Record*>& records, Cells cellsOf) {
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    int index = 0;
    for (const Record* record : records)
        win32ui::addRow(list, index++, cellsOf(*record), reinterpret_cast<LPARAM>(record));
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

}  // namespace

void TVelmoraWindow::drawScreen(unsigned parts) {
    const VelmoraFlow& flow = *Flow;
    if (parts & SCREEN_PANE) {
        const VelmoraPane shown = flow.pane();
        ::ShowWindow(ScanDeviceGB, shown == VelmoraPane::Scan ? SW_SHOW : SW_HIDE);
        ::ShowWindow(ScanNetBoardGB, shown == VelmoraPane::Adapter ? SW_SHOW : SW_HIDE);
        ::ShowWindow(VelmoraDeviceGB, shown == VelmoraPane::Change ? SW_SHOW : SW_HIDE);
        // Back from a pane without a new scan: the device picked stays selected.
        if (shown == VelmoraPane::Scan && flow.keepListPlace()) {
            drawingRows_ = true;
            selectDeviceRow(flow.deviceToSelect());
            drawingRows_ = false;
        }
    }
    if (parts & SCREEN_DEVICES) {
        drawingRows_ = true;
        // The place of the rows shown (not of a "Processing..." row alone).
        const bool rowsShown = win32ui::rowData(ScanTarvikDevicesListV, 0) != 0;
        if (flow.keepListPlace() && rowsShown)
            keptTop_ = ListView_GetTopIndex(ScanTarvikDevicesListV);
        if (flow.processing()) {
            ListView_DeleteAllItems(ScanTarvikDevicesListV);
            win32ui::addRow(ScanTarvikDevicesListV, 0, {VelmoraFlow::PROCESSING});
        } else {
            fillList(ScanTarvikDevicesListV, flow.devices(),
                     [&flow](const TRKCTarvikDevice& device) { return flow.rowCells(device); });
            if (flow.keepListPlace()) {
                // The list where it was, the devices selected as before (or the device
                // acted on, then in view).
                RECT row{};
                if (keptTop_ > 0 &&
                    ListView_GetItemRect(ScanTarvikDevicesListV, 0, &row, LVIR_BOUNDS))
                    ListView_Scroll(ScanTarvikDevicesListV, 0, keptTop_ * (row.bottom - row.top));
                selectFlowRows();
                selectDeviceRow(flow.deviceToSelect());
            }
            // The first scan's list, painted at once (for the start's benchmark).
            if (flow.startScanDone() && std::getenv("VELMORA_PAINT_TIMES") != nullptr) {
                ::UpdateWindow(ScanTarvikDevicesListV);
                notePaintTime("list");
            }
        }
        markSortedColumn();
        // The Network column as wide as the networks listed.
        if (!flow.processing()) fitColumns(true);
        drawingRows_ = false;
    }
    if (parts & SCREEN_SELECTION) {
        drawingRows_ = true;
        selectFlowRows();
        drawingRows_ = false;
    }
    if (parts & SCREEN_ADAPTERS) {
        fillList(ScanNetworkBoardListV, flow.adapters(), &VelmoraFlow::adapterCells);
        const int count = ListView_GetItemCount(ScanNetworkBoardListV);
        for (int i = 0; i < count && flow.adapterToSelect() != nullptr; ++i) {
            if (win32ui::rowData(ScanNetworkBoardListV, i) ==
                reinterpret_cast<LPARAM>(flow.adapterToSelect())) {
                const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
                ListView_SetItemState(ScanNetworkBoardListV, i, state, state);
                ListView_EnsureVisible(ScanNetworkBoardListV, i, FALSE);
                break;
            }
        }
    }
    if (parts & SCREEN_CHANGE) {
        ::SetWindowTextW(MACAddress_Label, toWide(flow.macText()).c_str());
        ::SetWindowTextW(DeviceText_Label, toWide(flow.deviceText()).c_str());
        ::SendMessageW(Mask_Combo, CB_RESETCONTENT, 0, 0);
        for (const std::string& choice : flow.maskChoices())
            ::SendMessageW(Mask_Combo, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(toWide(choice).c_str()));
        ::SendMessageW(Mask_Combo, CB_SETCURSEL, static_cast<WPARAM>(flow.maskChoice()), 0);
        ::SetWindowTextW(MaskNote_Label, toWide(flow.maskNote()).c_str());
        const HWND boxes[] = {IPAdd0_Edit, IPAdd1_Edit, IPAdd2_Edit, IPAdd3_Edit};
        for (size_t i = 0; i < 4; ++i)
            ::SetWindowTextW(boxes[i], toWide(flow.addressBoxes()[i]).c_str());
    }
    if (parts & SCREEN_BUTTONS) applyEnabled();
    if (parts & SCREEN_STATUS) {
        const std::wstring status = toWide(flow.status());
        ::SendMessageW(StatusBar1, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
    }
    // Not while a dialog of the window has the keyboard.
    if ((parts & SCREEN_FOCUS) && !busy_ && ::IsWindowEnabled(Handle)) applyFocus();
}

// Greyed during work; otherwise as the flow says.
void TVelmoraWindow::applyEnabled() {
    const VelmoraFlow& flow = *Flow;
    for (HWND window : {ScanTarvikDevicesListV, ScanNetworkBoardListV, IPAdd0_Edit, IPAdd1_Edit,
                        IPAdd2_Edit, IPAdd3_Edit, Mask_Combo})
        ::EnableWindow(window, !busy_);
    ::EnableWindow(BScan, !busy_ && flow.scanEnabled());
    ::EnableWindow(BackB, !busy_ && flow.changeButtonsEnabled());
    ::EnableWindow(NetBoardBackB, !busy_);
    ::EnableWindow(VelmoraDeviceB, !busy_ && flow.changeButtonsEnabled());
}

void TVelmoraWindow::applyFocus() {
    switch (Flow->focus()) {
        case VelmoraFocus::DeviceListView:
            ::SetFocus(ScanTarvikDevicesListV);
            break;
        case VelmoraFocus::AdapterListView:
            ::SetFocus(ScanNetworkBoardListV);
            break;
        case VelmoraFocus::LastAddressBox:
            ::SetFocus(IPAdd3_Edit);
            ::SendMessageW(IPAdd3_Edit, EM_SETSEL, 0, -1);
            break;
    }
}

void TVelmoraWindow::selectDeviceRow(const TRKCTarvikDevice* device) {
    if (device == nullptr) return;
    // That row alone.
    ListView_SetItemState(ScanTarvikDevicesListV, -1, 0, LVIS_SELECTED);
    const int count = ListView_GetItemCount(ScanTarvikDevicesListV);
    for (int i = 0; i < count; ++i) {
        if (win32ui::rowData(ScanTarvikDevicesListV, i) != reinterpret_cast<LPARAM>(device))
            continue;
        const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
        ListView_SetItemState(ScanTarvikDevicesListV, i, state, state);
        ListView_EnsureVisible(ScanTarvikDevicesListV, i, FALSE);
        return;
    }
}

// The refresh's marks: new rows and changed cells tinted, vanished devices greyed.
LRESULT TVelmoraWindow::drawDeviceRow(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            const auto* device = reinterpret_cast<const TRKCTarvikDevice*>(draw.nmcd.lItemlParam);
            if (device == nullptr) return CDRF_DODEFAULT;
            const VelmoraRowMarks marks = Flow->rowMarks(*device);
            const auto column = static_cast<size_t>(draw.iSubItem);
            draw.clrTextBk = ::GetSysColor(COLOR_WINDOW);
            draw.clrText = ::GetSysColor(COLOR_WINDOWTEXT);
            const VelmoraFormLayout& form = velmoraFormLayout();
            if (marks.mark == VelmoraRowMark::New) draw.clrTextBk = colourOf(form.newRowTint);
            if (marks.shared) draw.clrTextBk = colourOf(form.sharedRowTint);
            if (column < marks.changedColumns.size() && marks.changedColumns[column])
                draw.clrTextBk = colourOf(form.changedCellTint);
            if (marks.mark == VelmoraRowMark::Vanished)
                draw.clrText = ::GetSysColor(COLOR_GRAYTEXT);
            return CDRF_NEWFONT;
        }
        default:
            return CDRF_DODEFAULT;
    }
}

void TVelmoraWindow::selectFlowRows() {
    const std::vector<const TRKCTarvikDevice*> selected = Flow->selectedDevices();
    const int count = ListView_GetItemCount(ScanTarvikDevicesListV);
    for (int i = 0; i < count; ++i) {
        const auto* device =
            reinterpret_cast<const TRKCTarvikDevice*>(win32ui::rowData(ScanTarvikDevicesListV, i));
        const bool chosen = device != nullptr &&
                            std::find(selected.begin(), selected.end(), device) != selected.end();
        ListView_SetItemState(ScanTarvikDevicesListV, i, chosen ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
}

std::string TVelmoraWindow::deviceTip(int row) const {
    const LPARAM data = win32ui::rowData(ScanTarvikDevicesListV, row);
    if (data == 0) return {};
    return Flow->rowTip(*reinterpret_cast<const TRKCTarvikDevice*>(data));
}
