// The window flow's commands on the listed devices as a whole: the as-found site report
// (SiteReport.h) and "Assign addresses…" (AssignAddresses.h), whose plan the plan dialog
// (PlanDialogFlow.h) previews and applies.
#include "AdapterNetwork.h"
#include "DeviceOrder.h"
#include "Globalfunctions.h"
#include "SiteReport.h"
#include "VelmoraFlow.h"
#include "VelmoraTexts.h"
#include "WallClock.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

void VelmoraFlow::readAdapters() {
    // The rows go before the scanner rebuilds the records behind them.
    adapters_.clear();
    adapterToSelect_ = nullptr;
    changeAdapter_ = nullptr;
    draw(SCREEN_ADAPTERS);
    runWork([this] { scanner_.scanNetworkBoard(); });
    adapters_ = sortedAdapters(scanner_.netBoardList);
    draw(SCREEN_ADAPTERS);
}

std::string VelmoraFlow::savePath(const std::string& typed, const std::string& extension) {
    const size_t separator = typed.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? typed : typed.substr(separator + 1);
    if (name.empty()) return typed;
    // A dot that begins the name starts no extension.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return typed + "." + extension;
    if (dot + 1 == name.size()) return typed + extension;
    return typed;
}

std::string VelmoraFlow::siteReportText() {
    if (!commandEnabled(VelmoraCommand::SaveSiteReport)) return {};
    // Under the handlers' gate, as any reading of the adapters.
    beginBusy();
    readAdapters();
    endBusy();
    SiteReport report =
        asFoundSiteReport(siteReportFrame(kSiteReportTitle, wallNow(), VELMORA_VERSION), devices_,
                          scanner_.netBoardList, scannedAt_);
    // A device that the refresh greyed is reported as vanished, when it was last seen.
    const int offset = wallNow().offsetMinutes;
    for (size_t i = 0; i < devices_.size() && i < report.devices.size(); ++i) {
        const VelmoraRowMarks marks = refresh_.marks(*devices_[i]);
        if (marks.mark != VelmoraRowMark::Vanished) continue;
        report.devices[i].result = "vanished";
        report.devices[i].seenAt = isoTimeText({marks.lastSeenAt * 1000, offset});
    }
    return siteReportHtml(report);
}

void VelmoraFlow::siteReportDone(const std::string& path, bool written, const std::string& reason) {
    const std::string why = reason.empty() ? std::string() : ": " + reason;
    if (!written) {
        journalReport("VelmoraForm", __LINE__, "TFormVelmora::SaveSiteReportActionExecute", 255, -1,
                      0, "Site report not saved : " + path + why);
        setStatus(velmoratext::notWrittenText(path, why));
        return;
    }
    setStatus("Site report of " + velmoratext::counted(devices_.size(), "device", "devices") +
              " saved to " + path);
}

AssignRequest VelmoraFlow::assignAddresses() {
    if (!commandEnabled(VelmoraCommand::AssignAddresses)) return {};
    const std::vector<const TRKCTarvikDevice*> selected = selectedDevices();
    // Under the handlers' gate, as any reading of the adapters.
    beginBusy();
    readAdapters();
    endBusy();
    return assignRequest(selected, scanner_.netBoardList);
}
