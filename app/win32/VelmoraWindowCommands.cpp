// The Win32 main window's commands: the menu bar and its shortcuts, the device list's
// menu, both from the flow's table (VelmoraMenu.h), and what their entries do (copies,
// the export, the site report, the dialogs over the window).
#include <windows.h>
// (after windows.h)
#include <shellapi.h>
#include <windowsx.h>

#include <cstdlib>
#include <string_view>

#include "VelmoraCommandRun.h"
#include "VelmoraWindow.h"
#include "VelmoraWindowIds.h"
#include "Win32Clipboard.h"
#include "Win32Files.h"
#include "WinText_win32.h"

using namespace velmorawindow;
using wintext::toUtf8;
using wintext::toWide;

namespace {

// A shortcut of the menu table ("Ctrl+E", "F5") as an accelerator for the entry's id.
bool accelFor(const char* shortcut, WORD id, ACCEL& accel) {
    std::string_view text = shortcut;
    accel = {FVIRTKEY, 0, id};
    if (text.starts_with("Ctrl+")) {
        accel.fVirt |= FCONTROL;
        text.remove_prefix(5);
    }
    if (text.size() == 1 &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= '0' && text[0] <= '9'))) {
        accel.key = static_cast<WORD>(text[0]);
        return true;
    }
    if (text.size() >= 2 && text[0] == 'F') {
        const int n = std::atoi(std::string(text.substr(1)).c_str());
        if (n >= 1 && n <= 24) {
            accel.key = static_cast<WORD>(VK_F1 + n - 1);
            return true;
        }
    }
    return false;
}

}  // namespace

void TVelmoraWindow::showDeviceMenu(LPARAM where) {
    POINT point{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
    if (where == -1) {
        // From the keyboard: at the selected row, or the list's corner.
        RECT row{};
        const int index = ListView_GetNextItem(ScanTarvikDevicesListV, -1, LVNI_SELECTED);
        if (index < 0 || !ListView_GetItemRect(ScanTarvikDevicesListV, index, &row, LVIR_BOUNDS))
            row = {0, 0, 0, 0};
        point = {row.left + scale(8), row.bottom};
        ::ClientToScreen(ScanTarvikDevicesListV, &point);
    }
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr) return;
    // The flow's table: the entries with their letters, in order, and whether each can act.
    for (const VelmoraMenuEntry& entry : deviceListMenu().entries) {
        if (entry.command == VelmoraCommand::Separator) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        std::string text = entry.text;
        if (*entry.shortcut != '\0') text += std::string("\t") + entry.shortcut;
        UINT state = Flow->commandEnabled(entry.command) ? MF_ENABLED : MF_GRAYED;
        if (entry.checkable)
            state |= Flow->commandChecked(entry.command) ? MF_CHECKED : MF_UNCHECKED;
        ::AppendMenuW(menu, MF_STRING | state, menuId(entry.command), toWide(text).c_str());
    }
    const int chosen =
        static_cast<int>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                          point.x, point.y, 0, Handle, nullptr));
    ::DestroyMenu(menu);
    if (chosen >= ID_MENU) runCommand(static_cast<VelmoraCommand>(chosen - ID_MENU));
}

void TVelmoraWindow::CopyActionExecute() {
    // The selected rows, in the list's order.
    const std::string text = Flow->copySelectedText();
    if (!text.empty()) win32ui::setClipboard(Handle, text);
}

void TVelmoraWindow::CopyAllActionExecute() { win32ui::setClipboard(Handle, Flow->copyAllText()); }

void TVelmoraWindow::ExportCsvActionExecute() {
    const std::wstring typed = AskExportFile();
    if (typed.empty()) return;
    // A name typed without an extension gets ".csv".
    const std::string path = VelmoraFlow::exportFilePath(toUtf8(typed));
    std::string reason;
    const bool written = win32ui::writeWhole(toWide(path), Flow->exportCsvText(), &reason);
    Flow->exportDone(path, written, reason);
}

void TVelmoraWindow::AssignAddressesActionExecute() {
    if (PlanDialog != nullptr || AssignDialog != nullptr || ChangesWindow != nullptr) return;
    const AssignRequest request = Flow->assignAddresses();
    if (request.empty()) return;
    AssignDialog =
        std::make_unique<TAssignDialog>(instance_, Handle, WM_APP_ASSIGN_CLOSED, request);
    if (AssignDialog->Handle == nullptr) {
        AssignDialog.reset();
        return;
    }
    AssignDialog->Accepted = [this](const std::string& first, const std::string& last) {
        AssignPlan plan = assignPlan(AssignDialog->request(), first, last);
        if (plan.text.empty()) {
            AssignDialog->showReason(plan.reason);
            return;
        }
        // The plan dialog opens once the question has gone.
        assignedPlan_ = std::move(plan);
        AssignDialog->close();
    };
}

