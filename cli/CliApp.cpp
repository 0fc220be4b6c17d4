#include "CliApp.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <vector>

#include "AdapterNetwork.h"
#include "ChangeLog.h"
#include "CliApply.h"
#include "CliHistory.h"
#include "DataFolder.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "OutputStream.h"
#include "ServiceManager.h"
#include "SiteReport.h"
#include "StopSignals.h"
#include "TextHelpers.h"
#include "WallClock.h"
#include "WatchSettings.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace vcli {

namespace {

const char* const kProgram = "velmora-cli";
const char* const kApplicationName = "Velmora";
constexpr int32_t kReplyWaitMs = 500;
constexpr int32_t kMaxReplyWaitMs = 3600000;
const char* const kVerboseHelp = "also show every journal entry on standard error";
constexpr auto kVerifyTimeoutSeconds = static_cast<int32_t>(kVerifyTimeout.count());
constexpr int32_t kMaxVerifyTimeoutSeconds = 3600;

std::string journalFile() {
    const auto& s = journalSettings();
    return s.folder + JOURNAL_PATH_SEPARATOR + "Error_" + s.applicationName + ".log";
}

// A failure whose details the journal's error file holds.
int failedSeeJournal(std::ostream& err, const char* what) {
    err << kProgram << ": " << what << "; see " << journalFile() << "\n";
    return EXIT_FAILED;
}

// The journal's tap and box hook write to this run's error stream, and so does the
// first entry that it loses (a full disk); all are taken away again when the run ends.
class JournalHooks {
  public:
    JournalHooks(std::ostream& err, bool verbose) {
        journalSetMessageBoxHook([&err](const std::string& caption, const std::string& text,
                                        unsigned) { err << caption << ": " << text << "\n"; });
        journalSetLossHook([this, &err](const JournalLoss& loss) {
            if (lossSaid_) return;
            lossSaid_ = true;
            err << kProgram << ": a journal entry could not be written to " << loss.path << ": "
                << loss.reason << " (later ones may be lost too)\n";
        });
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
        journalSetLossHook(nullptr);
    }
    JournalHooks(const JournalHooks&) = delete;
    JournalHooks& operator=(const JournalHooks&) = delete;

  private:
    bool lossSaid_ = false;
};

// A command's output is checked once it has ended: a write that failed (a full disk, a
// reader that has gone) is said once, and its exit code gives way to EXIT_OUTPUT_FAILED.
int checkedOutput(int code, std::ostream& out, std::ostream& err) {
    std::string reason;
    if (outputWritten(out, reason)) return code;
    err << kProgram << ": output could not be written" << (reason.empty() ? "" : ": " + reason)
        << "\n";
    return EXIT_OUTPUT_FAILED;
}

std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : separator) + text;
    return out;
}

// Nothing was sent when no route could broadcast: the scan had nobody to ask.
int noRouteCouldBroadcast(std::ostream& err) {
    err << kProgram << ": no scan request was sent: no network adapter can broadcast.\n";
    return EXIT_FAILED;
}

std::vector<std::string> failedRouteTexts(const std::vector<FailedRoute>& routes) {
    std::vector<std::string> texts;
    for (const FailedRoute& route : routes) texts.push_back(route.text());
    return texts;
}

// ---------------------------------------------------------------------------
// The commands over a scanner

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
            << joined(failedRouteTexts(found.failedRoutes), ", ") << "; see " << journalFile()
            << "\n";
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

// ---- set-ip: the core's address change in words

// The probe as set-ip shows it: "free", "in use", "not checked" (the probe could not
// tell) or "skipped"; none when not reached.
std::optional<std::string> probeText(const AddressChangeResult& result) {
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
        err << kProgram << ": the "
            << (result.status == AddressChangeStatus::ScanFailed ? "scan request"
                                                                 : "address change")
            << " could not be sent through " << joined(failedRouteTexts(result.failedRoutes), ", ");
        if (!result.sentOn.empty()) err << "; it went out through " << sentOnText(scanner, result);
        err << ".\n";
    }
    // After a stop: what was done, and the exit code 1.
    if (result.stopped) {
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
                err << "did not answer the scans that followed for "
                    << std::chrono::duration_cast<std::chrono::seconds>(request.verifyTimeout)
                           .count()
                    << " s (--verify-timeout).\n";
            }
            return EXIT_NOT_VERIFIED;
    }
    return EXIT_FAILED;
}

