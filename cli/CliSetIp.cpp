/*
 * Runs one address change and turns its result into text, JSON and an exit code. commandSetIp
 * makes the change first and then works from the result: reportSetIp words a failure on the error
 * stream and picks the code, and that code helps decide whether standard output gets anything.
 * printSetIp and setIpJson show the same result in two forms, both through probeText. The scanner
 * is passed along after the change because its adapter list supplies the names for the addresses a
 * command went out from.
 */
#include "CliSetIp.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AdapterNetwork.h"
#include "ChangeLog.h"
#include "CliApp.h"
#include "CliJournal.h"
#include "CliScan.h"

namespace vcli {

namespace {

// The probe as set-ip shows it: "free", "in use", "not checked" (the probe could not
// tell) or "skipped"; none when not reached.
std::optional<std::string> probeText(const AddressChangeResult& result) {
    // Tested before the probe itself, so a skipped probe reads as such whatever the outcome field
    // holds.
    if (result.probeSkipped) return "skipped";
    if (!result.probe) return std::nullopt;
    switch (*result.probe) {
        case ProbeOutcome::Answered:
            return "in use";
        case ProbeOutcome::NotChecked:
            return "not checked";
        case ProbeOutcome::NoAnswer:
            break;
    }
    return "free";
}

// The local addresses that a command went out from, each with its adapter's name when the
// adapter list holds it: "eth0 (192.168.1.10)".
std::string sentOnText(const TRKCScanTarvikDevice& scanner, const AddressChangeResult& result) {
    std::vector<std::string> texts;
    for (const std::string& address : result.sentOn) {
        FailedRoute route{address, {}};
        for (const auto& adapter : scanner.netBoardList) {
            // The loop runs on after a match: if two adapters hold the same address, the later one
            // in the list names it. With no match the name stays empty.
            if (adapter->ipAddressText == address) route.adapterName = adapter->name;
        }
        texts.push_back(route.text());
    }
    return texts.empty() ? "-" : joined(texts, ", ");
}

// Says on err why the change stopped; returns the exit code.
int reportSetIp(const TRKCScanTarvikDevice& scanner, const AddressChangeRequest& request,
                const AddressChangeResult& result, std::ostream& err) {
    // Adapters on which the command could not go out are named whatever else happened.
    if (!result.failedRoutes.empty()) {
        // A failed scan means that the request which failed was the scan's own; with another
        // status the failed routes are told as those of the address change. This block does not
        // return, so the reason for the stop or the status still follows.
        err << kProgram << ": the "
            << (result.status == AddressChangeStatus::ScanFailed ? "scan request"
                                                                 : "address change")
            << " could not be sent through " << failedRoutesText(result.failedRoutes);
        if (!result.sentOn.empty()) err << "; it went out through " << sentOnText(scanner, result);
        err << ".\n";
    }
    // After a stop: what was done, and the exit code 1.
    if (result.stopped) {
        // The status tells how far a stopped change came: Stopped means the command had not gone
        // out, while any other status is worded as sent and then split by whether the device was
        // seen at its new address. Even Done gives EXIT_FAILED here, unlike in the switch below.
        if (result.status == AddressChangeStatus::Stopped) {
            err << kProgram << ": stopped on request; the address change was not sent.\n";
            return EXIT_FAILED;
        }
        err << kProgram << ": stopped on request; the address change was sent";
        if (result.status == AddressChangeStatus::Done) {
            err << " and the device answers at " << request.address << ".\n";
        } else {
            err << ", but the device was not seen at " << request.address
                << " before the stop; run set-ip again to see it there.\n";
        }
        return EXIT_FAILED;
    }
    // No default label, so a compiler that warns of unhandled enumerators can point at a status
    // added later; the return after the switch covers a value that no case matches.
    switch (result.status) {
        case AddressChangeStatus::Done:
            return EXIT_DONE;
        case AddressChangeStatus::Stopped:
            err << kProgram << ": stopped on request; the address change was not sent.\n";
            return EXIT_FAILED;
        case AddressChangeStatus::AddressRefused:
            err << kProgram << ": " << result.reason << ".\n";
            return EXIT_USAGE;
        case AddressChangeStatus::OtherNetwork:
            err << kProgram << ": " << result.reason << ".\n"
                << "(--force changes the address all the same.)\n";
            return EXIT_USAGE;
        case AddressChangeStatus::ScanFailed:
            return failedSeeJournal(err, "the scan failed");
        case AddressChangeStatus::NoBroadcastRoute:
            return noRouteCouldBroadcast(err);
        case AddressChangeStatus::NoDevice:
            err << kProgram << ": no device with the MAC address " << request.mac
                << " answered the scan.\n";
            return EXIT_NO_DEVICE;
        case AddressChangeStatus::AdapterListFailed:
            return failedSeeJournal(err, "the adapter list could not be read");
        case AddressChangeStatus::NoAdapter:
            err << kProgram << ": "
                << adapterProblemText(result.adapterProblem, request.adapter,
                                      AdapterProblemWords::CommandLine)
                << "\n";
            if (!scanner.netBoardList.empty()) {
                writeAdapters(err, sortedAdapters(scanner.netBoardList), Format::Table);
            }
            return EXIT_USAGE;
        case AddressChangeStatus::AddressInUse:
            err << "This IP Address is already used in your network.\n";
            if (!result.reason.empty())
                err << kProgram << ": " << request.address << " " << result.reason << ".\n";
            err << "(--force changes the address all the same.)\n";
            return EXIT_ADDRESS_IN_USE;
        case AddressChangeStatus::NotProbed:
            err << kProgram << ": cannot tell whether something answers at " << request.address
                << ": " << result.reason << ".\n"
                << "(--force changes the address all the same)\n";
            return EXIT_FAILED;
        case AddressChangeStatus::NotSent:
            // Some adapters did carry the command, so the message names them next to the one that
            // did not; with an empty sentOn the general message is enough.
            if (!result.sentOn.empty()) {
                err << kProgram << ": the address change went out through "
                    << sentOnText(scanner, result) << ", but not through the device's adapter "
                    << (result.adapter ? result.adapter->name : "") << "; see " << journalFile()
                    << "\n";
                return EXIT_FAILED;
            }
            return failedSeeJournal(err, "the address change was not sent");
        case AddressChangeStatus::NotVerified:
            err << kProgram << ": the command was sent, but ";
            // Both fields are needed: the MAC was heard at the requested address and also at the
            // one in addressAfter. Without alsoAtTarget, addressAfter alone means the device is
            // still elsewhere, and an empty addressAfter is told as no answer.
            if (result.alsoAtTarget && result.addressAfter) {
                // Heard at the new address and at another in one scan: not moved for sure.
                err << "its MAC answers at " << request.address << " and at "
                    << *result.addressAfter << " too: two devices answer with it, or the device "
                    << "never left " << *result.addressAfter << ".\n";
                return EXIT_NOT_VERIFIED;
            }
            err << "the device ";
            if (result.addressAfter) {
                err << "still answers at " << *result.addressAfter << ", not at " << request.address
                    << ".\n";
            } else {
                // duration_cast drops a fraction of a second: a limit of 2.5 s would be printed as
                // 2.
                err << "did not answer the scans that followed for "
                    << std::chrono::duration_cast<std::chrono::seconds>(request.verifyTimeout)
                           .count()
                    << " s (--verify-timeout).\n";
            }
            return EXIT_NOT_VERIFIED;
    }
    return EXIT_FAILED;
}

// Every key is written whatever the status, so a reader can rely on the set of keys: what the
// change did not reach is null, and failed_adapters is an empty array when no route failed.
nlohmann::ordered_json setIpJson(const AddressChangeRequest& request,
                                 const AddressChangeResult& result) {
    // v is an optional and its test asks for presence, not for truth: a verified that holds false
    // is written as false, and only one without a value becomes null.
    auto orNull = [](const auto& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    std::optional<std::string> adapter;
    std::optional<std::string> network;
    if (result.adapter) {
        adapter = result.adapter->name;
        network = networkText(*result.adapter);
    }
    std::optional<std::string> mask;
    if (result.mask) mask = result.mask->text();
    nlohmann::ordered_json failed = nlohmann::ordered_json::array();
    for (const FailedRoute& route : result.failedRoutes)
        failed.push_back(route.adapterName.empty() ? route.localAddressText : route.adapterName);
    return {{"mac", request.mac},         {"address", request.address},
            {"adapter", orNull(adapter)}, {"network", orNull(network)},
            {"mask", orNull(mask)},       {"probe", orNull(probeText(result))},
            {"sent", result.sent},        {"verified", orNull(result.verified)},
            {"failed_adapters", failed}};
}

// Labels are padded to ten columns, the width of "failed on " with its space, so the values line
// up. An adapter, mask or probe that the change did not reach is shown as a dash.
void printSetIp(std::ostream& out, const TRKCScanTarvikDevice& scanner,
                const AddressChangeRequest& request, const AddressChangeResult& result) {
    auto yesNo = [](bool b) { return b ? "yes" : "no"; };
    out << "mac       " << request.mac << "\n";
    out << "address   " << request.address << "\n";
    out << "adapter   " << (result.adapter ? result.adapter->name : "-");
    if (result.adapter) {
        out << " (" << result.adapter->ipAddressText << ", network " << networkText(*result.adapter)
            << ")";
    }
    out << "\n";
    out << "mask      " << (result.mask ? result.mask->text() : "-");
    if (result.adapter && result.mask) {
        const std::string comparison = maskComparison(*result.mask, *result.adapter);
        if (!comparison.empty()) out << " (" << comparison << ")";
    }
    out << "\n";
    out << "probe     " << probeText(result).value_or("-") << "\n";
    out << "sent      " << yesNo(result.sent) << "\n";
    if (!result.failedRoutes.empty()) {
        out << "sent on   " << sentOnText(scanner, result) << "\n";
        out << "failed on " << failedRoutesText(result.failedRoutes) << "\n";
    }
    // No value and false differ here: without a check the line reads "skipped", with one that
    // failed "no".
    out << "verified  " << (result.verified ? yesNo(*result.verified) : "skipped") << "\n";
}

}  // namespace

int commandSetIp(TRKCScanTarvikDevice& scanner, const AddressChangeRequest& request, bool json,
                 std::ostream& out, std::ostream& err) {
    const AddressChangeResult result = changeDeviceAddress(scanner, request);
    writeRepeatedReports(result.repeatedReports, err);
    const int code = reportSetIp(scanner, request, result, err);
    // A change log that could not be written is said but leaves the exit code alone, which still
    // tells how the address change went.
    if (const std::string failure = changeLogFailure(); !failure.empty())
        err << kProgram << ": the change log could not be written: " << failure << "\n";
    // Wrong usage prints nothing on standard output, not even with JSON. For the other codes the
    // JSON is always written, but the text summary appears only when the command counts as sent or
    // went out on at least one adapter; a change that stopped earlier has just its reason on the
    // error stream.
    if (code != EXIT_USAGE) {
        if (json) {
            out << renderJson(setIpJson(request, result));
        } else if (result.sent || !result.sentOn.empty()) {
            printSetIp(out, scanner, request, result);
        }
    }
    return code;
}

}  // namespace vcli
