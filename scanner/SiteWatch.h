// Keeping watch over a site: scans go in, events come out. A device is known by its
// MAC. No clock and no output here: the caller stamps each scan with a number of its
// own (a time, a counter). The events' words are the core's too (watchEventText, and
// the table of kinds with their names): the front ends add the time and write them
// where they belong (lines, JSON, the system journal, hooks).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "AdapterNetwork.h"
#include "ScanTarvikModule.h"

// The fields whose change is an event, by the keys of the device record.
enum WatchField : unsigned {
    WATCH_IP,
    WATCH_TYPE,
    WATCH_FIRMWARE,
    WATCH_HARDWARE,
    WATCH_NAME,
    WATCH_ADAPTER,
    WATCH_FIELD_COUNT
};

// The field's key in a device record: "ip", "type", "firmware", "hardware", "name",
// "adapter".
const char* watchFieldKey(WatchField field);

// One device as one scan (or a saved scan) gave it.
struct WatchDevice {
    std::string mac;
    // The compared fields; a field that is not known (a saved scan without it) is
    // never taken for a change.
    std::array<std::optional<std::string>, WATCH_FIELD_COUNT> fields;
    // The record as the scan gave it: each member's key and text, in column order.
    std::vector<std::pair<std::string, std::string>> record;

    const std::string& address() const;  // the IP address, empty when not known
};

// The device as the device record's columns give it.
WatchDevice watchDevice(const TRKCTarvikDevice& device);

// What one scan heard.
struct WatchScan {
    std::vector<WatchDevice> devices;
    // A MAC heard from another address as well: (MAC, that address).
    std::vector<std::pair<std::string, std::string>> otherAddresses;
    // The adapters that had no link when the scan was made: their networks were not
    // asked, so their devices are not missed.
    std::vector<AdapterWithoutLink> withoutLink;
};

// What a scan found: its device list in the lists' order (DeviceOrder), the other
// addresses of its MACs and the adapters that had no link.
WatchScan watchScan(const ScanResult& found);

enum class WatchEventKind {
    Appeared,
    Changed,
    Vanished,
    Returned,
    Conflict,
    Resolved,
    LinkLost,  // an adapter lost its link
    LinkBack,  // an adapter that had lost its link has it back
};

// What the outputs of a watch know of each kind of event, in one table (a new kind is
// one line there): its name, the fixed 128-bit id of its entries in the system journal
// (32 hexadecimal digits) and their priority (the syslog numbers: 3 error, 4 warning,
// 5 notice, 6 info).
struct WatchEventKindInfo {
    WatchEventKind kind;
    const char* name;
    const char* messageId;
    int priority;
};
// Every kind, in the table's order.
const std::vector<WatchEventKindInfo>& watchEventKinds();
const WatchEventKindInfo& watchEventKindInfo(WatchEventKind kind);

// "appeared", "changed", "vanished", "returned", "conflict", "resolved", "link-lost",
// "link-back".
const char* watchEventName(WatchEventKind kind);

struct FieldChange {
    WatchField field;
    std::string before;
    std::string after;
};

struct WatchEvent {
    WatchEventKind kind;
    std::string mac;
    // The device as this scan gave it; for vanished, as it was last seen; for a
    // conflict, the first of its MACs (in text order) as this scan gave it.
    WatchDevice device;
    // Changed, and returned with other values: each changed field, old and new.
    std::vector<FieldChange> changes;
    // The stamp of the scan that saw the device last (vanished: before this one).
    int64_t lastSeen = 0;
    // Conflict and resolved: the addresses (in numeric order) and the MACs (in text
    // order) involved.
    // Two MACs from one address: one address, two or more MACs; one MAC from two
    // addresses: two or more addresses, one MAC.
    std::vector<std::string> conflictAddresses;
    std::vector<std::string> conflictMacs;
    // Link lost and back: the adapter and its addresses (mac and device empty).
    std::string adapter{};
    std::vector<std::string> adapterAddresses{};
};

