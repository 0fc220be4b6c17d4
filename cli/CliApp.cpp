#include "CliApp.h"

#include <CLI/CLI.hpp>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>

#include "DataFolder.h"
#include "Globalfunctions.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace vcli {

namespace {

const char* const kProgram = "velmora-cli";
const char* const kApplicationName = "Velmora";
constexpr int32_t kReplyWaitMs = 500;
constexpr int32_t kMaxReplyWaitMs = 3600000;

const std::map<std::string, std::string> kUsage = {
    {"", "Usage: velmora-cli {scan|adapters|probe|set-ip|doctor} [options]   (velmora-cli --help)"},
    {"scan", "Usage: velmora-cli scan [--wait MS] [--json | --csv] [-v]"},
    {"adapters", "Usage: velmora-cli adapters [--json | --csv] [-v]"},
    {"probe", "Usage: velmora-cli probe ADDRESS [--json] [-v]"},
    {"set-ip",
     "Usage: velmora-cli set-ip MAC ADDRESS [--adapter NAME-OR-ADDRESS] [--force] "
     "[--no-verify] [--json] [-v]"},
    {"doctor", "Usage: velmora-cli doctor"},
};

std::string journalFile() {
    const auto& s = journalSettings();
    return s.folder + JOURNAL_PATH_SEPARATOR + "Error_" + s.applicationName + ".log";
}

// The journal's tap and box hook write to this run's error stream; both are
// taken away again when the run ends.
class JournalHooks {
  public:
    JournalHooks(std::ostream& err, bool verbose) {
        journalSetMessageBoxHook([&err](const std::string& caption, const std::string& text,
                                        unsigned) { err << caption << ": " << text << "\n"; });
        if (verbose) {
            journalSetTap([&err](const JournalEntry& e) {
                err << kProgram << ": " << (e.level == JOURNAL_LEVEL_ERROR ? "error" : "note")
                    << ": " << e.functionName << ": " << e.message << "\n";
            });
        }
    }
    ~JournalHooks() {
        journalSetTap(nullptr);
        journalSetMessageBoxHook(nullptr);
    }
    JournalHooks(const JournalHooks&) = delete;
    JournalHooks& operator=(const JournalHooks&) = delete;
};

Format formatOf(bool json, bool csv) {
    if (json) return Format::Json;
    if (csv) return Format::Csv;
    return Format::Table;
}

int usageError(std::ostream& err, const std::string& command, const std::string& message) {
    err << kProgram << ": " << message << "\n" << kUsage.at(command) << "\n";
    return EXIT_USAGE;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : ", ") + text;
    return out;
}

// Nothing was sent when no route could broadcast: the scan had nobody to ask.
bool noRouteCouldBroadcast(const TRKCScanTarvikDevice& scanner, std::ostream& err) {
    if (!scanner.broadcastAddresses.empty()) return false;
    err << kProgram << ": no scan request was sent: no network adapter can broadcast.\n";
    return true;
}

// Whether a device may be given the address in the network of the mask; says why not.
// Text that is no address at all goes on: the change refuses it with its journal
// report, as the window's does.
bool addressAllowed(const std::string& address, const std::array<uint8_t, 4>& mask,
                    std::ostream& err) {
    std::string reason;
    uint8_t bytes[4];
    if (TRKCScanTarvikDevice::checkNewAddress(address, mask, reason) ||
        !TRKCScanTarvikDevice::testIPAddress(address, bytes)) {
        return true;
    }
    err << kProgram << ": " << reason << ".\n";
    return false;
}

void printSetIp(std::ostream& out, const SetIpRequest& request, const SetIpOutcome& outcome) {
    auto yesNo = [](bool b) { return b ? "yes" : "no"; };
    out << "mac       " << request.mac << "\n";
    out << "address   " << request.address << "\n";
    out << "adapter   " << outcome.adapter.value_or("-");
    if (outcome.adapterAddress) {
        out << " (" << *outcome.adapterAddress << ", mask " << outcome.mask.value_or("-") << ")";
    }
    out << "\n";
    out << "probe     " << outcome.probe.value_or("-") << "\n";
    out << "sent      " << yesNo(outcome.sent) << "\n";
    out << "verified  " << (outcome.verified ? yesNo(*outcome.verified) : "skipped") << "\n";
}

}  // namespace