void TVelmoraWindow::SaveSiteReportActionExecute() {
    if (!Flow->commandEnabled(VelmoraCommand::SaveSiteReport)) return;
    const std::wstring typed = AskSiteReportFile();
    if (typed.empty()) return;
    // A name typed without an extension gets ".html".
    const std::string path = VelmoraFlow::savePath(toUtf8(typed), "html");
    const std::string html = Flow->siteReportText();
    if (html.empty()) return;
    std::string reason;
    const bool written = win32ui::writeWhole(toWide(path), html, &reason);
    Flow->siteReportDone(path, written, reason);
}

void TVelmoraWindow::ChangesActionExecute() {
    if (PlanDialog != nullptr || AssignDialog != nullptr || ChangesWindow != nullptr) return;
    ChangesWindow = std::make_unique<TChangesWindow>(instance_, Handle, WM_APP_CHANGES_CLOSED,
                                                     readChangeListing());
    if (ChangesWindow->Handle == nullptr) ChangesWindow.reset();
}

void TVelmoraWindow::ApplyPlanActionExecute() {
    if (Flow->isBusy() || PlanDialog != nullptr || AssignDialog != nullptr ||
        ChangesWindow != nullptr)
        return;
    PlanDialog =
        std::make_unique<TPlanDialog>(instance_, Handle, WM_APP_PLAN_CLOSED, *Flow, *Scanner);
    if (PlanDialog->Handle == nullptr) PlanDialog.reset();
}

UINT TVelmoraWindow::menuId(VelmoraCommand command) {
    return static_cast<UINT>(ID_MENU + static_cast<int>(command));
}

void TVelmoraWindow::buildMenuBar() {
    MainMenuBar = ::CreateMenu();
    std::vector<ACCEL> shortcuts;
    for (const VelmoraMenu& entries : velmoraMenus()) {
        HMENU menu = ::CreatePopupMenu();
        for (const VelmoraMenuEntry& entry : entries.entries) {
            if (entry.command == VelmoraCommand::Separator) {
                ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            std::string text = entry.text;
            if (*entry.shortcut != '\0') text += std::string("\t") + entry.shortcut;
            const UINT id = menuId(entry.command);
            ::AppendMenuW(menu, MF_STRING, id, toWide(text).c_str());
            ACCEL accel{};
            if (accelFor(entry.shortcut, static_cast<WORD>(id), accel)) shortcuts.push_back(accel);
        }
        ::AppendMenuW(MainMenuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(menu),
                      toWide(entries.title).c_str());
    }
    if (!shortcuts.empty())
        Shortcuts = ::CreateAcceleratorTableW(shortcuts.data(), static_cast<int>(shortcuts.size()));
}

void TVelmoraWindow::updateMenuBar() {
    for (const VelmoraMenu& entries : velmoraMenus()) {
        for (const VelmoraMenuEntry& entry : entries.entries) {
            if (entry.command == VelmoraCommand::Separator) continue;
            const UINT id = menuId(entry.command);
            ::EnableMenuItem(
                MainMenuBar, id,
                MF_BYCOMMAND |
                    (!busy_ && Flow->commandEnabled(entry.command) ? MF_ENABLED : MF_GRAYED));
            if (entry.checkable)
                ::CheckMenuItem(
                    MainMenuBar, id,
                    MF_BYCOMMAND |
                        (Flow->commandChecked(entry.command) ? MF_CHECKED : MF_UNCHECKED));
        }
    }
}

void TVelmoraWindow::runCommand(VelmoraCommand command) {
    if (busy_ || !Flow->commandEnabled(command)) return;
    runVelmoraCommand(*Flow, *this, command);
}

void TVelmoraWindow::ExitActionExecute() { ::PostMessageW(Handle, WM_CLOSE, 0, 0); }

void TVelmoraWindow::JournalFolderActionExecute() { OpenFolder(toWide(Flow->journalFolder())); }

void TVelmoraWindow::AboutActionExecute() {
    ::MessageBoxW(Handle, toWide(Flow->aboutText()).c_str(),
                  toWide(VelmoraFlow::ABOUT_CAPTION).c_str(), MB_OK | MB_ICONINFORMATION);
}
