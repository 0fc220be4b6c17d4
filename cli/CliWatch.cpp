#include "CliWatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string_view>
#include <unordered_map>

#include "BaselineFile.h"
#include "CliFormat.h"
#include "Globalfunctions.h"
#include "StopSignals.h"
#include "TextHelpers.h"

namespace vcli {

namespace {

const char* const kProgram = "velmora-cli";

std::tm utcTime(int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    return tm;
}

// The local time's offset from UTC in minutes, at that time. (Not strftime's %z,
// which some C libraries write as the zone's name.)
long utcOffsetMinutes(int64_t seconds) {
    std::tm utc = utcTime(seconds);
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
    if (!found.sent) return "the scan failed; see " + journalErrorFile();
    if (found.askedFrom.empty()) {
        return "no scan request was sent: no network adapter can broadcast.";
    }
    if (found.droppedReplies > 0) {
        return Exchange::droppedRepliesText(found.droppedReplies);
    }
    return "";
}

void writeEvents(std::ostream& out, const std::vector<WatchEvent>& events, int64_t time,
                 bool json) {
    for (const auto& e : events) out << watchEventLine(e, time, json);
    out.flush();
}

}  // namespace

std::string localTimeText(int64_t seconds) { return formatted(seconds, "%Y-%m-%d %H:%M:%S"); }

std::string localTimeIso(int64_t seconds) {
    const long offset = utcOffsetMinutes(seconds);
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
        return printableLine(line) + "\n";
    }
    if (event.kind == WatchEventKind::LinkLost || event.kind == WatchEventKind::LinkBack) {
        const nlohmann::ordered_json line = {{"time", localTimeIso(time)},
                                             {"event", watchEventName(event.kind)},
                                             {"adapter", event.adapter},
                                             {"ip", event.adapterAddresses}};
        return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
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

int runWatch(TRKCScanTarvikDevice& scanner, const WatchOptions& options, const WatchTiming& timing,
             std::ostream& out, std::ostream& err) {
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
    Timing clock(timing);
    RepeatGate gate;
    const auto interval = std::chrono::milliseconds(
        static_cast<int64_t>(std::max(0.0, options.intervalSeconds) * 1000.0 + 0.5));
    std::string lastProblem;
    for (int64_t cycle = 1;; ++cycle) {
        if (clock.pause(0)) break;
        const auto start = std::chrono::steady_clock::now();
        const ScanResult found = scanner.scan();
        const int64_t time = clock.now();
        const std::string problem = scanProblems(found);
        if (problem != lastProblem) {
            if (!problem.empty()) {
                err << kProgram << ": " << problem << "\n";
            } else if (!lastProblem.empty()) {
                err << kProgram << ": scans work again.\n";
            }
            lastProblem = problem;
        }
        // The adapters without a link, read with the scan: their devices were not asked.
        std::vector<AdapterWithoutLink> withoutLink;
        std::vector<LocalAddressName> names;
        readAdapterLinks(names, withoutLink);
        // A scan that could not go out says nothing of the devices.
        if (found.sent && !found.askedFrom.empty()) {
            WatchScan heard = watchScan(found);
            heard.withoutLink = std::move(withoutLink);
            writeEvents(out, watch.takeScan(heard, time), time, options.json);
        } else {
            writeEvents(out, watch.takeLinks(withoutLink), time, options.json);
        }
        gate.nextCycle();
        if (options.cycles > 0 && cycle >= options.cycles) break;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (clock.pause((interval - spent).count())) break;
    }
    return EXIT_DONE;
}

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

void noteConflicts(const ScanResult& found, std::ostream& err) {
    const DeviceList& devices = *found.devices;
    std::unordered_map<std::string_view, const TRKCTarvikDevice*> at;
    at.reserve(devices.size());
    std::map<std::string, std::vector<std::string>> shared;  // address -> its MACs
    for (const auto& d : devices) {
        auto [it, fresh] = at.emplace(d->ipAddressText, d.get());
        if (fresh) continue;
        auto& macs = shared[d->ipAddressText];
        if (macs.empty()) macs.push_back(it->second->macAddressText);
        macs.push_back(d->macAddressText);
    }
    std::map<std::string, std::vector<std::string>> elsewhere;  // MAC -> its addresses
    for (const auto& o : found.otherAddresses) {
        auto& addresses = elsewhere[o.macAddressText];
        if (addresses.empty()) {
            for (const auto& d : devices) {
                if (d->macAddressText == o.macAddressText) addresses.push_back(d->ipAddressText);
            }
        }
        addresses.push_back(o.ipAddressText);
    }
    auto joined = [](std::vector<std::string> texts) {
        std::sort(texts.begin(), texts.end());
        std::string out;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) out += i + 1 == texts.size() ? " and " : ", ";
            out += texts[i];
        }
        return out;
    };
    for (const auto& [address, macs] : shared) {
        err << kProgram << ": conflict: " << address << " answered by " << joined(macs) << ".\n";
    }
    for (const auto& [mac, addresses] : elsewhere) {
        err << kProgram << ": conflict: " << printableLine(mac) << " answers from "
            << joined(addresses) << ".\n";
    }
}

}  // namespace vcli