nlohmann::ordered_json setIpJson(const AddressChangeRequest& request,
                                 const AddressChangeResult& result) {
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
        out << "failed on " << joined(failedRouteTexts(result.failedRoutes), ", ") << "\n";
    }
    out << "verified  " << (result.verified ? yesNo(*result.verified) : "skipped") << "\n";
}

int commandSetIp(TRKCScanTarvikDevice& scanner, const AddressChangeRequest& request, bool json,
                 std::ostream& out, std::ostream& err) {
    const AddressChangeResult result = changeDeviceAddress(scanner, request);
    writeRepeatedReports(result.repeatedReports, err);
    const int code = reportSetIp(scanner, request, result, err);
    if (const std::string failure = changeLogFailure(); !failure.empty())
        err << kProgram << ": the change log could not be written: " << failure << "\n";
    if (code != EXIT_USAGE) {
        if (json) {
            out << renderJson(setIpJson(request, result));
        } else if (result.sent || !result.sentOn.empty()) {
            printSetIp(out, scanner, request, result);
        }
    }
    return code;
}

// The stop requests of set-ip and apply: the environment's, else SIGINT and SIGTERM
// (Ctrl+C, Ctrl+Break and closing the console on Windows), held from the command's
// start to its end.
class CommandStops {
  public:
    explicit CommandStops(const CliEnvironment& environment) : given_(environment.stopRequests) {
        if (!given_) signals_ = std::make_unique<StopSignals>();
    }
    StopRequests requests() {
        if (given_) return given_;
        return [this] { return signals_->requests(); };
    }

  private:
    std::function<int()> given_;
    std::unique_ptr<StopSignals> signals_;
};

// ---------------------------------------------------------------------------
// The command table

// What the command line set: every command's options share these.
struct Options {
    bool verbose = false;
    int32_t wait = kReplyWaitMs;
    bool json = false;
    bool csv = false;
    std::string address;
    std::string mac;
    std::string adapter;
    std::string mask;
    bool force = false;
    bool noVerify = false;
    int32_t verifyTimeout = kVerifyTimeoutSeconds;
    ApplyOptions apply;
    std::string compare;  // scan --compare FILE
    std::string report;   // scan --report FILE
    std::string since;    // history --since DATE
    WatchOptions watch;
    std::string watchSettings;  // watch --settings FILE
    std::string watchExecHelp;  // (watch --exec: taken by runCli before the parse)

    Format format() const {
        if (json) return Format::Json;
        if (csv) return Format::Csv;
        return Format::Table;
    }
};

// One run of a parsed command: its streams and what it may use.
struct Run {
    const CLI::App& command;
    const Options& options;
    std::ostream& out;
    std::ostream& err;
    const CliEnvironment& environment;

    int usageError(const std::string& message) const;

    // Runs work over a scanner that waits replyWaitMs for replies, with the journal
    // set up and its hooks on this run's error stream.
    template <class Work>
    int withScanner(int32_t replyWaitMs, Work work) const {
        try {
            JournalHooks hooks(err, options.verbose);
            if (environment.setUpJournal) environment.setUpJournal();
            TRKCScanTarvikDevice scanner(replyWaitMs);
            return work(scanner);
        } catch (const std::exception& e) {
            err << kProgram << ": " << e.what() << "\n";
            return EXIT_FAILED;
        }
    }
};

struct Command {
    const char* name;
    const char* help;
    // The usage line's words after the command's name.
    const char* synopsis;
    // Adds the command's own options, bound to the shared ones.
    void (*addOptions)(CLI::App& command, Options& options);
    // Whether it takes -v (every command does).
    bool verbose;
    int (*run)(const Run& run);
};

