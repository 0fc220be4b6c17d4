/*
 * Compares each scan of a site with what is remembered of the earlier ones and returns the
 * differences as events. watchScan turns a scan's result into plain records sorted by MAC;
 * SiteWatch::takeScan checks them against the known devices, the adapters without a link and the
 * open conflicts, and updates all three as it goes. A device or a conflict that a scan does not
 * show is given up only after a set number of misses, so a single lost reply need not raise an
 * event. setBaseline can fill the known devices beforehand, and watchEventText puts an event into
 * one line.
 */
#include "SiteWatch.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "DeviceColumns.h"
#include "DeviceOrder.h"

namespace {

// Indexed by WatchField and searched by fieldOfKey, so the keys must stand in the order of the
// enum's values and match the column keys of DeviceColumns.
const char* const kFieldKeys[WATCH_FIELD_COUNT] = {"ip",       "type", "firmware",
                                                   "hardware", "name", "adapter"};

std::optional<WatchField> fieldOfKey(std::string_view key) {
    for (unsigned f = 0; f < WATCH_FIELD_COUNT; ++f) {
        if (key == kFieldKeys[f]) return static_cast<WatchField>(f);
    }
    return std::nullopt;
}

// Keeps each column twice: in record, in column order, for showing, and in fields, by WatchField,
// for comparing. A field whose column is not among those given stays unset, which is different
// from an empty text. The move into record comes last because the lines before it still copy the
// text.
WatchDevice deviceFrom(const std::vector<DeviceColumn>& columns, const TRKCTarvikDevice& d) {
    WatchDevice w;
    w.record.reserve(columns.size());
    for (const auto& column : columns) {
        std::string text(column.text(d));
        if (column.key == "mac") w.mac = text;
        if (auto field = fieldOfKey(column.key)) w.fields[*field] = text;
        w.record.emplace_back(std::string(column.key), std::move(text));
    }
    return w;
}

std::vector<FieldChange> changesBetween(const WatchDevice& before, const WatchDevice& after) {
    std::vector<FieldChange> changes;
    for (unsigned f = 0; f < WATCH_FIELD_COUNT; ++f) {
        const auto& a = before.fields[f];
        const auto& b = after.fields[f];
        // Compares only what both sides know. A field that is unset on either side is no change,
        // while going from an empty text to a filled one is.
        if (a && b && *a != *b) changes.push_back({static_cast<WatchField>(f), *a, *b});
    }
    return changes;
}

// The device as now seen, keeping what only the earlier record knew.
WatchDevice merged(const WatchDevice& before, const WatchDevice& after) {
    WatchDevice w = after;
    for (unsigned f = 0; f < WATCH_FIELD_COUNT; ++f) {
        if (!w.fields[f]) w.fields[f] = before.fields[f];
    }
    return w;
}

void sortUnique(std::vector<std::string>& texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

// Addresses in their numeric order; a text that is no address after them, in text order.
void sortUniqueAddresses(std::vector<std::string>& texts) {
    sortUnique(texts);
    std::stable_sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        const auto x = Ipv4Address::fromText(a);
        const auto y = Ipv4Address::fromText(b);
        if (x && y) return *x < *y;
        return x.has_value() && !y.has_value();
    });
}

// A value as a text line shows it: quoted when it is empty or holds a blank or a quote.
std::string shown(const std::string& value) {
    // A backslash alone does not cause quoting, but inside quotes it is doubled: a\b stays as it
    // is, while a\b c becomes "a\\b c".
    if (!value.empty() && value.find_first_of(" \"") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string joinedAnd(const std::vector<std::string>& texts) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The last text gets " and ", the others a comma: three texts give "a, b and c", two give
        // "a and b", one stands alone.
        if (i > 0) out += i + 1 == texts.size() ? " and " : ", ";
        out += texts[i];
    }
    return out;
}

}  // namespace

const char* watchFieldKey(WatchField field) {
    return field < WATCH_FIELD_COUNT ? kFieldKeys[field] : "";
}

const std::string& WatchDevice::address() const {
    // Static, so the reference returned for an unset address does not point at a temporary.
    static const std::string none;
    return fields[WATCH_IP] ? *fields[WATCH_IP] : none;
}

WatchDevice watchDevice(const TRKCTarvikDevice& device) {
    return deviceFrom(deviceColumns(COLUMN_IN_RECORD), device);
}

