/*
 * Watches a site by scanning it again and again and telling what changed. runWatch feeds each scan
 * to a SiteWatch, which answers with events; these go in turn to the output, the system journal,
 * the hook queue and the metrics file, until a stop, a failed output or the asked number of cycles
 * ends the loop. runCompare does one such scan against a saved one. In runWatch the order of
 * set-up counts: the stop signals are held before the hooks' thread starts. RepeatGate and
 * WatchVoice keep repeated failures from being told every cycle, and noteConflicts words the
 * address conflicts of a single scan.
 */
#include "CliWatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string_view>

#include "BaselineFile.h"
#include "CliFormat.h"
#include "Globalfunctions.h"
#include "ServiceManager.h"
#include "SharedAddresses.h"
#include "StopSignals.h"
#include "TextHelpers.h"
#include "WatchOutputs.h"

namespace vcli {

namespace {

// The local time's offset from UTC in minutes, at that time. (Not strftime's %z,
// which some C libraries write as the zone's name.)
long utcOffsetMinutes(int64_t seconds) {
    // For a zone two hours ahead, 10:00 UTC read as local time is the instant 08:00 UTC; seconds
    // minus that instant is 7200, so the result is 120. West of UTC it comes out negative.
    std::tm utc = utcCalendarTime(seconds);
    // mktime needs the local time's own daylight-saving flag, or in summer it could read the
    // fields an hour off.
    utc.tm_isdst = localCalendarTime(seconds).tm_isdst;
    // The UTC fields read as local time: as far before the time as local is ahead.
    const std::time_t asLocal = std::mktime(&utc);
    if (asLocal == static_cast<std::time_t>(-1)) return 0;
    return static_cast<long>((seconds - static_cast<int64_t>(asLocal)) / 60);
}

std::string formatted(int64_t seconds, const char* format) {
    const std::tm tm = localCalendarTime(seconds);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &tm);
    return std::string(text, n);
}

// Control characters from the network never reach the terminal raw.
std::string printableLine(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast keeps bytes above 0x7F as they are: where char is signed they would be
        // negative, count as below 0x20, and every UTF-8 letter outside ASCII would turn into
        // question marks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return out;
}

std::string journalErrorFile() {
    const auto& s = journalSettings();
    return s.folder + JOURNAL_PATH_SEPARATOR + "Error_" + s.applicationName + ".log";
}

// While it lives, an entry that the previous cycle also made goes nowhere: a failure
// that repeats in every cycle is written once, and again when it changes (or after a
// cycle without it).
class RepeatGate {
  public:
    // An entry that is held back is still noted in current_, so a lasting failure stays quiet.
    // Made in cycles 1, 2, 3 and 5, the same entry is written in 1 and 5. Only the previous cycle
    // is consulted, so two equal entries within one cycle both pass if the cycle before was
    // without them.
    RepeatGate() {
        journalSetGate([this](const JournalEntry& e) {
            std::string key = std::string(e.functionName) + '\n' + e.message;
            const bool repeated = previous_.count(key) != 0;
            current_.insert(std::move(key));
            return !repeated;
        });
    }
    ~RepeatGate() { journalSetGate(nullptr); }
    RepeatGate(const RepeatGate&) = delete;
    RepeatGate& operator=(const RepeatGate&) = delete;

    void nextCycle() {
        previous_ = std::move(current_);
        current_.clear();
    }