void setUpJournal() { journalStartup(userProfile().c_str(), executablePath(), kApplicationName); }

// ---------------------------------------------------------------------------
// Commands

int commandScan(TRKCScanTarvikDevice& scanner, Format format, std::ostream& out,
                std::ostream& err) {
    if (!scanner.scanTarvikDevice()) {
        err << kProgram << ": the scan failed; see " << journalFile() << "\n";
        return EXIT_FAILED;
    }
    writeDevices(out, sortedDevices(scanner.deviceList), format);
    if (noRouteCouldBroadcast(scanner, err)) return EXIT_FAILED;
    if (scanner.deviceList.empty()) {
        err << kProgram << ": no device answered the scan request sent from "
            << joined(scanner.broadcastAddresses) << ".\n"
            << "A host firewall can drop the devices' replies, which come from UDP port "
            << TARVIK_UDP_PORT << ".\n";
    }
    if (scanner.lastDroppedReplies > 0) {
        err << kProgram << ": "
            << TRKCScanTarvikDevice::droppedRepliesText(scanner.lastDroppedReplies) << "\n";
    }
    return EXIT_DONE;
}

int commandAdapters(TRKCScanTarvikDevice& scanner, Format format, std::ostream& out,
                    std::ostream& err) {
    bool walked = scanner.scanNetworkBoard();
    // What the walk listed before a failure is shown all the same.
    writeAdapters(out, sortedAdapters(scanner.netBoardList), format);
    if (!walked) {
        err << kProgram << ": the adapter list could not be read; see " << journalFile() << "\n";
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

int commandProbe(TRKCScanTarvikDevice& scanner, const std::string& address, bool json,
                 std::ostream& out) {
    scanner.testPing(address);
    const ProbeOutcome outcome = scanner.lastProbeOutcome;
    const bool checked = outcome != ProbeOutcome::NotChecked;
    if (json) {
        nlohmann::ordered_json answered = nullptr;
        if (checked) answered = outcome == ProbeOutcome::Answered;
        nlohmann::ordered_json reason = nullptr;
        if (!checked) reason = scanner.lastProbeReason;
        out << renderJson({{"address", address}, {"answered", answered}, {"reason", reason}});
    } else if (checked) {
        out << (outcome == ProbeOutcome::Answered ? "in use" : "free") << "\n";
    } else {
        out << "cannot tell: " << scanner.lastProbeReason << "\n";
    }
    return checked ? EXIT_DONE : EXIT_FAILED;
}

SetIpOutcome setIp(TRKCScanTarvikDevice& scanner, const SetIpRequest& request, std::ostream& err) {
    SetIpOutcome outcome;
    // What no network can make right is refused before anything is sent.
    if (!addressAllowed(request.address, {255, 255, 255, 255}, err)) {
        outcome.exitCode = EXIT_USAGE;
        return outcome;
    }
    bool scanned = scanner.scanTarvikDevice();
    const TRKCTarvikDevice* found = findDevice(scanner.deviceList, request.mac);
    if (found == nullptr) {
        if (!scanned) {
            err << kProgram << ": the scan failed; see " << journalFile() << "\n";
            outcome.exitCode = EXIT_FAILED;
        } else if (noRouteCouldBroadcast(scanner, err)) {
            outcome.exitCode = EXIT_FAILED;
        } else {
            err << kProgram << ": no device with the MAC address " << request.mac
                << " answered the scan.\n";
            outcome.exitCode = EXIT_NO_DEVICE;
        }
        return outcome;
    }
    // Copies: the scans below rebuild the lists behind these records.
    const TRKCTarvikDevice device = *found;

    if (!scanner.scanNetworkBoard()) {
        err << kProgram << ": the adapter list could not be read; see " << journalFile() << "\n";
        outcome.exitCode = EXIT_FAILED;
        return outcome;
    }
    AdapterChoice choice =
        chooseAdapter(scanner.netBoardList, request.adapter, device.localAddressText);
    if (choice.adapter == nullptr) {
        err << kProgram << ": " << choice.error << "\n";
        if (!scanner.netBoardList.empty()) {
            writeAdapters(err, sortedAdapters(scanner.netBoardList), Format::Table);
        }
        outcome.exitCode = EXIT_USAGE;
        return outcome;
    }
    const TRKCNetBoard adapter = *choice.adapter;
    outcome.adapter = adapter.name;
    outcome.adapterAddress = adapter.ipAddressText;
    outcome.mask = adapter.maskText;

    // The network and broadcast addresses of the network that the sent mask gives.
    if (!addressAllowed(request.address, adapter.mask, err)) {
        outcome.exitCode = EXIT_USAGE;
        return outcome;
    }

    uint8_t wanted[4] = {};
    const bool wellFormed = TRKCScanTarvikDevice::testIPAddress(request.address, wanted);
    if (request.force) {
        outcome.probe = "skipped";
    } else if (wellFormed) {
        // (Malformed text is not probed; the change below refuses it.)
        scanner.testPing(request.address);
        switch (scanner.lastProbeOutcome) {
            case ProbeOutcome::Answered:
                outcome.probe = "in use";
                err << "This IP Address is already used in your network.\n"
                    << "(--force changes the address all the same.)\n";
                outcome.exitCode = EXIT_ADDRESS_IN_USE;
                return outcome;
            case ProbeOutcome::NotChecked:
                outcome.probe = "not checked";
                err << kProgram << ": cannot tell whether something answers at " << request.address
                    << ": " << scanner.lastProbeReason << ".\n"
                    << "(--force changes the address all the same)\n";
                outcome.exitCode = EXIT_FAILED;
                return outcome;
            case ProbeOutcome::NoAnswer:
                outcome.probe = "free";
                break;
        }
    }

    {
        // The command awaits no answer, and what the device makes of it shows only in
        // the next scan: its broadcast need not wait for replies.
        const int32_t replyWait = scanner.replyWaitMs;
        scanner.replyWaitMs = 0;
        outcome.sent = scanner.velmora(device, adapter, request.address);
        scanner.replyWaitMs = replyWait;
    }
    if (!outcome.sent) {
        err << kProgram << ": the address change was not sent; see " << journalFile() << "\n";
        outcome.verified = false;
        outcome.exitCode = EXIT_FAILED;
        return outcome;
    }
    if (!request.verify) {
        outcome.exitCode = EXIT_DONE;
        return outcome;
    }

    scanner.scanTarvikDevice();
    const TRKCTarvikDevice* after = findDevice(scanner.deviceList, request.mac);
    outcome.verified = after != nullptr && std::equal(wanted, wanted + 4, after->ipAddress.begin());
    if (*outcome.verified) {
        outcome.exitCode = EXIT_DONE;
    } else {
        err << kProgram << ": the command was sent, but the device ";
        if (after == nullptr) {
            err << "did not answer the scan that followed.\n";
        } else {
            err << "still answers at " << after->ipAddressText << ", not at " << request.address
                << ".\n";
        }
        outcome.exitCode = EXIT_NOT_VERIFIED;
    }
    return outcome;
}

nlohmann::ordered_json setIpJson(const SetIpRequest& request, const SetIpOutcome& outcome) {
    auto orNull = [](const auto& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    return {{"mac", request.mac},
            {"address", request.address},
            {"adapter", orNull(outcome.adapter)},
            {"probe", orNull(outcome.probe)},
            {"sent", outcome.sent},
            {"verified", orNull(outcome.verified)}};
}

// ---------------------------------------------------------------------------
// The command line

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment) {
    CLI::App app{
        "Finds Tarvik devices, lists this PC's adapters and gives a device a new IPv4 "
        "address.",
        kProgram};
    app.set_version_flag("--version", std::string(kProgram) + " " + VELMORA_VERSION);
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");
    app.require_subcommand(1);

    bool verbose = false;
    const char* const verboseHelp = "also show every journal entry on standard error";
    app.add_flag("-v,--verbose", verbose, verboseHelp);

    int32_t wait = kReplyWaitMs;
    bool json = false;
    bool csv = false;
    std::string address;
    std::string mac;
    std::string adapter;
    bool force = false;
    bool noVerify = false;

    auto formats = [&](CLI::App* command) {
        auto* j = command->add_flag("--json", json, "output as JSON");
        auto* c = command->add_flag("--csv", csv, "output as CSV (RFC 4180)");
        j->excludes(c);
    };

    auto* scan = app.add_subcommand("scan", "list the devices that answer on every IPv4 network");
    scan->add_option("--wait", wait, "milliseconds to wait for replies on each network")
        ->type_name("MS")
        ->check(CLI::Range(0, kMaxReplyWaitMs))
        ->capture_default_str();
    formats(scan);

    auto* adapters = app.add_subcommand("adapters", "list this PC's adapters that are up");
    formats(adapters);

    auto* probe = app.add_subcommand("probe", "tell whether something answers at ADDRESS");
    probe->add_option("ADDRESS", address, "IPv4 address, dotted quad")->required();
    probe->add_flag("--json", json, "output as JSON");

    auto* setip = app.add_subcommand("set-ip", "give the device with MAC the address ADDRESS");
    setip->add_option("MAC", mac, "the device's MAC address, pairs joined by - or :")->required();
    setip->add_option("ADDRESS", address, "the new IPv4 address, dotted quad")->required();
    setip->add_option("--adapter", adapter, "the adapter on the device's network")
        ->type_name("NAME-OR-ADDRESS");
    setip->add_flag("--force", force, "change the address even when something answers there");
    setip->add_flag("--no-verify", noVerify, "do not scan again to check the change");
    setip->add_flag("--json", json, "output as JSON");

    for (auto* command : {scan, adapters, probe, setip}) {
        command->add_flag("-v,--verbose", verbose, verboseHelp);
    }

    auto* doctor = app.add_subcommand(
        "doctor",
        "check this PC: broadcast routes, ICMP echo, host firewall (as root), journal folder; "
        "sends nothing");

    // A stray word where the command belongs is named as such.
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        if (kUsage.count(word) == 0) return usageError(err, "", "unknown command: " + word);
        break;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        std::string command;
        for (auto* c : {scan, adapters, probe, setip, doctor}) {
            if (c->parsed()) command = c->get_name();
        }
        return usageError(err, command, e.what());
    }

    SetIpRequest request;
    if (setip->parsed()) {
        auto normalised = normaliseMac(mac);
        if (!normalised) return usageError(err, "set-ip", "not a MAC address: " + mac);
        request = {*normalised, address, std::nullopt, force, !noVerify};
        if (setip->count("--adapter") != 0) request.adapter = adapter;
    }
    if (probe->parsed()) {
        uint8_t bytes[4];
        if (!TRKCScanTarvikDevice::testIPAddress(address, bytes)) {
            return usageError(err, "probe", "not an IPv4 address: " + address);
        }
    }

    // The profile as the journal's start-up takes it ($HOME; %USERPROFILE% on Windows).
    if (doctor->parsed())
        return commandDoctor(out, environment.readFirewall, userProfile().c_str());

    try {
        JournalHooks hooks(err, verbose);
        if (environment.setUpJournal) environment.setUpJournal();

        TRKCScanTarvikDevice scanner(scan->parsed() ? wait : kReplyWaitMs);
        if (scan->parsed()) return commandScan(scanner, formatOf(json, csv), out, err);
        if (adapters->parsed()) return commandAdapters(scanner, formatOf(json, csv), out, err);
        if (probe->parsed()) return commandProbe(scanner, address, json, out);

        SetIpOutcome outcome = setIp(scanner, request, err);
        if (outcome.exitCode != EXIT_USAGE) {
            if (json) {
                out << renderJson(setIpJson(request, outcome));
            } else if (outcome.sent) {
                printSetIp(out, request, outcome);
            }
        }
        return outcome.exitCode;
    } catch (const std::exception& e) {
        err << kProgram << ": " << e.what() << "\n";
        return EXIT_FAILED;
    }
}

}  // namespace vcli