WatchScan watchScan(const ScanResult& found) {
    // Fetched once and used for every device, so all records of a scan have the same columns in
    // the same order.
    const auto columns = deviceColumns(COLUMN_IN_RECORD);
    const DeviceList& devices = *found.devices;
    WatchScan scan;
    scan.devices.reserve(devices.size());
    // The lists' order (DeviceOrder): for MAC texts, which are ASCII, the order of
    // their bytes, so a plain sort of the pointers is enough.
    std::vector<const TRKCTarvikDevice*> order;
    order.reserve(devices.size());
    for (const auto& d : devices) order.push_back(d.get());
    // Stable, so records with the same MAC keep the list's order. That matters because takeScan
    // and conflictEvents use only the first record of a MAC.
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return a->macAddressText < b->macAddressText;
    });
    for (const auto* d : order) scan.devices.push_back(deviceFrom(columns, *d));
    for (const auto& o : found.otherAddresses) {
        scan.otherAddresses.emplace_back(o.macAddressText, o.ipAddressText);
    }
    scan.withoutLink = found.withoutLink;
    return scan;
}

const std::vector<WatchEventKindInfo>& watchEventKinds() {
    static const std::vector<WatchEventKindInfo> kinds = {
        {WatchEventKind::Appeared, "appeared", "9178c7d2da6e431890fd62d0e63033fe", 6},
        {WatchEventKind::Changed, "changed", "3d4776f379fe4e96986156c573a6c80d", 5},
        {WatchEventKind::Vanished, "vanished", "b056cde6027f4df0a433dd2343ca71e0", 4},
        {WatchEventKind::Returned, "returned", "6b8d5df72c1d4fc1a0bb8351beb52d4d", 6},
        {WatchEventKind::Conflict, "conflict", "38eb26442ddf4589a5fb0c2d121c1037", 4},
        {WatchEventKind::Resolved, "resolved", "6a4382482b3f48019f46466266031193", 6},
        {WatchEventKind::LinkLost, "link-lost", "a028212b6b4f4375bb236a6ce7609dce", 4},
        {WatchEventKind::LinkBack, "link-back", "a91b4cc8d9684d6b92e5efc76acbdcaf", 6},
    };
    return kinds;
}

const WatchEventKindInfo& watchEventKindInfo(WatchEventKind kind) {
    for (const auto& info : watchEventKinds()) {
        if (info.kind == kind) return info;
    }
    static const WatchEventKindInfo unknown{kind, "", "00000000000000000000000000000000", 6};
    return unknown;
}

const char* watchEventName(WatchEventKind kind) { return watchEventKindInfo(kind).name; }

// At least 1: with 0 or a negative number a device would otherwise need no miss at all, so such
// values act as 1, where the first missed scan counts as vanished.
SiteWatch::SiteWatch(int misses) : misses_(std::max(1, misses)) {}

// Records devices as already known and returns no events; a difference from the baseline shows up
// as Changed at the next scan that hears the device. An entry already held for the MAC is replaced
// together with its misses, and of two devices with one MAC in the list the last one stays.
void SiteWatch::setBaseline(const std::vector<WatchDevice>& devices, int64_t stamp) {
    for (const auto& d : devices) {
        WatchedDevice w;
        w.device = d;
        w.lastSeen = stamp;
        w.fromBaseline = true;
        known_.insert_or_assign(d.mac, std::move(w));
    }
}

// Names the devices that the coming scan would report as vanished if they stayed silent, so that
// the scan can ask again before giving them up. With a limit of 3 these are the ones with 2
// misses, since 2 + 1 reaches 3. An empty wait means that nobody is that close. The result refers
// to heard, which must outlive it.
ExchangeWait SiteWatch::confirmingWait(const DeviceList& heard) const {
    auto unheard = std::make_shared<std::unordered_set<std::string>>();
    for (const auto& [mac, w] : known_) {
        if (!w.vanished && w.misses + 1 >= misses_) unheard->insert(mac);
    }
    if (unheard->empty()) return {};
    ExchangeWait wait;
    // Asking again is paired with the missing test below, which turns false once every MAC in the
    // set has been heard.
    wait.askAgain = kConfirmAsks;
    // The list grows as replies come: each call looks only at the records added since.
    auto looked = std::make_shared<size_t>(0);
    // The set and the position are held through shared pointers, so copies of this function go on
    // from the same state. Only the reference to the list is held and elements are read by index,
    // so the list may reallocate between calls.
    wait.missing = [unheard, looked, &heard] {
        for (; *looked < heard.size(); ++*looked) unheard->erase(heard[*looked]->macAddressText);
        return !unheard->empty();
    };
    return wait;
}

