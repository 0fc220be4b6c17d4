/*
 * Turns one command line into one command run and an exit code. runCli registers the rows of
 * kCommands as CLI11 subcommands, binds their options to a single Options object, and hands the
 * row that was parsed a Run with that object, the streams and the environment. The row's function
 * first checks what the parser could not, then, except for history and doctor, opens a scanner
 * through Run::withScanner and calls the command's own code with it. The code that comes back
 * passes through checkedOutput, so lost output changes the result. The words of a watch hook have
 * to be cut off before the parse, because CLI11 would otherwise read them as options of watch.
 */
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
#include "CliJournal.h"
#include "CliScan.h"
#include "CliSetIp.h"
#include "DataFolder.h"
#include "Ipv4Address.h"
#include "OutputStream.h"
#include "ServiceManager.h"
#include "StopSignals.h"
#include "TextHelpers.h"
#include "WallClock.h"
#include "WatchSettings.h"

#ifndef VELMORA_VERSION
// Stands in when the build defines no version; --version prints it and apply receives it in its
// options.
#define VELMORA_VERSION "0"
#endif

namespace vcli {

namespace {

// The default of --wait, and the fixed wait of adapters and probe, which have no such option.
constexpr int32_t kReplyWaitMs = 500;
// One hour in milliseconds, the highest --wait accepted.
constexpr int32_t kMaxReplyWaitMs = 3600000;
const char* const kVerboseHelp = "also show every journal entry on standard error";
// The bare count is later turned back into std::chrono::seconds for set-ip, so kVerifyTimeout has
// to be a duration in seconds for the default to keep its meaning.
constexpr auto kVerifyTimeoutSeconds = static_cast<int32_t>(kVerifyTimeout.count());
constexpr int32_t kMaxVerifyTimeoutSeconds = 3600;

// A command's output is checked once it has ended: a write that failed (a full disk, a
// reader that has gone) is said once, and its exit code gives way to EXIT_OUTPUT_FAILED.
int checkedOutput(int code, std::ostream& out, std::ostream& err) {
    std::string reason;
    if (outputWritten(out, reason)) return code;
    err << kProgram << ": output could not be written" << (reason.empty() ? "" : ": " + reason)
        << "\n";
    // The command's own code is dropped here: a comparison that would have ended with
    // EXIT_DIFFERENT does not report that when its lines could not be written.
    return EXIT_OUTPUT_FAILED;
}

// The stop requests of set-ip and apply: the environment's, else SIGINT and SIGTERM
// (Ctrl+C, Ctrl+Break and closing the console on Windows), held from the command's
// start to its end.
class CommandStops {
  public:
    // StopSignals is created only when the environment brings no counter of its own; otherwise
    // signals_ stays null, which is why requests() tests given_ before it touches signals_.
    explicit CommandStops(const CliEnvironment& environment) : given_(environment.stopRequests) {
        if (!given_) signals_ = std::make_unique<StopSignals>();
    }
    StopRequests requests() {
        if (given_) return given_;
        // The returned function points back at this object, so the CommandStops must outlive every
        // use of it. Callers keep it as a local that is declared before the scanner runs and dies
        // after the command has returned.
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
    // Its initial value is also what the help shows as the default, since addWait captures it from
    // here.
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

    // Where both flags exist, addFormats has made them exclude each other, so the order of the two
    // tests never decides between them.
    Format format() const {
        if (json) return Format::Json;
        if (csv) return Format::Csv;
        return Format::Table;
    }
};

// One run of a parsed command: its streams and what it may use.
struct Run {
    // The members are references to runCli's locals, so a Run must not be kept past the command.
    // The parsed subcommand is here for its count(), which tells an option that was given from one
    // left at its default.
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
        // Journal set-up, the scanner's construction and the work itself all lie inside the try,
        // so a std::exception from any of them becomes one line on the error stream and
        // EXIT_FAILED.
        try {
            // Made before the journal is set up and the scanner exists, and destroyed after the
            // scanner, so the hooks are in place for everything in between.
            JournalHooks hooks(err, options.verbose);
            // An empty function means no set-up at all; calling it would throw
            // std::bad_function_call.
            if (environment.setUpJournal) environment.setUpJournal();
            TRKCScanTarvikDevice scanner(replyWaitMs);
            return work(scanner);
        } catch (const std::exception& e) {
            err << kProgram << ": " << e.what() << "\n";
            return EXIT_FAILED;
        }
    }
};

// One row of the table. The two members are plain function pointers, so their lambdas cannot
// capture anything: whatever they need has to arrive through Options or Run. The name is also the
// key by which commandNamed and CLI11 find the row, so it must be unique, and it must not start
// with a dash, because runCli skips such words when it looks for the command.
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

// --wait MS, each scan's reply wait.
void addWait(CLI::App& command, Options& o) {
    // The range includes both ends, so 0 is accepted. capture_default_str reads the bound variable
    // at this moment, so Options must already hold its defaults when the options are added.
    command.add_option("--wait", o.wait, "milliseconds to wait for replies on each network")
        ->type_name("MS")
        ->check(CLI::Range(0, kMaxReplyWaitMs))
        ->capture_default_str();
}

// The exclusion works both ways in CLI11, whichever flag comes first on the line; giving both is a
// parse error and ends as a usage error.
void addFormats(CLI::App& command, Options& o) {
    auto* json = command.add_flag("--json", o.json, "output as JSON");
    auto* csv = command.add_flag("--csv", o.csv, "output as CSV (RFC 4180)");
    json->excludes(csv);
}

// The rows' order is the order in which the subcommands are registered and in which usageLine
// names them. A run function checks its texts before it opens a scanner, so a mistyped value ends
// with the usage line and no journal set up.
const Command kCommands[] = {
    {"scan", "list the devices that answer on every IPv4 network",
     "[--wait MS] [--json | --csv] [--compare FILE] [--report FILE.html] [-v]",
     [](CLI::App& c, Options& o) {
         addWait(c, o);
         // Must come before --compare: excludes("--csv") looks the option up by name, and CLI11
         // throws if it is not registered yet. The same holds for --compare ahead of --report.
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
             // Asks whether the option was given, not whether its text is empty, so an empty FILE
             // still means a comparison and does not fall back to a plain listing.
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
         // The parser only took a text; the address itself is checked here, before anything is
         // opened.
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
         // Excluded by --no-verify, since there would be no scan left to time. The default value
         // does not count as given, so --no-verify alone raises no conflict.
         c.add_option("--verify-timeout", o.verifyTimeout,
                      "seconds to keep scanning until the device answers at ADDRESS")
             ->type_name("S")
             ->check(CLI::Range(0, kMaxVerifyTimeoutSeconds))
             ->capture_default_str()
             ->excludes(noVerify);
         addWait(c, o);
         c.add_flag("--json", o.json, "output as JSON");
     },
     true,
     [](const Run& r) {
         const Options& o = r.options;
         auto mac = macFromText(o.mac);
         if (!mac) {
             return r.usageError("not a MAC address: " + o.mac + " (give " + kMacForms + ")");
         }
         // Filled completely before the scanner opens, so a bad MAC or mask is refused without any
         // scan.
         AddressChangeRequest request;
         request.mac = *mac;
         request.address = o.address;
         request.force = o.force;
         request.verify = !o.noVerify;
         request.verifyTimeout = std::chrono::seconds(o.verifyTimeout);
         // Adapter and mask are assigned only when their options were given; otherwise the request
         // keeps its own defaults instead of receiving an empty text.
         if (r.command.count("--adapter") != 0) request.adapter = o.adapter;
         if (r.command.count("--mask") != 0) {
             request.mask = maskFromText(o.mask);
             if (!request.mask) {
                 return r.usageError("not a subnet mask: " + o.mask +
                                     " (give a dotted quad of leading ones, such as "
                                     "255.255.255.0)");
             }
         }
         // Declared outside withScanner, so stops are already counted while the journal and
         // scanner are being set up, and the function stored in the request stays valid until
         // commandSetIp has returned.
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
         addWait(c, o);
         addFormats(c, o);
     },
     true,
     [](const Run& r) {
         // Stays empty without --pool, which is how readAddressPlan learns that there is no pool
         // for the whole plan.
         std::optional<AddressPool> pool;
         if (r.command.count("--pool") != 0) {
             std::string reason;
             pool = poolFromText(r.options.apply.pool, reason);
             if (!pool) return r.usageError("--pool: " + reason);
         }
         // Only the check matters here: the parsed mask goes out of scope with the if, and
         // commandApply receives the option's text again through ApplyOptions.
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
         // One problem refuses the whole plan. The return comes before the stops and the scanner
         // are created, so no part of a faulty plan is carried out.
         if (!plan.problems.empty()) return reportRefusedPlan(plan, r.err);
         // The text is handed over as UTF-8 explicitly, because a path built from a plain
         // std::string would be read in the system's narrow encoding on Windows. Only the last
         // component is kept, again as UTF-8: plans/hall.csv becomes hall.csv.
         const std::filesystem::path planPath(
             std::u8string(r.options.apply.planPath.begin(), r.options.apply.planPath.end()));
         const std::u8string fileName = planPath.filename().u8string();
         plan.file = std::string(fileName.begin(), fileName.end());
         CommandStops stops(r.environment);
         // A copy, since the run's options are const and the version and stop function still have
         // to be added.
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
         // Each member is set only when its option was given. A text that cannot be read is a
         // usage error, never a filter silently left out.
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
         // No scanner is needed here, so the hooks and the journal are set up directly, in the
         // same order as in withScanner.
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
         // The upper bound is 1099511627776; the int64_t operand is needed because shifting a
         // 32-bit int by 40 is undefined. No default is captured, so the help says in words that
         // there is no limit.
         c.add_option("--cycles", o.watch.cycles, "stop after N scans (default: until stopped)")
             ->type_name("N")
             ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
         c.add_option("--baseline", o.watch.baseline,
                      "a saved scan --json to compare the first scan with")
             ->type_name("FILE");
         addWait(c, o);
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
         // Copies of the options and the wait, because the settings file may still change both.
         WatchOptions watch = r.options.watch;
         int32_t wait = r.options.wait;
         if (!r.options.watchSettings.empty()) {
             WatchSettings settings;
             std::string error;
             if (!readWatchSettings(r.options.watchSettings, settings, error)) {
                 return r.usageError("the settings " + error);
             }
             // The callback tells which options stood on the command line, and those win: with
             // --misses 3 given, a different value in FILE does not replace it. The wait is passed
             // separately because it is not part of WatchOptions.
             takeWatchSettings(
                 settings, [&r](const char* option) { return r.command.count(option) != 0; }, watch,
                 wait);
         }
         // Tested only after the settings have been merged, since the file can change this option
         // as well.
         if (watch.journald && !svcman::available()) {
             return r.usageError("--journald: this build has no system journal");
         }
         // A hook that cannot run is found before the watch starts, never after.
         for (const auto& hook : watch.hooks) {
             std::string error;
             if (!findHookProgram(hook.front(), error)) return r.usageError("the hook " + error);
         }
         // Uses the merged wait, not r.options.wait, which knows nothing of the settings file.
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
             // Without a reader in the environment the result is a default RulesetRead, because
             // calling an empty function would throw.
             doctor::RulesetRead ruleset =
                 r.environment.readFirewall ? r.environment.readFirewall() : doctor::RulesetRead{};
             if (r.options.verbose && !ruleset.read && !ruleset.error.empty())
                 r.err << kProgram << ": note: firewall: " << ruleset.error << "\n";
             return ruleset;
         };
         // The profile as the journal's start-up takes it ($HOME; %USERPROFILE% on Windows).
         return commandDoctor(r.out, readFirewall, userProfile().c_str());
     }},
};

// Exact, case-sensitive match. The result points into the static table, so it stays valid; null
// means there is no such command, and usageLine accepts that null.
const Command* commandNamed(const std::string& name) {
    for (const Command& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// The usage line of a command; of the program when there is none.
std::string usageLine(const Command* command) {
    // For null the names are joined from the table, giving
    // {scan|adapters|probe|set-ip|apply|history|watch|doctor}, so a new row shows up here by
    // itself. For a command the line is its name and synopsis, such as "doctor [-v]".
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

// Writes the message and then the usage line to the error stream, so standard output holds nothing
// a reader could mistake for a result.
int usageError(std::ostream& err, const Command* command, const std::string& message) {
    err << kProgram << ": " << message << "\n" << usageLine(command) << "\n";
    return EXIT_USAGE;
}

// Defined after the table because it searches kCommands, whose lambdas in turn call this member.
int Run::usageError(const std::string& message) const {
    // The vcli:: is needed: inside the member, a bare usageError would find only the member
    // itself.
    return vcli::usageError(err, commandNamed(command.get_name()), message);
}

}  // namespace

// Leaves the choice to pickAdapter and turns its problem into the command line's wording.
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
    // Exactly one command per line; none, or a second one, is a parse error.
    app.require_subcommand(1);

    // The records of this run's changes name this program; what failed in a run
    // before is forgotten.
    setChangeLogProgram(kProgram);
    resetChangeLogState();

    Options options;
    // The same variable is bound here and in each command that takes -v, so the flag works before
    // and after the command's name.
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
    // commandAt stays 0 when no command word is found, as with --help alone; index 0 is the
    // program itself, so it cannot be mistaken for a command. The parser then deals with the line.
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // Skipping dashed words is enough only because no option ahead of the command takes a
        // separate value. If one did, its value would be taken for the command here.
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
            // After a bare -- the parser treats the remaining words as positional, so an --exec
            // there is not the option.
            if (word == "--") break;
            // Matches --exec alone or with an equals sign; the = in the prefix keeps
            // --exec-timeout from being taken for it.
            if (word != "--exec" && word.rfind("--exec=", 0) != 0) continue;
            std::vector<std::string> hook;
            // 7 is the length of "--exec=". So --exec=notify -q becomes the hook notify with the
            // argument -q, the same as --exec notify -q.
            if (word != "--exec") hook.push_back(word.substr(7));
            hook.insert(hook.end(), argv + i + 1, argv + argc);
            // Catches --exec as the last word, which leaves the hook empty, and an empty program
            // name as in --exec= alone.
            if (hook.empty() || hook.front().empty()) {
                return usageError(err, commandNamed("watch"), "--exec needs a program to run");
            }
            options.watch.hooks.push_back(std::move(hook));
            // Keeps only the words before --exec. In "velmora-cli watch --cycles 2 --exec notify
            // --json" i is 4, so the parser sees the first four words and --json belongs to
            // notify.
            words.resize(static_cast<size_t>(i));
            break;
        }
    }

    // The help and version requests are thrown as types derived from CLI::ParseError, so their
    // handlers must stand before the general one, or asking for help would end as a usage error.
    // They print through app.exit, and that output is checked too.
    try {
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::CallForHelp& e) {
        return checkedOutput(app.exit(e, out, err), out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return checkedOutput(app.exit(e, out, err), out, err);
    } catch (const CLI::CallForVersion& e) {
        return checkedOutput(app.exit(e, out, err), out, err);
    } catch (const CLI::ParseError& e) {
        // Stays null when the parse failed before it reached a command; the usage line is then the
        // program's, not a command's.
        const Command* parsed = nullptr;
        for (const Command& c : kCommands) {
            if (app.get_subcommand(c.name)->parsed()) parsed = &c;
        }
        return usageError(err, parsed, e.what());
    }

    for (const Command& c : kCommands) {
        // Looked up by the row's name, so registration and dispatch both follow the one table. The
        // Run built below is a temporary that lives until the command has returned.
        const CLI::App* command = app.get_subcommand(c.name);
        if (command->parsed())
            return checkedOutput(c.run({*command, options, out, err, environment}), out, err);
    }
    return EXIT_USAGE;  // (require_subcommand leaves no other way)
}

}  // namespace vcli