void addFormats(CLI::App& command, Options& o) {
    auto* json = command.add_flag("--json", o.json, "output as JSON");
    auto* csv = command.add_flag("--csv", o.csv, "output as CSV (RFC 4180)");
    json->excludes(csv);
}

const Command kCommands[] = {
    {"scan", "list the devices that answer on every IPv4 network",
     "[--wait MS] [--json | --csv] [--compare FILE] [--report FILE.html] [-v]",
     [](CLI::App& c, Options& o) {
         c.add_option("--wait", o.wait, "milliseconds to wait for replies on each network")
             ->type_name("MS")
             ->check(CLI::Range(0, kMaxReplyWaitMs))
             ->capture_default_str();
         addFormats(c, o);
         c.add_option("--compare", o.compare,
                      "compare with a saved scan --json: its differences as events; exit " +
                          std::to_string(EXIT_DIFFERENT) + " when there are any")
             ->type_name("FILE")
             ->excludes("--csv");
         c.add_option("--report", o.report,
                      "also write the site's report as found: one HTML page, printable on A4")
             ->type_name("FILE.html")
             ->excludes("--compare");
     },
     true,
     [](const Run& r) {
         return r.withScanner(r.options.wait, [&](TRKCScanTarvikDevice& scanner) {
             if (r.command.count("--compare") != 0) {
                 return runCompare(scanner, r.options.compare, r.options.json,
                                   r.environment.watchTiming, r.out, r.err);
             }
             return commandScan(scanner, r.options.format(), r.options.report, r.out, r.err);
         });
     }},
    {"adapters", "list this PC's adapters that are up", "[--json | --csv] [-v]", addFormats, true,
     [](const Run& r) {
         return r.withScanner(kReplyWaitMs, [&](TRKCScanTarvikDevice& scanner) {
             return commandAdapters(scanner, r.options.format(), r.out, r.err);
         });
     }},
    {"probe", "tell whether something answers at ADDRESS", "ADDRESS [--json] [-v]",
     [](CLI::App& c, Options& o) {
         c.add_option("ADDRESS", o.address, "IPv4 address, dotted quad")->required();
         c.add_flag("--json", o.json, "output as JSON");
     },
     true,
     [](const Run& r) {
         if (!Ipv4Address::fromText(r.options.address)) {
             return r.usageError("not an IPv4 address: " + r.options.address);
         }
         return r.withScanner(kReplyWaitMs, [&](TRKCScanTarvikDevice& scanner) {
             return commandProbe(scanner, r.options.address, r.options.json, r.out);
         });
     }},
    {"set-ip", "give the device with MAC the address ADDRESS",
     "MAC ADDRESS [--adapter NAME-OR-ADDRESS] [--mask MASK] [--force] "
     "[--no-verify | --verify-timeout S] [--wait MS] [--json] [-v]",
     [](CLI::App& c, Options& o) {
         c.add_option("MAC", o.mac,
                      "the device's MAC address: 12 hex digits, pairs joined by - or :, or "
                      "groups of four joined by .")
             ->required();
         c.add_option("ADDRESS", o.address, "the new IPv4 address, dotted quad")->required();
         c.add_option("--adapter", o.adapter, "the adapter on the device's network")
             ->type_name("NAME-OR-ADDRESS");
         c.add_option("--mask", o.mask,
                      "the subnet mask to send (default: the class mask of the adapter's "
                      "address)")
             ->type_name("MASK");
         c.add_flag("--force", o.force,
                    "change the address even when something answers there, or when it takes "
                    "the device off the network it answered on");
         auto* noVerify =
             c.add_flag("--no-verify", o.noVerify, "do not scan again to check the change");
         c.add_option("--verify-timeout", o.verifyTimeout,
                      "seconds to keep scanning until the device answers at ADDRESS")
             ->type_name("S")
             ->check(CLI::Range(0, kMaxVerifyTimeoutSeconds))
             ->capture_default_str()
             ->excludes(noVerify);
         c.add_option("--wait", o.wait, "milliseconds to wait for replies on each network")
             ->type_name("MS")
             ->check(CLI::Range(0, kMaxReplyWaitMs))
             ->capture_default_str();
         c.add_flag("--json", o.json, "output as JSON");
     },
     true,
     [](const Run& r) {
         const Options& o = r.options;
         auto mac = macFromText(o.mac);
         if (!mac) {
             return r.usageError("not a MAC address: " + o.mac + " (give " + kMacForms + ")");
         }
         AddressChangeRequest request;
         request.mac = *mac;
         request.address = o.address;
         request.force = o.force;
         request.verify = !o.noVerify;
         request.verifyTimeout = std::chrono::seconds(o.verifyTimeout);
         if (r.command.count("--adapter") != 0) request.adapter = o.adapter;
         if (r.command.count("--mask") != 0) {
             request.mask = maskFromText(o.mask);
             if (!request.mask) {
                 return r.usageError("not a subnet mask: " + o.mask +
                                     " (give a dotted quad of leading ones, such as "
                                     "255.255.255.0)");
             }
         }
         CommandStops stops(r.environment);
         request.stopRequests = stops.requests();
         return r.withScanner(o.wait, [&](TRKCScanTarvikDevice& scanner) {
             return commandSetIp(scanner, request, o.json, r.out, r.err);
         });
     }},
    {"apply",
     "give every device of an address plan its address (CSV; columns: mac, ip (an address, or "
     "auto: one from the pool), adapter, name (a guard), mask, pool (FIRST-LAST))",
     "PLAN [--pool FIRST-LAST] [--mask class|adapter|MASK] [--dry-run] [--force] "
     "[--verify-timeout S] [--wait MS] [--report FILE.html] [--json | --csv] [-v]",
     [](CLI::App& c, Options& o) {
         c.add_option("PLAN", o.apply.planPath,
                      "the plan's CSV file (UTF-8; commas, semicolons or tabs between "
                      "fields): a header row naming mac and ip, and adapter, name, mask and "
                      "pool as wanted, then one row per device")
             ->required();
         c.add_option("--pool", o.apply.pool,
                      "the addresses that rows whose ip is auto take theirs from, lowest free "
                      "first (a row's pool column comes first)")
             ->type_name("FIRST-LAST");
         c.add_option("--mask", o.apply.mask,
                      "the mask for rows without one: class (the class mask of the adapter's "
                      "address, the default), adapter (its own network's) or a subnet mask")
             ->type_name("class|adapter|MASK");
         c.add_option("--report", o.apply.reportPath,
                      "also write the handover report: one HTML page, printable on A4")
             ->type_name("FILE.html");
         c.add_flag("--dry-run", o.apply.dryRun,
                    "scan and probe, show the steps, send no address change");
         c.add_flag("--force", o.apply.force,
                    "change a target even where something answers or the probe cannot tell, "
                    "or where it takes the device off the network it answered on");
         c.add_option("--verify-timeout", o.apply.verifyTimeoutSeconds,
                      "seconds of rescans to see each moved device at its address")
             ->type_name("S")
             ->check(CLI::Range(0, kMaxVerifyTimeoutSeconds))
             ->capture_default_str();
         c.add_option("--wait", o.wait, "milliseconds to wait for replies on each network")
             ->type_name("MS")
             ->check(CLI::Range(0, kMaxReplyWaitMs))
             ->capture_default_str();
         addFormats(c, o);
     },
     true,
     [](const Run& r) {
         std::optional<AddressPool> pool;
         if (r.command.count("--pool") != 0) {
             std::string reason;
             pool = poolFromText(r.options.apply.pool, reason);
             if (!pool) return r.usageError("--pool: " + reason);
         }
         if (PlanOptions mask; !readPlanMask(r.options.apply.mask, mask)) {
             return r.usageError("--mask: not class, adapter or a subnet mask: " +
                                 r.options.apply.mask);
         }
         // Read and checked whole before anything is sent, not even a scan request.
         const PlanFileRead file = readPlanFile(r.options.apply.planPath);
         if (!file.read) {
             return r.usageError("cannot read the plan " + r.options.apply.planPath + ": " +
                                 file.reason);
         }
         AddressPlan plan = readAddressPlan(file.text, normaliseMac, pool);
         if (!plan.problems.empty()) return reportRefusedPlan(plan, r.err);
         const std::filesystem::path planPath(
             std::u8string(r.options.apply.planPath.begin(), r.options.apply.planPath.end()));
         const std::u8string fileName = planPath.filename().u8string();
         plan.file = std::string(fileName.begin(), fileName.end());
         CommandStops stops(r.environment);
         ApplyOptions apply = r.options.apply;
         apply.version = VELMORA_VERSION;
         apply.stopRequests = stops.requests();
         return r.withScanner(r.options.wait, [&](TRKCScanTarvikDevice& scanner) {
             return commandApply(scanner, plan, apply, r.options.format(), r.out, r.err);
         });
     }},
    {"history",
     "list the address changes recorded in the change log (Changes_Velmora.jsonl in the data "
     "folder), each with its latest result; sends nothing",
     "[--mac MAC] [--since DATE] [--json | --csv] [-v]",
     [](CLI::App& c, Options& o) {
         c.add_option("--mac", o.mac, "only the changes of this device")->type_name("MAC");
         c.add_option("--since", o.since,
                      "only the changes sent at or after DATE (2026-12-16, or a date and a "
                      "local time such as 2026-12-16T13:20)")
             ->type_name("DATE");
         addFormats(c, o);
     },
     true,
     [](const Run& r) {
         ChangeFilter filter;
         if (r.command.count("--mac") != 0) {
             filter.mac = macFromText(r.options.mac);
             if (!filter.mac) {
                 return r.usageError("not a MAC address: " + r.options.mac + " (give " + kMacForms +
                                     ")");
             }
         }
         if (r.command.count("--since") != 0) {
             filter.sinceEpochMs = instantOfIsoText(r.options.since);
             if (!filter.sinceEpochMs) {
                 return r.usageError("not a date: " + r.options.since +
                                     " (give 2026-12-16, or a date and time such as "
                                     "2026-12-16T13:20)");
             }
         }
         JournalHooks hooks(r.err, r.options.verbose);
         if (r.environment.setUpJournal) r.environment.setUpJournal();
         return commandHistory(changeLogPath(), filter, r.options.format(), r.out, r.err);
     }},
    {"watch",
     "scan again and again and say what changed: devices that appear, change, vanish, "
     "return or share an address",
     "[--interval S] [--misses N] [--cycles N] [--baseline FILE] [--wait MS] [--json] "
     "[--journald] [--metrics-file PATH] [--exec-timeout S] [--settings FILE] "
     "[--exec CMD [ARG...]] [-v]",
     [](CLI::App& c, Options& o) {
         c.add_option("--interval", o.watch.intervalSeconds,
                      "seconds from the start of one scan to the start of the next")
             ->type_name("S")
             ->check(CLI::Range(0.0, kMaxIntervalSeconds))
             ->capture_default_str();
         c.add_option("--misses", o.watch.misses,
                      "scans in a row that miss a device before it is vanished")
             ->type_name("N")
             ->check(CLI::Range(1, kMaxMisses))
             ->capture_default_str();
         c.add_option("--cycles", o.watch.cycles, "stop after N scans (default: until stopped)")
             ->type_name("N")
             ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
         c.add_option("--baseline", o.watch.baseline,
                      "a saved scan --json to compare the first scan with")
             ->type_name("FILE");
         c.add_option("--wait", o.wait, "milliseconds to wait for replies on each network")
             ->type_name("MS")
             ->check(CLI::Range(0, kMaxReplyWaitMs))
             ->capture_default_str();
         c.add_flag("--json", o.watch.json, "one JSON object per event (JSON Lines)");
         c.add_flag("--journald", o.watch.journald,
                    "each event into the system journal too, with its fields (so also when "
                    "started by systemd)");
         c.add_option("--metrics-file", o.watch.metricsFile,
                      "rewrite this node exporter textfile (*.prom) after every scan")
             ->type_name("PATH");
         c.add_option("--exec-timeout", o.watch.execTimeoutSeconds,
                      "seconds after which a hook's run is killed")
             ->type_name("S")
             ->check(CLI::Range(0.001, kMaxExecTimeoutSeconds))
             ->capture_default_str();
         c.add_option("--settings", o.watchSettings,
                      "read the watch's options from FILE, one a line without its --, as "
                      "velmora-watch.service does (options given here win)")
             ->type_name("FILE");
         // Never parsed here: runCli takes it and everything after it.
         c.add_option("--exec", o.watchExecHelp,
                      "run CMD with its ARGs for every event, never through a shell, the event "
                      "in VELMORA_* variables and as a JSON line on standard input; the last "
                      "option: the rest of the line is the hook's")
             ->type_name("CMD [ARG...]");
     },
     true,
     [](const Run& r) {
         WatchOptions watch = r.options.watch;
         int32_t wait = r.options.wait;
         if (!r.options.watchSettings.empty()) {
             WatchSettings settings;
             std::string error;
             if (!readWatchSettings(r.options.watchSettings, settings, error)) {
                 return r.usageError("the settings " + error);
             }
             // What the command line gives wins over the file.
             auto given = [&r](const char* option) { return r.command.count(option) != 0; };
             if (settings.interval && !given("--interval"))
                 watch.intervalSeconds = *settings.interval;
             if (settings.misses && !given("--misses")) watch.misses = *settings.misses;
             if (settings.wait && !given("--wait")) wait = *settings.wait;
             if (settings.cycles && !given("--cycles")) watch.cycles = *settings.cycles;
             if (settings.baseline && !given("--baseline")) watch.baseline = *settings.baseline;
             if (settings.json && !given("--json")) watch.json = *settings.json;
             if (settings.journald && !given("--journald")) watch.journald = *settings.journald;
             if (settings.metricsFile && !given("--metrics-file")) {
                 watch.metricsFile = *settings.metricsFile;
             }
             if (settings.execTimeout && !given("--exec-timeout")) {
                 watch.execTimeoutSeconds = *settings.execTimeout;
             }
             watch.hooks.insert(watch.hooks.begin(), settings.hooks.begin(), settings.hooks.end());
         }
         if (watch.journald && !svcman::available()) {
             return r.usageError("--journald: this build has no system journal");
         }
         // A hook that cannot run is found before the watch starts, never after.
         for (const auto& hook : watch.hooks) {
             std::string error;
             if (!findHookProgram(hook.front(), error)) return r.usageError("the hook " + error);
         }
         return r.withScanner(wait, [&](TRKCScanTarvikDevice& scanner) {
             return runWatch(scanner, watch, r.environment.watchTiming, r.out, r.err,
                             r.environment.runHook);
         });
     }},
    {"doctor",
     "check this PC: broadcast routes, ICMP echo, host firewall (as root), receive buffers, "
     "journal folder; sends nothing",
     "[-v]", [](CLI::App&, Options&) {}, true,
     [](const Run& r) {
         // Its checks use the journal only to report; it sets up no journal folder, which
         // it checks itself.
         JournalHooks hooks(r.err, r.options.verbose);
         // With -v, what the firewall's reader said when it could not read the rules.
         auto readFirewall = [&r]() {
             RulesetRead ruleset =
                 r.environment.readFirewall ? r.environment.readFirewall() : RulesetRead{};
             if (r.options.verbose && !ruleset.read && !ruleset.error.empty())
                 r.err << kProgram << ": note: firewall: " << ruleset.error << "\n";
             return ruleset;
         };
         // The profile as the journal's start-up takes it ($HOME; %USERPROFILE% on Windows).
         return commandDoctor(r.out, readFirewall, userProfile().c_str());
     }},
};

