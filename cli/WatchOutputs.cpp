/*
 * Turns the watch's events, notices and counts into journal entries, hook variables and a metrics
 * text, and writes a text to a file in one step. Journal and hook builders share the small helpers
 * here, so a device's field reads the same in both. NetworkNames supplies the network label, and
 * the notice table supplies each notice's name, ID and priority. WatchMetrics gathers counts from
 * scan to scan through scanned and scanFailed; its text method joins them with the present state
 * of a SiteWatch. writeFileWhole knows nothing of metrics and takes any text.
 */
#include "WatchOutputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "CliWatch.h"
#include "TextHelpers.h"

#ifdef _WIN32
#include <process.h>
#define VELMORA_GETPID _getpid
#else
#include <unistd.h>
#define VELMORA_GETPID getpid
#endif

namespace vcli {

namespace {

const char* const kIdentifier = "SYSLOG_IDENTIFIER=velmora-cli";

// A field the device does not have becomes an empty text, so its variable is still written, with
// nothing after the name.
std::string field(const WatchDevice& device, WatchField f) {
    return printableText(device.fields[f].value_or(std::string()));
}

// Changes only the letters a to z, whatever the locale, which suits the variable names built from
// field keys.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string blankJoined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : " ") + printableText(t);
    return out;
}

// A lastSeen of 0 or less counts as not known, and the variable is then left out.
bool carriesLastSeen(const WatchEvent& e) {
    return (e.kind == WatchEventKind::Vanished || e.kind == WatchEventKind::Returned) &&
           e.lastSeen > 0;
}

bool isConflict(const WatchEvent& e) {
    return e.kind == WatchEventKind::Conflict || e.kind == WatchEventKind::Resolved;
}

// A number as the exposition format takes it.
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace

NetworkNames::NetworkNames(const std::vector<LocalAddressName>& names) {
    // emplace keeps the first entry, so when two adapters are listed with the same address, the
    // earlier one names the network.
    for (const auto& n : names) names_.emplace(n.localAddress, n.adapter);
}

std::string NetworkNames::ofAddress(const std::string& localAddress) const {
    auto it = names_.find(localAddress);
    // An adapter with an empty name is treated like an unknown one: the address itself is the
    // answer.
    return it != names_.end() && !it->second.empty() ? it->second : localAddress;
}

std::string NetworkNames::of(const WatchDevice& device) const {
    return ofAddress(device.fields[WATCH_ADAPTER].value_or(std::string()));
}

const std::vector<WatchNoticeInfo>& watchNotices() {
    // Journal readers can filter on a MESSAGE_ID, so an ID must stay distinct and unchanged once
    // in use. The first row is also the fallback of watchNoticeInfo, so the order of rows matters.
    static const std::vector<WatchNoticeInfo> notices = {
        {WatchNotice::ScanFailed, "scan-failure", "ddd869184fc947c497fe35c6a7b832d5", 3},
        {WatchNotice::ScansWork, "scans-work", "8dfc880921a048d49d2263017ce94ca9", 6},
        {WatchNotice::MetricsFailed, "metrics-failure", "b5b62c43622d48d5b46c9ef6afdeb08a", 3},
        {WatchNotice::MetricsWritten, "metrics-written", "722f066de8844e8aa6efd7688098068c", 6},
        {WatchNotice::HookFailed, "hook-failure", "25012b499ff24e12a149221398ee4063", 4},
        {WatchNotice::HooksBehind, "hooks-behind", "6aee24a7b5f64014ba7f9274d5f9b12c", 4},
    };
    return notices;
}

const WatchNoticeInfo& watchNoticeInfo(WatchNotice notice) {
    for (const auto& info : watchNotices()) {
        if (info.notice == notice) return info;
    }
    // A notice without a row gets the first one, which keeps the returned reference valid.
    return watchNotices().front();
}

std::string watchEventMessage(const WatchEvent& event) {
    std::string text = watchEventText(event);
    // Only a vanished event gets the time in its text; a returned one carries it in
    // VELMORA_LAST_SEEN alone.
    if (event.kind == WatchEventKind::Vanished && event.lastSeen > 0) {
        text += " (last seen " + localTimeText(event.lastSeen) + ")";
    }
    return printableText(text);
}

std::vector<std::string> journalEntryOf(const WatchEvent& event, const std::string& network) {
    const WatchEventKindInfo& info = watchEventKindInfo(event.kind);
    std::vector<std::string> entry = {
        "MESSAGE=" + watchEventMessage(event),
        std::string("MESSAGE_ID=") + info.messageId,
        "PRIORITY=" + std::to_string(info.priority),
        kIdentifier,
        std::string("VELMORA_EVENT=") + info.name,
        "VELMORA_MAC=" + printableText(event.mac),
        "VELMORA_ADDRESS=" + field(event.device, WATCH_IP),
        "VELMORA_NETWORK=" + printableText(network),
        "VELMORA_NAME=" + field(event.device, WATCH_NAME),
    };
    // The journal allows a field name to repeat, so position pairs the values: the second
    // VELMORA_OLD belongs to the second VELMORA_FIELD. Two changes add six fields, and the three
    // of one change must stay together.
    for (const auto& c : event.changes) {
        entry.push_back(std::string("VELMORA_FIELD=") + watchFieldKey(c.field));
        entry.push_back("VELMORA_OLD=" + printableText(c.before));
        entry.push_back("VELMORA_NEW=" + printableText(c.after));
    }
    if (carriesLastSeen(event))
        entry.push_back("VELMORA_LAST_SEEN=" + localTimeIso(event.lastSeen));
    if (isConflict(event)) {
        for (const auto& mac : event.conflictMacs) {
            entry.push_back("VELMORA_CONFLICT_MAC=" + printableText(mac));
        }
        for (const auto& address : event.conflictAddresses) {
            entry.push_back("VELMORA_CONFLICT_ADDRESS=" + printableText(address));
        }
    }
    return entry;
}

std::vector<std::string> journalEntryOf(WatchNotice notice, const std::string& text,
                                        const std::vector<std::string>& more) {
    const WatchNoticeInfo& info = watchNoticeInfo(notice);
    std::vector<std::string> entry = {"MESSAGE=" + printableText(text),
                                      std::string("MESSAGE_ID=") + info.messageId,
                                      "PRIORITY=" + std::to_string(info.priority), kIdentifier,
                                      std::string("VELMORA_EVENT=") + info.name};
    // The extra fields go in as they come, without printableText, after the fixed ones.
    entry.insert(entry.end(), more.begin(), more.end());
    return entry;
}

std::vector<std::pair<std::string, std::string>> hookEnvironmentOf(const WatchEvent& event,
                                                                   const std::string& network,
                                                                   int64_t time) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"VELMORA_EVENT", watchEventName(event.kind)},
        {"VELMORA_MAC", printableText(event.mac)},
        {"VELMORA_ADDRESS", field(event.device, WATCH_IP)},
        {"VELMORA_NETWORK", printableText(network)},
        {"VELMORA_NAME", field(event.device, WATCH_NAME)},
        {"VELMORA_TYPE", field(event.device, WATCH_TYPE)},
        {"VELMORA_FIRMWARE", field(event.device, WATCH_FIRMWARE)},
        {"VELMORA_HARDWARE", field(event.device, WATCH_HARDWARE)},
        {"VELMORA_TIME", localTimeIso(time)},
        {"VELMORA_TEXT", watchEventMessage(event)},
    };
    // An environment holds one value per name, so the journal's repeated fields will not do here.
    // The keys are joined into one list, the plain OLD and NEW describe the first change, and each
    // change also gets names of its own: a key "abc" gives VELMORA_OLD_ABC and VELMORA_NEW_ABC.
    if (!event.changes.empty()) {
        std::vector<std::string> keys;
        for (const auto& c : event.changes) keys.emplace_back(watchFieldKey(c.field));
        env.emplace_back("VELMORA_FIELD", blankJoined(keys));
        env.emplace_back("VELMORA_OLD", printableText(event.changes.front().before));
        env.emplace_back("VELMORA_NEW", printableText(event.changes.front().after));
        for (const auto& c : event.changes) {
            const std::string key = upper(watchFieldKey(c.field));
            env.emplace_back("VELMORA_OLD_" + key, printableText(c.before));
            env.emplace_back("VELMORA_NEW_" + key, printableText(c.after));
        }
    }
    if (carriesLastSeen(event)) env.emplace_back("VELMORA_LAST_SEEN", localTimeIso(event.lastSeen));
    if (isConflict(event)) {
        env.emplace_back("VELMORA_CONFLICT_MACS", blankJoined(event.conflictMacs));
        env.emplace_back("VELMORA_CONFLICT_ADDRESSES", blankJoined(event.conflictAddresses));
    }
    return env;
}

