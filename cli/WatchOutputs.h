// What the watch writes beside its lines: entries for the system journal, the
// variables of its hooks, and the metrics file that the node exporter's textfile
// collector serves. Each output escapes a device's texts in its own way; the texts
// are the same (a control character becomes "?", as in the lines).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AdapterNetwork.h"
#include "SiteWatch.h"

namespace vcli {

// The network a device is on: the name of the adapter that holds the local address
// that heard it, or that address when no adapter holds it (the scan table's Network).
class NetworkNames {
  public:
    NetworkNames() = default;
    explicit NetworkNames(const std::vector<LocalAddressName>& names);
    std::string of(const WatchDevice& device) const;
    std::string ofAddress(const std::string& localAddress) const;

  private:
    std::map<std::string, std::string> names_;
};

// What the watch itself says, beside the events: one table, as the events have theirs.
enum class WatchNotice {
    ScanFailed,      // a scan could not be made or could not go out
    ScansWork,       // scans work again
    MetricsFailed,   // the metrics file could not be written
    MetricsWritten,  // it is written again
    HookFailed,      // a hook's run failed, was killed, or wrote too much
    HooksBehind,     // the hooks' queue dropped events
};
struct WatchNoticeInfo {
    WatchNotice notice;
    const char* name;       // VELMORA_EVENT
    const char* messageId;  // MESSAGE_ID
    int priority;           // syslog's numbers
};
const std::vector<WatchNoticeInfo>& watchNotices();
const WatchNoticeInfo& watchNoticeInfo(WatchNotice notice);

// The event's text as the journal's MESSAGE and a hook's VELMORA_TEXT: the line
// without its time (vanished: with when it was last seen), control characters as "?".
std::string watchEventMessage(const WatchEvent& event);

// The journal entry of an event: MESSAGE, MESSAGE_ID, PRIORITY, SYSLOG_IDENTIFIER,
// VELMORA_EVENT, VELMORA_MAC, VELMORA_ADDRESS, VELMORA_NETWORK, VELMORA_NAME; for
// each changed field VELMORA_FIELD, VELMORA_OLD, VELMORA_NEW (repeated, in order);
// vanished and returned VELMORA_LAST_SEEN; conflict and resolved VELMORA_CONFLICT_MAC
// and VELMORA_CONFLICT_ADDRESS, one per MAC and address.
std::vector<std::string> journalEntryOf(const WatchEvent& event, const std::string& network);
// The journal entry of a notice: its text as MESSAGE, and any fields given ("NAME=value").
std::vector<std::string> journalEntryOf(WatchNotice notice, const std::string& text,
                                        const std::vector<std::string>& more = {});

// A hook's variables for an event: VELMORA_EVENT, VELMORA_MAC, VELMORA_ADDRESS,
// VELMORA_NETWORK, VELMORA_NAME, VELMORA_TYPE, VELMORA_FIRMWARE, VELMORA_HARDWARE,
// VELMORA_TIME (ISO 8601), VELMORA_TEXT; a change also VELMORA_FIELD (the changed
// fields' keys, blank-separated), VELMORA_OLD and VELMORA_NEW (of the first) and
// VELMORA_OLD_<KEY>, VELMORA_NEW_<KEY> for each; vanished and returned
// VELMORA_LAST_SEEN; conflict and resolved VELMORA_CONFLICT_MACS and
// VELMORA_CONFLICT_ADDRESSES (blank-separated).
std::vector<std::pair<std::string, std::string>> hookEnvironmentOf(const WatchEvent& event,
                                                                   const std::string& network,
                                                                   int64_t time);

// A label value as the text exposition format writes it: control characters as "?",
// then backslash, double quote (and line feed) escaped.
std::string metricsLabelValue(std::string_view text);

// The counts behind the metrics file, and its text.
class WatchMetrics {
  public:
    // One scan that went out, the events it gave, how long it took, when it ended.
    void scanned(const std::vector<WatchEvent>& events, double seconds, int64_t endTime);
    // One scan that could not be made or go out.
    // A scan that could not go out; events: what was said all the same (links).
    void scanFailed(const std::vector<WatchEvent>& events = {}) {
        for (const auto& e : events) ++events_[e.kind];
        ++scanFailures_;
    }

    // The file: velmora_device_up, velmora_device_info, velmora_devices,
    // velmora_conflicts, velmora_events_total (every kind), velmora_scan_duration_seconds,
    // velmora_last_scan_timestamp_seconds, velmora_scan_failures_total.
    std::string text(const SiteWatch& watch, const NetworkNames& networks,
                     const std::vector<std::string>& askedFrom) const;

  private:
    std::map<WatchEventKind, uint64_t> events_;
    uint64_t scanFailures_ = 0;
    double lastDuration_ = 0;
    int64_t lastScanEnd_ = 0;
};

// Writes text to path whole or not at all: into a new file in the same folder, then
// renamed over path, so that a reader never sees a part of it. False, and error says
// why, when it could not be done (path is then as it was).
bool writeFileWhole(const std::string& path, const std::string& text, std::string& error);

}  // namespace vcli