const Command* commandNamed(const std::string& name) {
    for (const Command& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// The usage line of a command; of the program when there is none.
std::string usageLine(const Command* command) {
    std::string line = std::string("Usage: ") + kProgram + " ";
    if (command == nullptr) {
        std::vector<std::string> names;
        for (const Command& c : kCommands) names.emplace_back(c.name);
        return line + "{" + joined(names, "|") + "} [options]   (" + kProgram + " --help)";
    }
    line += command->name;
    if (*command->synopsis != '\0') line += std::string(" ") + command->synopsis;
    return line;
}

int usageError(std::ostream& err, const Command* command, const std::string& message) {
    err << kProgram << ": " << message << "\n" << usageLine(command) << "\n";
    return EXIT_USAGE;
}

int Run::usageError(const std::string& message) const {
    return vcli::usageError(err, commandNamed(command.get_name()), message);
}

}  // namespace

void setUpJournal() { journalStartup(userProfile().c_str(), executablePath(), kApplicationName); }

AdapterChoice chooseAdapter(const NetBoardList& adapters, const std::optional<std::string>& wanted,
                            const std::string& heardOn) {
    const AdapterPick pick = pickAdapter(adapters, wanted, heardOn);
    return {pick.adapter,
            adapterProblemText(pick.problem, wanted, AdapterProblemWords::CommandLine)};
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

    // The records of this run's changes name this program; what failed in a run
    // before is forgotten.
    setChangeLogProgram(kProgram);
    resetChangeLogState();

    Options options;
    app.add_flag("-v,--verbose", options.verbose, kVerboseHelp);
    for (const Command& c : kCommands) {
        CLI::App* command = app.add_subcommand(c.name, c.help);
        c.addOptions(*command, options);
        if (c.verbose) command->add_flag("-v,--verbose", options.verbose, kVerboseHelp);
    }
    // After the commands, which would take it over as their own.
    app.footer(renderExitCodes());

    // A stray word where the command belongs is named as such.
    int commandAt = 0;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        if (commandNamed(word) == nullptr) {
            return usageError(err, nullptr, "unknown command: " + word);
        }
        commandAt = i;
        break;
    }
    // watch --exec CMD [ARG...]: the rest of the line is the hook's, whatever it holds.
    std::vector<const char*> words(argv, argv + argc);
    if (commandAt > 0 && std::string(argv[commandAt]) == "watch") {
        for (int i = commandAt + 1; i < argc; ++i) {
            const std::string word = argv[i];
            if (word == "--") break;
            if (word != "--exec" && word.rfind("--exec=", 0) != 0) continue;
            std::vector<std::string> hook;
            if (word != "--exec") hook.push_back(word.substr(7));
            hook.insert(hook.end(), argv + i + 1, argv + argc);
            if (hook.empty() || hook.front().empty()) {
                return usageError(err, commandNamed("watch"), "--exec needs a program to run");
            }
            options.watch.hooks.push_back(std::move(hook));
            words.resize(static_cast<size_t>(i));
            break;
        }
    }

    try {
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::CallForHelp& e) {
        return checkedOutput(app.exit(e, out, err), out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return checkedOutput(app.exit(e, out, err), out, err);
    } catch (const CLI::CallForVersion& e) {
        return checkedOutput(app.exit(e, out, err), out, err);
    } catch (const CLI::ParseError& e) {
        const Command* parsed = nullptr;
        for (const Command& c : kCommands) {
            if (app.get_subcommand(c.name)->parsed()) parsed = &c;
        }
        return usageError(err, parsed, e.what());
    }

    for (const Command& c : kCommands) {
        const CLI::App* command = app.get_subcommand(c.name);
        if (command->parsed())
            return checkedOutput(c.run({*command, options, out, err, environment}), out, err);
    }
    return EXIT_USAGE;  // (require_subcommand leaves no other way)
}

}  // namespace vcli