namespace {

// The scan heard mac from address too, beside the reply it kept.
bool heardAlsoAt(const WatchScan& scan, const std::string& mac, const std::string& address) {
    if (address.empty()) return false;
    return std::any_of(
        scan.otherAddresses.begin(), scan.otherAddresses.end(),
        [&](const auto& other) { return other.first == mac && other.second == address; });
}

}  // namespace

// Compares the adapters without a link now with those remembered from the call before: new names
// are lost links, missing names are links that came back. An adapter that stays without a link
// gives no further event.
void SiteWatch::linkEvents(const WatchScan& scan, std::vector<WatchEvent>& events) {
    std::map<std::string, std::vector<std::string>> now;
    for (const auto& adapter : scan.withoutLink) {
        // A name listed twice counts once, with the addresses of its first entry.
        if (!now.emplace(adapter.name, adapter.addresses).second) continue;
        if (withoutLink_.count(adapter.name) != 0) continue;
        WatchEvent lost{WatchEventKind::LinkLost, {}, {}, {}, 0, {}, {}};
        lost.adapter = adapter.name;
        lost.adapterAddresses = adapter.addresses;
        events.push_back(std::move(lost));
    }
    for (const auto& [name, addresses] : withoutLink_) {
        if (now.count(name) != 0) continue;
        WatchEvent back{WatchEventKind::LinkBack, {}, {}, {}, 0, {}, {}};
        back.adapter = name;
        // Taken from the remembered entry, as the present scan no longer lists this adapter.
        back.adapterAddresses = addresses;
        events.push_back(std::move(back));
    }
    // Replaced only after both loops, which need the earlier state to compare with.
    withoutLink_ = std::move(now);
}

// Takes the state of the links alone, without a scan: no device gains a miss and no conflict is
// touched. The remembered state is updated, so the next takeScan does not report the same loss or
// return again.
std::vector<WatchEvent> SiteWatch::takeLinks(const std::vector<AdapterWithoutLink>& withoutLink) {
    WatchScan scan;
    scan.withoutLink = withoutLink;
    std::vector<WatchEvent> events;
    linkEvents(scan, events);
    return events;
}

// The events come in a fixed order: links, then devices in the scan's order, then vanished ones by
// MAC, then conflicts. linkEvents has to run first because the set of unasked addresses is built
// from the state it leaves behind.
std::vector<WatchEvent> SiteWatch::takeScan(const WatchScan& scan, int64_t stamp) {
    ++scans_;
    std::vector<WatchEvent> events;
    linkEvents(scan, events);
    // The local addresses of the adapters without a link: the devices heard there last
    // were not asked for.
    std::unordered_set<std::string> unasked;
    for (const auto& [name, addresses] : withoutLink_)
        unasked.insert(addresses.begin(), addresses.end());
    // Holds views of the MAC texts inside scan, which stays unchanged for the whole call.
    std::unordered_set<std::string_view> heard;
    heard.reserve(scan.devices.size());
    for (const auto& d : scan.devices) {
        if (!heard.insert(d.mac).second) continue;  // one record per MAC counts
        auto it = known_.find(d.mac);
        if (it == known_.end()) {
            WatchedDevice w;
            w.device = d;
            w.lastSeen = stamp;
            known_.emplace(d.mac, std::move(w));
            events.push_back({WatchEventKind::Appeared, d.mac, d, {}, stamp, {}, {}});
            continue;
        }
        WatchedDevice& w = it->second;
        // One MAC that answered from its known address and from another as well: which
        // of the two replies the scan kept depends on which came first, so the other
        // copy is no change of the device (the conflict says what happened).
        if (!w.vanished && heardAlsoAt(scan, d.mac, w.device.address())) {
            w.lastSeen = stamp;
            w.misses = 0;
            continue;
        }
        auto changes = changesBetween(w.device, d);
        // Noted before the list is moved into an event, as the moved-from list can no longer tell.
        const bool differs = !changes.empty();
        if (w.vanished) {
            // A device that comes back always gives Returned, never Changed; its differences
            // travel in the same event. w.lastSeen still holds the earlier sighting here, because
            // it is advanced only further down.
            events.push_back(
                {WatchEventKind::Returned, d.mac, d, std::move(changes), w.lastSeen, {}, {}});
        } else if (!changes.empty()) {
            events.push_back(
                {WatchEventKind::Changed, d.mac, d, std::move(changes), w.lastSeen, {}, {}});
        }
        // Unchanged and complete: the record kept is the same.
        const bool complete = std::all_of(w.device.fields.begin(), w.device.fields.end(),
                                          [](const auto& f) { return f.has_value(); });
        // An incomplete record is merged again at each sighting, so fields it lacks are filled as
        // soon as a scan supplies them. A baseline record is replaced at the first ordinary
        // sighting, even without a difference. Merging keeps an older field only where the new one
        // is unset.
        if (w.vanished || differs || !complete || w.fromBaseline) {
            w.device = merged(w.device, d);
        }
        w.lastSeen = stamp;
        w.misses = 0;
        w.vanished = false;
        w.fromBaseline = false;
    }

    std::vector<WatchEvent> vanished;
    for (auto& [mac, w] : known_) {
        if (w.vanished || heard.count(mac) != 0) continue;
        const auto& adapter = w.device.fields[WATCH_ADAPTER];
        // The device's last adapter had no link, so its silence proves nothing: the miss count is
        // neither raised nor cleared. A device whose adapter is unknown is counted as usual.
        if (adapter && unasked.count(*adapter) != 0) continue;
        // With a limit of 3, two misses pass quietly and the third gives the event. The vanished
        // flag then stops further counting until the device is heard again.
        if (++w.misses < misses_) continue;
        w.vanished = true;
        vanished.push_back({WatchEventKind::Vanished, mac, w.device, {}, w.lastSeen, {}, {}});
    }
    // Sorted so that the order does not depend on how known_ is walked.
    std::sort(vanished.begin(), vanished.end(),
              [](const WatchEvent& a, const WatchEvent& b) { return a.mac < b.mac; });
    for (auto& e : vanished) events.push_back(std::move(e));

    conflictEvents(scan, events);
    return events;
}