  private:
    std::set<std::string> previous_;
    std::set<std::string> current_;
};

// The timing the caller gave, or the system's clock and the stop signals.
class Timing {
  public:
    explicit Timing(const WatchTiming& given) : given_(given) {
        // signals_ exists exactly when the caller gave no pause, so pause() below has one of the
        // two to call. given_ is a reference: the WatchTiming must outlive this object.
        if (!given_.pause) signals_ = std::make_unique<StopSignals>();
    }
    int64_t now() const {
        if (given_.now) return given_.now();
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    bool pause(int64_t ms) { return given_.pause ? given_.pause(ms) : signals_->pause(ms); }

  private:
    const WatchTiming& given_;
    std::unique_ptr<StopSignals> signals_;
};

// What went wrong with one scan, in words; empty when nothing did.
std::string scanProblems(const ScanResult& found) {
    // The first problem that matches is the one told. Dropped replies are a problem to report, but
    // runWatch still takes such a scan's devices; only a scan that was not sent or asked nobody
    // counts as not scanned.
    if (!found.sent) return "the scan failed; see " + journalErrorFile();
    if (found.askedFrom.empty()) {
        return "no scan request was sent: no network adapter can broadcast.";
    }
    if (found.droppedReplies > 0) {
        return Exchange::droppedRepliesText(found.droppedReplies);
    }
    return "";
}

// The flush puts each scan's lines in front of a reader on a pipe at once, and brings a failed
// write to light for runWatch, which tests the stream right after.
void writeEvents(std::ostream& out, const std::vector<WatchEvent>& events, int64_t time,
                 bool json) {
    for (const auto& e : events) out << watchEventLine(e, time, json);
    out.flush();
}

}  // namespace

// An option on the command line wins: a setting is taken only when it is present and given()
// denies the option. With a settings interval of 60 and --interval 10, the 10 stays.
void takeWatchSettings(const WatchSettings& settings, const std::function<bool(const char*)>& given,
                       WatchOptions& watch, int32_t& wait) {
    if (settings.interval && !given("--interval")) watch.intervalSeconds = *settings.interval;
    if (settings.misses && !given("--misses")) watch.misses = *settings.misses;
    if (settings.wait && !given("--wait")) wait = *settings.wait;
    if (settings.cycles && !given("--cycles")) watch.cycles = *settings.cycles;
    if (settings.baseline && !given("--baseline")) watch.baseline = *settings.baseline;
    if (settings.json && !given("--json")) watch.json = *settings.json;
    if (settings.journald && !given("--journald")) watch.journald = *settings.journald;
    if (settings.metricsFile && !given("--metrics-file")) watch.metricsFile = *settings.metricsFile;
    if (settings.execTimeout && !given("--exec-timeout")) {
        watch.execTimeoutSeconds = *settings.execTimeout;
    }
    // Hooks add up instead: settings hooks a and b with c from the command line give a, b, c.
    watch.hooks.insert(watch.hooks.begin(), settings.hooks.begin(), settings.hooks.end());
}

std::string localTimeText(int64_t seconds) { return formatted(seconds, "%Y-%m-%d %H:%M:%S"); }

std::string localTimeIso(int64_t seconds) {
    const long offset = utcOffsetMinutes(seconds);
    // The sign is written apart, so the division works on the magnitude: -210 minutes gives
    // "-03:30", where -210 / 60 and -210 % 60 would each bring a minus of their own.
    const long magnitude = offset < 0 ? -offset : offset;
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return formatted(seconds, "%Y-%m-%dT%H:%M:%S") + zone;
}

std::string watchEventLine(const WatchEvent& event, int64_t time, bool json) {
    if (!json) {
        std::string line = localTimeText(time) + " " + watchEventText(event);
        if (event.kind == WatchEventKind::Vanished && event.lastSeen > 0) {
            line += " (last seen " + localTimeText(event.lastSeen) + ")";
        }
        // The newline is added after the cleaning, which would turn it into a question mark.
        return printableLine(line) + "\n";
    }
    if (event.kind == WatchEventKind::LinkLost || event.kind == WatchEventKind::LinkBack) {
        const nlohmann::ordered_json line = {{"time", localTimeIso(time)},
                                             {"event", watchEventName(event.kind)},
                                             {"adapter", event.adapter},
                                             {"ip", event.adapterAddresses}};
        // Dumped without indent to keep one event on one line. The replace handler puts U+FFFD for
        // bytes that are not valid UTF-8, where the default handler would throw.
        return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    // Made as objects from the start, so a device or a change list with no entries is written as
    // {} and not as null.
    nlohmann::ordered_json device = nlohmann::ordered_json::object();
    for (const auto& [key, value] : event.device.record) device[key] = value;
    nlohmann::ordered_json changes = nlohmann::ordered_json::object();
    for (const auto& c : event.changes) changes[watchFieldKey(c.field)] = {c.before, c.after};
    nlohmann::ordered_json line = {{"time", localTimeIso(time)},
                                   {"event", watchEventName(event.kind)},
                                   {"mac", event.mac},
                                   {"device", std::move(device)},
                                   {"changes", std::move(changes)}};
    if ((event.kind == WatchEventKind::Vanished || event.kind == WatchEventKind::Returned) &&
        event.lastSeen > 0) {
        line["lastSeen"] = localTimeIso(event.lastSeen);
    }
    if (event.kind == WatchEventKind::Conflict || event.kind == WatchEventKind::Resolved) {
        line["conflict"] = {{"ip", event.conflictAddresses}, {"macs", event.conflictMacs}};
    }
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

// Where a watch says what it says: its lines, its problems, the system journal, the
// service manager.
class WatchVoice {
  public:
    WatchVoice(const WatchOptions& options, std::ostream& out, std::ostream& err)
        : out_(out), err_(err) {
        toJournal_ = options.journald || svcman::startedAsService();
        // What goes to a stream that the journal reads anyway goes there once.
        linesOut_ = !(toJournal_ && svcman::streamIsJournal(1));
        problemsOut_ = !(toJournal_ && svcman::streamIsJournal(2));
    }

    bool toJournal() const { return toJournal_; }

    void events(const std::vector<WatchEvent>& events, int64_t time, bool json) {
        if (linesOut_) writeEvents(out_, events, time, json);
    }

    void say(WatchNotice notice, const std::string& text,
             const std::vector<std::string>& fields = {}) {
        if (problemsOut_) err_ << kProgram << ": " << text << "\n";
        if (toJournal_) send(journalEntryOf(notice, text, fields));
    }

    // One entry; that the journal cannot be reached is said once, until it can.
    void send(const std::vector<std::string>& entry) {
        // Zero is success, other values are error codes for strerror. The problem goes straight to
        // err_ because say() would come back here. Failing twice with the same error and then
        // succeeding prints two lines: one at the first failure, one when the journal is reached
        // again.
        const int error = svcman::journalSend(entry);
        std::string problem;
        if (error != 0)
            problem = std::string("the system journal cannot be reached: ") + std::strerror(error);
        if (problem == journalProblem_) return;
        if (!problem.empty()) {
            err_ << kProgram << ": " << problem << "\n";
        } else {
            err_ << kProgram << ": the system journal is reached again.\n";
        }
        journalProblem_ = problem;
    }

  private:
    std::ostream& out_;
    std::ostream& err_;
    bool toJournal_ = false;
    bool linesOut_ = true;
    bool problemsOut_ = true;
    std::string journalProblem_;
};

// The service manager's status line: the last cycle's counts.
std::string statusText(int64_t cycle, const ScanResult& found, const SiteWatch& watch,
                       size_t events, const std::string& problem) {
    std::string text = "scan " + std::to_string(cycle) + ": ";
    if (!found.sent || found.askedFrom.empty()) return text + problem;
    size_t vanished = 0;
    for (const auto& [mac, w] : watch.devices()) vanished += w.vanished ? 1 : 0;
    return text + std::to_string(found.devices->size()) + " answered, " + std::to_string(vanished) +
           " vanished, " + std::to_string(watch.conflicts().size()) + " conflicts, " +
           std::to_string(events) + " events";
}

}  // namespace

// Gives EXIT_FAILED only for a baseline that cannot be read, before any scan; scan, hook and
// metrics failures are told and the watch goes on.
int runWatch(TRKCScanTarvikDevice& scanner, const WatchOptions& options, const WatchTiming& timing,
             std::ostream& out, std::ostream& err, const HookRunner& runHook) {
    SiteWatch watch(options.misses);
    if (!options.baseline.empty()) {
        std::vector<WatchDevice> baseline;
        std::string error;
        if (!readBaselineFile(options.baseline, baseline, error)) {
            err << kProgram << ": the baseline " << error << "\n";
            return EXIT_FAILED;
        }
        watch.setBaseline(baseline);
    }
    // (The stop signals are held back first: the hooks' thread takes that mask.)
    Timing clock(timing);
    RepeatGate gate;
    // A peer that floods every scan gets its summary in the journal once, not once a scan.
    scanner.holdRepeatedSummaries(true);
    WatchVoice voice(options, out, err);
    const auto hookTimeout =
        std::chrono::milliseconds(std::llround(options.execTimeoutSeconds * 1000.0));
    std::unique_ptr<HookQueue> hooks;
    if (!options.hooks.empty()) {
        hooks = std::make_unique<HookQueue>(options.hooks, hookTimeout,
                                            runHook ? runHook : HookRunner(runHookProcess));
    }
    auto sayHookReports = [&] {
        if (!hooks) return;
        for (const auto& report : hooks->takeReports()) {
            voice.say(report.dropped ? WatchNotice::HooksBehind : WatchNotice::HookFailed,
                      report.text);
        }
    };
    const bool namesNeeded = voice.toJournal() || hooks || !options.metricsFile.empty();
    WatchMetrics metrics;
    std::string metricsProblem;
    // The watchdog hears from this loop at least every half of its time.
    const auto watchdog =
        std::chrono::duration_cast<std::chrono::milliseconds>(svcman::watchdogTime() / 2);
    const bool notifying = svcman::notifying();

    const auto interval =
        std::chrono::milliseconds(std::llround(std::max(0.0, options.intervalSeconds) * 1000.0));
    std::string lastProblem;
    bool stopped = false;
    bool outputFailed = false;
    for (int64_t cycle = 1;; ++cycle) {
        // A pause of no length only asks whether a stop is wanted, so a request that came in
        // during the set-up or the last cycle is met before another scan goes out.
        if (clock.pause(0)) {
            stopped = true;
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        // A device on its last allowed miss is asked again before it counts one.
        const ScanResult found =
            scanner.scan(scanner.replyWaitMs, watch.confirmingWait(scanner.deviceList));
        const double scanSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int64_t time = clock.now();
        const std::string problem = scanProblems(found);
        // Only a change is told: failing in two scans with the same words and then working gives
        // one problem line and one "scans work again."
        if (problem != lastProblem) {
            if (!problem.empty()) {
                voice.say(WatchNotice::ScanFailed, problem);
            } else if (!lastProblem.empty()) {
                voice.say(WatchNotice::ScansWork, "scans work again.");
            }
            lastProblem = problem;
        }
        // The adapters without a link, read with the scan: their devices were not asked.
        std::vector<AdapterWithoutLink> withoutLink;
        std::vector<LocalAddressName> names;
        readAdapterLinks(names, withoutLink);
        NetworkNames networks;
        if (namesNeeded) networks = NetworkNames(names);
        // A scan that could not go out says nothing of the devices, only of the links.
        const bool scanned = found.sent && !found.askedFrom.empty();
        std::vector<WatchEvent> events;
        if (scanned) {
            WatchScan heard = watchScan(found);
            heard.withoutLink = std::move(withoutLink);
            events = watch.takeScan(heard, time);
        } else {
            events = watch.takeLinks(withoutLink);
        }
        voice.events(events, time, options.json);
        // Nowhere to write to (a full disk, a reader that has gone): the watch ends.
        if (!out.good()) {
            // This cycle's events go no further, and with stopped set the hooks still queued are
            // dropped below, not waited for.
            outputFailed = true;
            stopped = true;
            break;
        }
        for (const auto& e : events) {
            const std::string network = networks.of(e.device);
            if (voice.toJournal()) voice.send(journalEntryOf(e, network));
            if (hooks) {
                hooks->push({hookEnvironmentOf(e, network, time), watchEventLine(e, time, true),
                             std::string(watchEventName(e.kind)) + " " + printableText(e.mac)});
            }
        }
        if (scanned) {
            metrics.scanned(events, scanSeconds, time);
        } else {
            metrics.scanFailed(events);
        }
        if (!options.metricsFile.empty()) {
            std::string error;
            const bool written = writeFileWhole(
                options.metricsFile, metrics.text(watch, networks, found.askedFrom), error);
            const std::string now = written ? "" : "the metrics file " + error;
            if (now != metricsProblem) {
                if (!now.empty()) {
                    voice.say(WatchNotice::MetricsFailed, now);
                } else {
                    voice.say(WatchNotice::MetricsWritten,
                              "the metrics file is written again: " + options.metricsFile);
                }
                metricsProblem = now;
            }
        }
        sayHookReports();
        // Closes the cycle for the gate; entries made during the pause that follows count towards
        // the next one.
        gate.nextCycle();
        if (notifying) {
            // READY=1 goes out with the first cycle, so a service manager that waits for it sees
            // the service as started only after the first scan, even a failed one.
            svcman::notify(std::string(cycle == 1 ? "READY=1\n" : "") +
                           "STATUS=" + statusText(cycle, found, watch, events.size(), problem) +
                           "\nWATCHDOG=1");
        }
        // A count of 0 sets no limit. Leaving here keeps stopped false, so the hooks in the queue
        // are still run.
        if (options.cycles > 0 && cycle >= options.cycles) break;
        // The cycle's own work is part of the interval: with 60 s and 4 s spent, 56 s are left to
        // pause.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        // The pause, in slices that the watchdog outlasts.
        auto left = interval - spent;
        do {
            // With a watchdog time of 30 s the slice is 15 s: 56 s go as 15, 15, 15 and 11, with a
            // sign of life after each of the first three. Without a watchdog the pause is one
            // slice.
            const auto slice = watchdog.count() > 0 && left > watchdog ? watchdog : left;
            if (clock.pause(slice.count())) {
                stopped = true;
                break;
            }
            left -= slice;
            if (left.count() > 0 && notifying) svcman::notify("WATCHDOG=1");
        } while (left.count() > 0);
        if (stopped) break;
    }
    if (notifying) svcman::notify("STOPPING=1");
    if (hooks) {
        // Run to the end, unless a stop was asked: then the run under way is the last.
        const auto step = std::chrono::milliseconds(100);
        // Waits in short steps, so that a stop request is noticed and the watchdog hears from the
        // loop while the hooks run.
        while (!stopped && !hooks->waitIdle(step)) {
            if (notifying && watchdog.count() > 0) svcman::notify("WATCHDOG=1");
            stopped = clock.pause(0);
        }
        // Nothing is left when the queue ran out by itself, so the message comes only after a stop
        // or a failed output.
        if (const size_t left = hooks->dropQueued(); left > 0) {
            voice.say(WatchNotice::HooksBehind,
                      std::to_string(left) + (left == 1 ? " event was" : " events were") +
                          " not given to the hooks: the watch was stopped");
        }
        // The run under way is given its full time limit and a second more, then its report is
        // fetched with the last ones.
        hooks->waitIdle(hookTimeout + std::chrono::seconds(1));
        sayHookReports();
    }
    return outputFailed ? EXIT_OUTPUT_FAILED : EXIT_DONE;
}

// The file is read before the scan, so a bad one costs no request. Any event at all gives
// EXIT_DIFFERENT; dropped replies are told but do not change the code.
int runCompare(TRKCScanTarvikDevice& scanner, const std::string& baselinePath, bool json,
               const WatchTiming& timing, std::ostream& out, std::ostream& err) {
    std::vector<WatchDevice> baseline;
    std::string error;
    if (!readBaselineFile(baselinePath, baseline, error)) {
        err << kProgram << ": the saved scan " << error << "\n";
        return EXIT_FAILED;
    }
    const ScanResult found = scanner.scan();
    if (!found.sent) {
        err << kProgram << ": the scan failed; see " << journalErrorFile() << "\n";
        return EXIT_FAILED;
    }
    if (found.askedFrom.empty()) {
        err << kProgram << ": no scan request was sent: no network adapter can broadcast.\n";
        return EXIT_FAILED;
    }
    // One scan: a device of the file that did not answer it is vanished at once, unless
    // the adapter that heard it has no link now (which is said instead).
    SiteWatch watch(1);
    watch.setBaseline(baseline);
    const int64_t time = Timing(timing).now();
    WatchScan heard = watchScan(found);
    std::vector<LocalAddressName> names;
    readAdapterLinks(names, heard.withoutLink);
    const auto events = watch.takeScan(heard, time);
    writeEvents(out, events, time, json);
    if (found.droppedReplies > 0) {
        err << kProgram << ": " << Exchange::droppedRepliesText(found.droppedReplies) << "\n";
    }
    return events.empty() ? EXIT_DONE : EXIT_DIFFERENT;
}

// Tells two kinds of conflict: one address held by several listed devices, and one MAC that
// answers from several addresses. found.devices must point to a list, for it is read without a
// test.
void noteConflicts(const ScanResult& found, std::ostream& err) {
    const DeviceList& devices = *found.devices;
    std::map<std::string, std::vector<std::string>> elsewhere;  // MAC -> its addresses
    for (const auto& o : found.otherAddresses) {
        auto& addresses = elsewhere[o.macAddressText];
        // The first extra address of a MAC brings in the address it is listed with, once; later
        // ones are just added. Listed at .5 and also heard at .9, it answers from .5 and .9.
        if (addresses.empty()) {
            for (const auto& d : devices) {
                if (d->macAddressText == o.macAddressText) addresses.push_back(d->ipAddressText);
            }
        }
        addresses.push_back(o.ipAddressText);
    }
    // Works on its own copy. The order is that of text, so .10 comes before .9; three entries read
    // "a, b and c".
    auto sortedList = [](std::vector<std::string> texts) {
        std::sort(texts.begin(), texts.end());
        std::string out;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) out += i + 1 == texts.size() ? " and " : ", ";
            out += texts[i];
        }
        return out;
    };
    // Each address that several listed devices hold, in numeric order.
    for (const SharedAddress& shared : sharedAddresses(devices)) {
        err << kProgram << ": conflict: " << shared.address << " answered by "
            << sortedList(shared.macs) << ".\n";
    }
    for (const auto& [mac, addresses] : elsewhere) {
        err << kProgram << ": conflict: " << printableLine(mac) << " answers from "
            << sortedList(addresses) << ".\n";
    }
}

}  // namespace vcli
