// A menu command run on a view, the same on both front ends: the flow's own commands (the
// refresh, the scan) on the flow, the others by the view's handler that bears the command's
// name (ExportCsvActionExecute for ExportCsv), which uses the view's own means (a file
// dialog, a message box, the clipboard). The view checks first that the command may run.
#pragma once

#include <utility>

#include "VelmoraFlow.h"
#include "VelmoraMenu.h"

template <class View>
void runVelmoraCommand(VelmoraFlow& flow, View& view, VelmoraCommand command) {
    if (command == VelmoraCommand::Refresh) {
        flow.setRefresh(!flow.refreshOn());
        return;
    }
    if (command == VelmoraCommand::Scan) {
        flow.BScanClick();
        return;
    }
    using Handler = void (View::*)();
    static constexpr std::pair<VelmoraCommand, Handler> handlers[] = {
        {VelmoraCommand::ApplyPlan, &View::ApplyPlanActionExecute},
        {VelmoraCommand::ExportCsv, &View::ExportCsvActionExecute},
        {VelmoraCommand::Exit, &View::ExitActionExecute},
        {VelmoraCommand::JournalFolder, &View::JournalFolderActionExecute},
        {VelmoraCommand::About, &View::AboutActionExecute},
        {VelmoraCommand::SaveSiteReport, &View::SaveSiteReportActionExecute},
        {VelmoraCommand::Changes, &View::ChangesActionExecute},
        {VelmoraCommand::Copy, &View::CopyActionExecute},
        {VelmoraCommand::CopyAll, &View::CopyAllActionExecute},
        {VelmoraCommand::AssignAddresses, &View::AssignAddressesActionExecute},
    };
    for (const auto& [which, handler] : handlers) {
        if (which == command) (view.*handler)();
    }
}