// Finds two kinds of conflict: one address with several MACs, and one MAC with several addresses.
// It first collects those of this scan in now, then ends the open ones that are over, and last
// adds or refreshes the rest, so that conflicts_ holds what is open after this scan.
void SiteWatch::conflictEvents(const WatchScan& scan, std::vector<WatchEvent>& events) {
    // Who answered from where in this scan: the first MAC heard from each address, and
    // every MAC of an address that more than one answered from.
    std::unordered_map<std::string_view, const WatchDevice*> deviceOf;
    std::unordered_map<std::string_view, std::string_view> firstAt;
    std::unordered_map<std::string, std::vector<std::string>> macsAt;
    std::unordered_map<std::string, std::vector<std::string>> addressesOf;
    deviceOf.reserve(scan.devices.size());
    firstAt.reserve(scan.devices.size());
    // Creates a list only when an address is met for the second time, since normally each address
    // has one MAC. The same MAC heard there twice also creates a list, but sortUnique shrinks that
    // to one entry and the size check below skips it.
    auto heardAt = [&](std::string_view address, std::string_view mac) {
        auto [first, fresh] = firstAt.emplace(address, mac);
        if (fresh) return;
        auto& macs = macsAt[std::string(address)];
        if (macs.empty()) macs.emplace_back(first->second);
        macs.emplace_back(mac);
    };
    for (const auto& d : scan.devices) {
        if (!deviceOf.emplace(d.mac, &d).second) continue;
        if (!d.address().empty()) heardAt(d.address(), d.mac);
    }
    for (const auto& [mac, address] : scan.otherAddresses) {
        auto device = deviceOf.find(mac);
        // An extra address counts only for a MAC that has a device record. Every MAC collected
        // here is therefore in deviceOf, and the at() calls below cannot throw.
        if (device == deviceOf.end() || address.empty()) continue;
        auto& addresses = addressesOf[mac];
        // The list starts with the address of the kept record, so the extra addresses are compared
        // with it; if they all equal it, one entry remains and there is no conflict.
        if (addresses.empty()) addresses.push_back(device->second->address());
        addresses.push_back(address);
        heardAt(address, device->second->mac);
    }

    std::unordered_map<std::string, Conflict> now;
    for (auto& [address, macs] : macsAt) {
        sortUnique(macs);
        if (macs.size() < 2) continue;
        // The prefix keeps the two kinds apart in one map and is read again below to tell which
        // kind an open conflict is. The lowest MAC in text order stands for the conflict in its
        // event.
        now["ip " + address] = {{address}, macs, *deviceOf.at(macs.front()), 0};
    }
    for (auto& [mac, addresses] : addressesOf) {
        sortUniqueAddresses(addresses);
        if (addresses.size() < 2) continue;
        now["mac " + mac] = {addresses, {mac}, *deviceOf.at(mac), 0};
    }

    std::vector<std::pair<std::string, WatchEvent>> begun;
    std::vector<std::pair<std::string, WatchEvent>> ended;
    for (auto it = conflicts_.begin(); it != conflicts_.end();) {
        Conflict& c = it->second;
        if (now.count(it->first) != 0) {
            ++it;
            continue;
        }
        // Not shown by this scan. Over for certain when every MAC of a shared address
        // answered (so from elsewhere); otherwise a missed reply looks the same, and it
        // is over only after as many scans as a device's vanishing takes.
        const bool sharedAddress = it->first.rfind("ip ", 0) == 0;
        const bool allAnswered =
            std::all_of(c.macs.begin(), c.macs.end(),
                        [&deviceOf](const std::string& mac) { return deviceOf.count(mac) != 0; });
        // The miss is counted only when the first test fails. With a limit of 3, a conflict of one
        // MAC with several addresses ends at the third scan in a row that does not show it.
        if ((sharedAddress && allAnswered) || ++c.misses >= misses_) {
            ended.emplace_back(
                it->first,
                WatchEvent{
                    WatchEventKind::Resolved, c.device.mac, c.device, {}, 0, c.addresses, c.macs});
            // Comes after the event was built, because c refers to the element that is erased
            // here.
            it = conflicts_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, c] : now) {
        auto it = conflicts_.find(key);
        if (it == conflicts_.end()) {
            // The event copies from c first; the line after it moves c into conflicts_.
            begun.emplace_back(
                key,
                WatchEvent{
                    WatchEventKind::Conflict, c.device.mac, c.device, {}, 0, c.addresses, c.macs});
            conflicts_.emplace(key, std::move(c));
        } else {
            // The new entry starts with 0 misses, so a conflict seen again gets its full count
            // back. Members that joined or left give no event of their own.
            it->second = std::move(c);  // still on, its members as now heard
        }
    }
    auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(ended.begin(), ended.end(), byKey);
    std::sort(begun.begin(), begun.end(), byKey);
    // Ended conflicts go before new ones, each group sorted by key, so shared addresses come
    // before MACs with several addresses.
    for (auto& [key, e] : ended) events.push_back(std::move(e));
    for (auto& [key, e] : begun) events.push_back(std::move(e));
}

