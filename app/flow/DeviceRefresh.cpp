#include "DeviceRefresh.h"

#include <algorithm>
#include <ctime>

#include "DeviceColumns.h"
#include "DeviceOrder.h"
#include "TextHelpers.h"

namespace {

// The record of a device as the watch last saw it.
std::unique_ptr<TRKCTarvikDevice> recordOf(const WatchDevice& device) {
    auto record = std::make_unique<TRKCTarvikDevice>();
    record->macAddressText = device.mac;
    // A field the watch has no value for becomes an empty text. The network name is not set here;
    // take() adds it from networkNames_.
    auto field = [&device](WatchField f) -> std::string {
        return device.fields[f].value_or(std::string());
    };
    record->ipAddressText = field(WATCH_IP);
    TRKCScanTarvikDevice::testIPAddress(record->ipAddressText, record->ipAddress.data());
    record->typeText = field(WATCH_TYPE);
    record->firmwareVersionText = field(WATCH_FIRMWARE);
    record->hardwareVersionText = field(WATCH_HARDWARE);
    record->name = field(WATCH_NAME);
    record->localAddressText = field(WATCH_ADAPTER);
    return record;
}

}  // namespace

std::string DeviceRefresh::clockText(int64_t seconds) {
    const std::tm tm = localCalendarTime(seconds);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    return text;
}

std::string DeviceRefresh::dateTimeText(int64_t seconds) {
    const std::tm tm = localCalendarTime(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::vector<SharedAddress> DeviceRefresh::sharedStillOn() const {
    std::vector<SharedAddress> on;
    for (const auto& [address, macs] : sharedOn_) on.push_back({address, macs});
    return on;
}

void DeviceRefresh::start(const ScanResult& found, int64_t now) {
    watch_ = SiteWatch();
    marks_.clear();
    unheard_.clear();
    networkNames_.clear();
    sharedOn_.clear();
    noteNetworks(*found.devices);
    watch_.setBaseline(watchScan(found).devices, now);
}

void DeviceRefresh::noteNetworks(const DeviceList& devices) {
    for (const auto& d : devices) {
        // An empty name does not replace an earlier one, so the last known network stays.
        if (!d->networkName.empty()) networkNames_[d->macAddressText] = d->networkName;
    }
}

void DeviceRefresh::take(const ScanResult& found, int64_t now,
                         const std::vector<AdapterWithoutLink>& withoutLink) {
    const auto columns = deviceColumns(COLUMN_IN_WINDOW);
    noteNetworks(*found.devices);
    WatchScan heard = watchScan(found);
    heard.withoutLink = withoutLink;
    for (const auto& e : watch_.takeScan(heard, now)) {
        // The status line names what has no link.
        if (e.kind == WatchEventKind::LinkLost || e.kind == WatchEventKind::LinkBack) continue;
        // Two MACs or more at one address: the shared address is marked until it is over.
        if (e.kind == WatchEventKind::Conflict || e.kind == WatchEventKind::Resolved) {
            if (e.conflictMacs.size() < 2 || e.conflictAddresses.empty()) continue;
            if (e.kind == WatchEventKind::Conflict) {
                sharedOn_[e.conflictAddresses.front()] = e.conflictMacs;
            } else {
                sharedOn_.erase(e.conflictAddresses.front());
            }
            continue;
        }
        Marked& m = marks_[e.mac];
        switch (e.kind) {
            case WatchEventKind::Appeared:
            case WatchEventKind::Returned:
                m.mark = VelmoraRowMark::New;
                break;
            case WatchEventKind::Vanished:
                m.mark = VelmoraRowMark::Vanished;
                break;
            case WatchEventKind::Changed:
                if (m.mark != VelmoraRowMark::New) m.mark = VelmoraRowMark::Changed;
                m.changedColumns.resize(columns.size());
                for (const auto& c : e.changes) {
                    for (size_t i = 0; i < columns.size(); ++i) {
                        if (columns[i].key == watchFieldKey(c.field)) m.changedColumns[i] = true;
                    }
                }
                break;
            case WatchEventKind::Conflict:
            case WatchEventKind::Resolved:
            case WatchEventKind::LinkLost:
            case WatchEventKind::LinkBack:
                break;  // (taken above)
        }
    }
    unheard_.clear();
    for (const auto& [mac, known] : watch_.devices()) {
        if (known.misses == 0) continue;
        auto record = recordOf(known.device);
        if (auto name = networkNames_.find(mac); name != networkNames_.end()) {
            record->networkName = name->second;
        }
        unheard_.push_back(std::move(record));
    }
}

std::vector<const TRKCTarvikDevice*> DeviceRefresh::rows(
    const TRKCScanTarvikDevice& scanner) const {
    std::vector<const TRKCTarvikDevice*> rows = sortedDevices(scanner.deviceList);
    for (const auto& record : unheard_) rows.push_back(record.get());
    // Puts the unheard records in their places among the scanner's instead of at the end.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto* a, const auto* b) { return compareDevices(*a, *b) < 0; });
    return rows;
}

VelmoraRowMarks DeviceRefresh::marks(const TRKCTarvikDevice& device) const {
    VelmoraRowMarks out;
    auto it = marks_.find(device.macAddressText);
    if (it != marks_.end()) {
        out.mark = it->second.mark;
        out.changedColumns = it->second.changedColumns;
    }
    auto known = watch_.devices().find(device.macAddressText);
    if (out.mark == VelmoraRowMark::Vanished && known != watch_.devices().end()) {
        out.lastSeen = clockText(known->second.lastSeen);
        out.lastSeenAt = known->second.lastSeen;
    }
    return out;
}

std::string DeviceRefresh::countText() const {
    size_t added = 0, changed = 0, vanished = 0;
    for (const auto& [mac, m] : marks_) {
        // Each comparison adds 0 or 1, and a device counts once, under its current mark.
        added += m.mark == VelmoraRowMark::New;
        changed += m.mark == VelmoraRowMark::Changed;
        vanished += m.mark == VelmoraRowMark::Vanished;
    }
    if (added + changed + vanished == 0) return "no change";
    std::string text;
    auto part = [&text](size_t n, const char* what) {
        // Zero counts are left out: 2 new, 0 changed and 1 vanished give "2 new, 1 vanished".
        if (n == 0) return;
        text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    part(added, "new");
    part(changed, "changed");
    part(vanished, "vanished");
    return text;
}
