#include "CliScan.h"

#include <ostream>
#include <string>
#include <vector>

#include "AdapterNetwork.h"
#include "CliApply.h"
#include "CliJournal.h"
#include "CliWatch.h"
#include "Frame.h"
#include "SiteReport.h"
#include "WallClock.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace vcli {

namespace {

// The as-found report of the scan just made, written to path; false, said on err, when
// it could not be.
bool writeAsFoundReport(TRKCScanTarvikDevice& scanner, const std::string& path,
                        const std::string& scannedAt, std::ostream& err) {
    // Reading the adapters sends nothing.
    scanner.scanNetworkBoard();
    const SiteReport report =
        asFoundSiteReport(siteReportFrame(kSiteReportTitle, wallNow(), VELMORA_VERSION),
                          sortedDevices(scanner.deviceList), scanner.netBoardList, scannedAt);
    std::string why;
    if (writeTextFile(path, siteReportHtml(report), why)) return true;
    err << kProgram << ": the report " << path << " could not be written: " << why << "\n";
    return false;
}

}  // namespace

int noRouteCouldBroadcast(std::ostream& err) {
    err << kProgram << ": no scan request was sent: no network adapter can broadcast.\n";
    return EXIT_FAILED;
}

std::string failedRoutesText(const std::vector<FailedRoute>& routes) {
    std::vector<std::string> texts;
    texts.reserve(routes.size());
    for (const FailedRoute& route : routes) texts.push_back(route.text());
    return joined(texts, ", ");
}

int commandScan(TRKCScanTarvikDevice& scanner, Format format, const std::string& reportPath,
                std::ostream& out, std::ostream& err) {
    const ScanResult found = scanner.scan();
    const std::string scannedAt = isoTimeText(wallNow());
    const bool scanned = found.sent;
    writeRepeatedReports(found.repeatedReports, err);
    if (!scanned && found.failedRoutes.empty()) return failedSeeJournal(err, "the scan failed");
    // What the adapters that could send received is listed all the same.
    writeDevices(out, sortedDevices(scanner.deviceList), format);
    noteConflicts(found, err);
    // The adapters that have no link, read with the scan: their networks were not asked.
    for (const AdapterWithoutLink& adapter : found.withoutLink)
        err << kProgram << ": " << adapter.text() << "\n";
    if (!scanned) {
        err << kProgram << ": the scan request could not be sent through "
            << failedRoutesText(found.failedRoutes) << "; see " << journalFile() << "\n";
        if (!found.askedFrom.empty()) {
            err << kProgram << ": the list holds the devices that answered through "
                << joined(found.askedFrom, ", ") << ".\n";
        }
        return EXIT_FAILED;
    }
    if (found.askedFrom.empty()) return noRouteCouldBroadcast(err);
    if (found.devices->empty()) {
        err << kProgram << ": no device answered the scan request sent from "
            << joined(found.askedFrom, ", ") << ".\n"
            << "A host firewall can drop the devices' replies, which come from UDP port "
            << TARVIK_UDP_PORT << ".\n";
    } else if (const std::string silent = found.silentNetworksText(); !silent.empty()) {
        err << kProgram << ": " << silent << ".\n";
    }
    if (found.droppedReplies > 0) {
        err << kProgram << ": " << Exchange::droppedRepliesText(found.droppedReplies) << "\n";
    }
    if (!reportPath.empty() && !writeAsFoundReport(scanner, reportPath, scannedAt, err))
        return EXIT_FAILED;
    return EXIT_DONE;
}

int commandAdapters(TRKCScanTarvikDevice& scanner, Format format, std::ostream& out,
                    std::ostream& err) {
    bool walked = scanner.scanNetworkBoard();
    // What the walk listed before a failure is shown all the same.
    writeAdapters(out, sortedAdapters(scanner.netBoardList), format);
    if (!walked) return failedSeeJournal(err, "the adapter list could not be read");
    return EXIT_DONE;
}

int commandProbe(TRKCScanTarvikDevice& scanner, const std::string& address, bool json,
                 std::ostream& out) {
    NewAddressProbe found = scanner.probe(address);
    // An old neighbour entry names a device: a scan tells whether it answers elsewhere
    // now (it left the address) or there (it holds it).
    if (found.outcome == ProbeOutcome::NotChecked && !found.oldEntryMac.empty())
        found = settleProbe(found, scanner.scan());
    const ProbeOutcome outcome = found.outcome;
    const bool checked = outcome != ProbeOutcome::NotChecked;
    if (json) {
        nlohmann::ordered_json answered = nullptr;
        if (checked) answered = outcome == ProbeOutcome::Answered;
        // Why it cannot tell, or what else than an echo reply showed the address in use.
        nlohmann::ordered_json reason = nullptr;
        if (!found.reason.empty()) reason = found.reason;
        out << renderJson({{"address", address}, {"answered", answered}, {"reason", reason}});
    } else if (checked) {
        out << (outcome == ProbeOutcome::Answered ? "in use" : "free");
        if (!found.reason.empty()) out << " (" << found.reason << ")";
        out << "\n";
    } else {
        out << "cannot tell: " << found.reason << "\n";
    }
    return checked ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace vcli