// Link events name the adapter and conflicts name addresses and MACs. A change lists only the
// differing fields, and the other kinds list the whole record.
std::string watchEventText(const WatchEvent& event) {
    if (event.kind == WatchEventKind::LinkLost) return event.adapter + " lost its link";
    if (event.kind == WatchEventKind::LinkBack) return event.adapter + " link back";
    std::string text = watchEventName(event.kind);
    switch (event.kind) {
        case WatchEventKind::LinkLost:
        case WatchEventKind::LinkBack:
            break;
        case WatchEventKind::Conflict:
        case WatchEventKind::Resolved:
            text += " ";
            // More than one MAC marks a shared address, which has a single address; otherwise one
            // MAC answers from several addresses.
            if (event.conflictMacs.size() > 1) {
                text += event.conflictAddresses.empty() ? std::string("?")
                                                        : event.conflictAddresses.front();
                text += " answered by " + joinedAnd(event.conflictMacs);
            } else {
                text += event.mac + " answers from " + joinedAnd(event.conflictAddresses);
            }
            return text;
        case WatchEventKind::Changed:
            text += " " + event.mac;
            for (size_t i = 0; i < event.changes.size(); ++i) {
                const auto& c = event.changes[i];
                text += std::string(i == 0 ? " " : ", ") + watchFieldKey(c.field) + " " +
                        shown(c.before) + " -> " + shown(c.after);
            }
            return text;
        case WatchEventKind::Appeared:
        case WatchEventKind::Vanished:
        case WatchEventKind::Returned:
            break;
    }
    text += " " + event.mac;
    for (const auto& [key, value] : event.device.record) {
        if (key == "mac") continue;
        text += " " + key + "=" + shown(value);
    }
    for (size_t i = 0; i < event.changes.size(); ++i) {
        const auto& c = event.changes[i];
        text +=
            std::string(i == 0 ? " (was " : ", ") + watchFieldKey(c.field) + "=" + shown(c.before);
    }
    if (!event.changes.empty()) text += ")";
    return text;
}