// What the watch knows of one device.
struct WatchedDevice {
    WatchDevice device;         // as last seen
    int64_t lastSeen = 0;       // the stamp of the scan that saw it last
    int misses = 0;             // scans in a row that did not hear it
    bool vanished = false;      // missed by `misses` scans in a row
    bool fromBaseline = false;  // known from a saved scan, not heard yet
};

class SiteWatch {
  public:
    // misses: scans in a row that must miss a device before it is vanished (at least 1).
    explicit SiteWatch(int misses = 3);

    // Devices known before the first scan (a saved scan): the first scan is compared
    // with them instead of reporting every device as appeared.
    void setBaseline(const std::vector<WatchDevice>& devices, int64_t stamp = 0);

    // One scan, stamped by the caller; the events it gives, in this order: the adapters
    // that lost their link and those that have it back, in the scan's order and then
    // by name; per device of the scan in the scan's order appeared, changed or
    // returned; then vanished, resolved and conflict, each in text order of MAC or
    // address. A device last heard through an adapter that has no link now is not
    // missed while it has none.
    std::vector<WatchEvent> takeScan(const WatchScan& scan, int64_t stamp);
    // When no scan could be asked at all: the link events alone, the devices untouched.
    std::vector<WatchEvent> takeLinks(const std::vector<AdapterWithoutLink>& withoutLink);

    // What a scan for this watch waits beyond its reply wait: when the scan would be
    // some device's last allowed miss, it asks again, up to kConfirmAsks times within
    // the wait, while such a device has not answered; so only a device that still does
    // not answer is counted a miss. heard: the list that the scan fills (the scanner's
    // deviceList), which must outlive the scan. No such device: the plain wait.
    ExchangeWait confirmingWait(const DeviceList& heard) const;
    static constexpr int kConfirmAsks = 2;

    // Every device known, by MAC.
    const std::unordered_map<std::string, WatchedDevice>& devices() const { return known_; }
    int misses() const { return misses_; }
    // Scans taken so far.
    int64_t scans() const { return scans_; }

    // A conflict under way, by its key ("ip " + address or "mac " + MAC).
    struct Conflict {
        std::vector<std::string> addresses;
        std::vector<std::string> macs;
        WatchDevice device;
        int misses = 0;  // scans in a row that did not show it
    };
    const std::unordered_map<std::string, Conflict>& conflicts() const { return conflicts_; }

  private:
    int misses_;
    int64_t scans_ = 0;
    std::unordered_map<std::string, WatchedDevice> known_;
    std::unordered_map<std::string, Conflict> conflicts_;
    // The adapters without a link at the last scan, by name, with their addresses.
    std::map<std::string, std::vector<std::string>> withoutLink_;

    void linkEvents(const WatchScan& scan, std::vector<WatchEvent>& events);

    void conflictEvents(const WatchScan& scan, std::vector<WatchEvent>& events);
};

// One text per event for the text forms of the front ends, without the time: the kind
// and the MAC, then the record's fields as key=value (a value with a blank or a quote
// quoted, as "Motor A"), the changed ones after "was" for a device that returned with
// other values; a change as each field's key, old -> new; a conflict by its address or
// its MAC; a link by its adapter:
// "appeared 00-11-22-33-44-55 ip=192.168.1.20 type=5.2 firmware=2.3 hardware=1.0
// name=Motor-A adapter=192.168.1.10", "changed 00-11-22-33-44-55 ip 192.168.1.20 ->
// 192.168.1.30, name Motor-A -> Motor-B", "vanished 00-11-22-33-44-55 ip=192.168.1.20
// ...", "returned 00-11-22-33-44-55 ip=192.168.1.30 ... (was ip=192.168.1.20)",
// "conflict 192.168.1.20 answered by 00-11-22-33-44-55 and 00-11-22-33-44-66",
// "conflict 00-11-22-33-44-55 answers from 192.168.1.20 and 192.168.1.30", "resolved
// ...", "lab1 lost its link", "lab1 link back".
std::string watchEventText(const WatchEvent& event);