std::string metricsLabelValue(std::string_view text) {
    // Control characters are replaced before escaping, so the backslashes added below are not
    // touched again. One pass over the characters turns a"b\c into a\"b\\c.
    const std::string shown = printableText(text);
    std::string out;
    out.reserve(shown.size());
    for (char c : shown) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void WatchMetrics::scanned(const std::vector<WatchEvent>& events, double seconds, int64_t endTime) {
    // Event counts add up over the life of the object, as a counter must, while duration and end
    // time keep just the latest scan. scanFailed leaves those two alone, so they go on describing
    // the last scan that went out.
    for (const auto& e : events) ++events_[e.kind];
    lastDuration_ = seconds;
    lastScanEnd_ = endTime;
}

std::string WatchMetrics::text(const SiteWatch& watch, const NetworkNames& networks,
                               const std::vector<std::string>& askedFrom) const {
    // The devices in MAC order, each with its network.
    std::vector<std::pair<const std::string*, const WatchedDevice*>> devices;
    // These are pointers into the watch's own devices, not copies, so the watch must not change
    // while the text is built.
    devices.reserve(watch.devices().size());
    for (const auto& [mac, w] : watch.devices()) devices.emplace_back(&mac, &w);
    std::sort(devices.begin(), devices.end(),
              [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::map<std::string, uint64_t> answering;  // network -> devices not vanished
    std::map<std::string, uint64_t> conflicts;
    for (const auto& address : askedFrom) {
        const std::string name = networks.ofAddress(address);
        // Indexing alone creates an entry of 0, so a network that was asked but where nothing
        // answers is shown as 0 instead of being absent.
        answering[name];
        conflicts[name];
    }
    std::vector<std::string> labels;  // mac and network of each device, escaped
    labels.reserve(devices.size());
    for (const auto& [mac, w] : devices) {
        const std::string network = networks.of(w->device);
        // A vanished device adds 0 yet still creates the entry: three devices on a network, one of
        // them vanished, give 2.
        answering[network] += w->vanished ? 0 : 1;
        conflicts[network];
        // labels[i] belongs to devices[i]; both loops over the devices below rely on the two lists
        // having the same order.
        labels.push_back("mac=\"" + metricsLabelValue(*mac) + "\",network=\"" +
                         metricsLabelValue(network) + "\"");
    }
    for (const auto& [key, c] : watch.conflicts()) ++conflicts[networks.of(c.device)];

    std::string out;
    // A rough estimate that only saves reallocations; the text may grow past it.
    out.reserve(devices.size() * 260 + 2048);
    // Writes the two header lines of a metric. The format wants them ahead of the samples and the
    // samples of one metric together, so each call stands right before its own samples and the
    // devices are gone through twice.
    auto family = [&out](const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    family("velmora_device_up", "gauge",
           "Whether the device answers (1) or has vanished (0), until the next baseline or "
           "restart.");
    for (size_t i = 0; i < devices.size(); ++i) {
        out += "velmora_device_up{" + labels[i] + "} " + (devices[i].second->vanished ? "0" : "1") +
               "\n";
    }
    family("velmora_device_info", "gauge", "The device as it was last heard; always 1.");
    for (size_t i = 0; i < devices.size(); ++i) {
        const WatchDevice& d = devices[i].second->device;
        out += "velmora_device_info{" + labels[i];
        for (const auto& [key, f] :
             {std::pair{"ip", WATCH_IP}, std::pair{"name", WATCH_NAME},
              std::pair{"type", WATCH_TYPE}, std::pair{"firmware", WATCH_FIRMWARE},
              std::pair{"hardware", WATCH_HARDWARE}}) {
            // The shared labels come first, so each further one begins with a comma. A missing
            // field gives an empty value, which Prometheus treats like an absent label.
            out += std::string(",") + key + "=\"" +
                   metricsLabelValue(d.fields[f].value_or(std::string())) + "\"";
        }
        out += "} 1\n";
    }
    family("velmora_devices", "gauge", "Devices that answer (not vanished), by network.");
    for (const auto& [network, count] : answering) {
        out += "velmora_devices{network=\"" + metricsLabelValue(network) + "\"} " +
               std::to_string(count) + "\n";
    }
    family("velmora_conflicts", "gauge",
           "Conflicts under way (two MACs at one address, or one MAC at two), by network.");
    for (const auto& [network, count] : conflicts) {
        out += "velmora_conflicts{network=\"" + metricsLabelValue(network) + "\"} " +
               std::to_string(count) + "\n";
    }
    family("velmora_events_total", "counter", "Events since the watch started, by kind.");
    // Goes through the table of kinds, not events_, so a kind that has not happened yet is written
    // as 0 and its series exists from the start. find is used because this method is const and
    // indexing would insert.
    for (const auto& info : watchEventKinds()) {
        auto it = events_.find(info.kind);
        out += std::string("velmora_events_total{event=\"") + info.name + "\"} " +
               std::to_string(it != events_.end() ? it->second : 0) + "\n";
    }
    family("velmora_scan_duration_seconds", "gauge", "How long the latest scan took.");
    out += "velmora_scan_duration_seconds " + number(lastDuration_) + "\n";
    family("velmora_last_scan_timestamp_seconds", "gauge",
           "When the latest scan that went out ended, in seconds since 1970.");
    // Stays 0 until a first scan has gone out.
    out += "velmora_last_scan_timestamp_seconds " + std::to_string(lastScanEnd_) + "\n";
    family("velmora_scan_failures_total", "counter",
           "Scans that could not be made or could not go out.");
    out += "velmora_scan_failures_total " + std::to_string(scanFailures_) + "\n";
    return out;
}

bool writeFileWhole(const std::string& path, const std::string& text, std::string& error) {
    namespace fs = std::filesystem;
    // Beside the file, and not named *.prom, so that the collector never reads it.
    const std::string temporary = path + "." + std::to_string(VELMORA_GETPID()) + ".tmp";
    // Binary mode keeps Windows from turning line feeds into carriage return and line feed.
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // The flush belongs to the test because a full disk may show only when buffered bytes are
    // written out.
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    // Saved now, since fclose may change errno before the message is made.
    const int writeErrno = errno;
    // The file is closed even after a failed write, and a failed close counts as a failure too, so
    // a doubtful file is not renamed over the good one.
    const bool closed = std::fclose(file) == 0;
    std::error_code ec;
    if (!written || !closed) {
        error = "cannot write " + temporary + ": " + std::strerror(written ? errno : writeErrno);
        fs::remove(temporary, ec);
        return false;
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        // The message must be made before the removal, which overwrites ec.
        error = "cannot put " + temporary + " in place of " + path + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace vcli
