#include "AddressChange.h"

#include <algorithm>
#include <vector>

#include "AdapterNetwork.h"
#include "ChangeLog.h"
#include "DeviceOrder.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "NetPlatform.h"

namespace {

bool oneAdapter(const std::vector<const TRKCNetBoard*>& candidates) {
    return std::all_of(candidates.begin(), candidates.end(), [&](const TRKCNetBoard* a) {
        return a->name == candidates.front()->name && a->mask == candidates.front()->mask;
    });
}

// Whether the address is one that any device may hold; reason says why not. Text that
// is no address at all is refused here, before anything is sent, with the journal
// entry that the change itself would make of it.
bool addressAllowed(const AddressChangeRequest& request, AddressChangeResult& result) {
    if (AddressProbe::checkNewAddress(request.address, {255, 255, 255, 255}, result.reason))
        return true;
    if (!Ipv4Address::fromText(request.address)) {
        JOURNAL_ERROR("AddressChange", "changeDeviceAddress",
                      "IP Address bad format : " + request.address);
    }
    result.status = AddressChangeStatus::AddressRefused;
    return false;
}

// Whether the address may be given through the adapter with the mask to be sent,
// and, unless forced, keeps the device on the network it answered on.
bool allowedOnAdapter(const TRKCScanTarvikDevice& scanner, const AddressChangeRequest& request,
                      const TRKCTarvikDevice& device, Ipv4Address address,
                      AddressChangeResult& result) {
    const TRKCNetBoard& adapter = *result.adapter;
    if (!checkAddressForAdapter(request.address, adapter, *result.mask, result.reason)) {
        result.status = AddressChangeStatus::AddressRefused;
        return false;
    }
    if (request.force) return true;
    const NetworkCheck check =
        checkNetworkMove(scanner.netBoardList, device.localAddressText, adapter, address);
    if (check.move == NetworkMove::None) return true;
    result.status = AddressChangeStatus::OtherNetwork;
    result.reason = check.reason;
    return false;
}

// Up to the device: the scan that lists it (kept in scan), and why it is not there
// when it is not.
const TRKCTarvikDevice* scanForDevice(TRKCScanTarvikDevice& scanner,
                                      const AddressChangeRequest& request, ScanResult& scan,
                                      AddressChangeResult& result) {
    scan = scanner.scan();
    result.repeatedReports = scan.repeatedReports;
    const TRKCTarvikDevice* found = findDevice(*scan.devices, request.mac);
    if (found != nullptr) return found;
    if (!scan.sent) {
        result.status = AddressChangeStatus::ScanFailed;
        result.failedRoutes = scan.failedRoutes;
    } else if (scan.askedFrom.empty()) {
        result.status = AddressChangeStatus::NoBroadcastRoute;
    } else {
        result.status = AddressChangeStatus::NoDevice;
    }
    return nullptr;
}

// What the probe found, settled with the scan that found the device; unless forced.
// True when the change may go on.
bool probeAllows(TRKCScanTarvikDevice& scanner, const AddressChangeRequest& request,
                 const ScanResult& scan, AddressChangeResult& result) {
    if (request.force) {
        result.probeSkipped = true;
        return true;
    }
    const NewAddressProbe probe = settleProbe(probeNewAddress(scanner, request.address), scan);
    result.probe = probe.outcome;
    switch (probe.outcome) {
        case ProbeOutcome::Answered:
            result.status = AddressChangeStatus::AddressInUse;
            result.reason = probe.reason;  // how it showed itself, when not by an echo reply
            return false;
        case ProbeOutcome::NotChecked:
            result.status = AddressChangeStatus::NotProbed;
            result.reason = probe.reason;
            return false;
        case ProbeOutcome::NoAnswer:
            break;
    }
    return true;
}

// The scans after the change: is the device at the address now?
void verifyChange(TRKCScanTarvikDevice& scanner, const AddressChangeRequest& request,
                  const Ipv4Address& wanted, AddressChangeResult& result) {
    SeenWait wait(request.mac, wanted, request.verifyTimeout);
    result.verified = rescanUntilSeen(scanner, wait);
    result.repeatedReports.insert(result.repeatedReports.end(), wait.repeatedReports().begin(),
                                  wait.repeatedReports().end());
    if (*result.verified) {
        result.status = AddressChangeStatus::Done;
        return;
    }
    result.status = AddressChangeStatus::NotVerified;
    result.addressAfter = wait.addressSeen();
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

const TRKCTarvikDevice* findDevice(const DeviceList& devices, std::string_view mac) {
    for (const auto& d : devices) {
        if (d->macAddressText == mac) return d.get();
    }
    return nullptr;
}

const TRKCNetBoard* adapterHeardOn(const NetBoardList& adapters, const std::string& heardOn) {
    if (heardOn.empty()) return nullptr;
    for (const auto* a : sortedAdapters(adapters)) {
        if (a->ipAddressText == heardOn) return a;
    }
    return nullptr;
}

NewAddressProbe probeNewAddress(TRKCScanTarvikDevice& scanner, const std::string& address) {
    return scanner.probe(address);
}

BroadcastResult sendAddressChange(TRKCScanTarvikDevice& scanner, const TRKCTarvikDevice& device,
                                  const TRKCNetBoard& adapter, const std::string& address,
                                  int32_t waitMs) {
    BroadcastResult sent = scanner.sendAddressCommand(device, adapter, address, waitMs);
    // The change log has it before anyone waits for the device: sent when it left through
    // the device's adapter (or the route that heard it).
    if (Ipv4Address::fromText(address)) {
        const bool wentOut = contains(sent.sentFrom, adapter.ipAddressText) ||
                             contains(sent.sentFrom, device.localAddressText);
        recordChangeSent({device.macAddressText,
                          device.shownName(),
                          device.ipAddressText,
                          address,
                          adapter,
                          {},
                          {},
                          0},
                         wentOut);
    }
    return sent;
}

AdapterPick pickAdapter(const NetBoardList& adapters, const std::optional<std::string>& wanted,
                        const std::string& heardOn) {
    const auto all = sortedAdapters(adapters);
    if (all.empty()) return {nullptr, AdapterProblem::NoAdapterUp};
    if (!wanted) {
        if (oneAdapter(all)) return {all.front()};
        // The address whose exchange heard the device is on the device's network.
        if (const TRKCNetBoard* heard = adapterHeardOn(adapters, heardOn)) return {heard};
        return {nullptr, AdapterProblem::SeveralAdapters};
    }
    std::vector<const TRKCNetBoard*> byAddress;
    std::vector<const TRKCNetBoard*> byName;
    for (const auto* a : all) {
        if (a->ipAddressText == *wanted) byAddress.push_back(a);
        if (a->name == *wanted) byName.push_back(a);
    }
    // An address names one network whatever adapter holds it: its mask follows
    // from the address.
    if (!byAddress.empty()) return {byAddress.front()};
    if (byName.empty()) return {nullptr, AdapterProblem::NoSuchAdapter};
    if (oneAdapter(byName)) return {byName.front()};
    return {nullptr, AdapterProblem::SeveralNetworks};
}

AddressChangeResult changeDeviceAddress(TRKCScanTarvikDevice& scanner,
                                        const AddressChangeRequest& request) {
    AddressChangeResult result;
    // What no network can make right is refused before anything is sent.
    if (!addressAllowed(request, result)) return result;
    const Ipv4Address address = Ipv4Address::fromText(request.address).value_or(Ipv4Address());

    ScanResult scan;
    const TRKCTarvikDevice* found = scanForDevice(scanner, request, scan, result);
    if (found == nullptr) return result;
    // Copies: the scans below rebuild the lists behind these records.
    const TRKCTarvikDevice device = *found;

    if (!scanner.scanNetworkBoard()) {
        result.status = AddressChangeStatus::AdapterListFailed;
        return result;
    }
    const AdapterPick pick =
        pickAdapter(scanner.netBoardList, request.adapter, device.localAddressText);
    if (pick.adapter == nullptr) {
        result.status = AddressChangeStatus::NoAdapter;
        result.adapterProblem = pick.problem;
        return result;
    }
    result.adapter = *pick.adapter;
    result.mask = request.mask.value_or(Ipv4Address::fromBytes(pick.adapter->mask));

    // The network and broadcast addresses of the network that the sent mask gives and
    // of the adapter's own; the device's network.
    if (!allowedOnAdapter(scanner, request, device, address, result)) return result;
    if (!probeAllows(scanner, request, scan, result)) return result;

    // The adapter as the command sees it: its mask is the one to send.
    TRKCNetBoard adapter = *result.adapter;
    adapter.mask = result.mask->bytes();
    adapter.maskText = result.mask->text();

    // The command awaits no answer, and what the device makes of it shows only in the
    // next scan: its broadcast need not wait for replies.
    const BroadcastResult sent = sendAddressChange(scanner, device, adapter, request.address, 0);
    // Where the command went: on some adapters it may have gone out, on others not.
    result.sentOn = sent.sentFrom;
    result.failedRoutes = sent.failedRoutes;
    result.repeatedReports.insert(result.repeatedReports.end(), sent.repeatedReports.begin(),
                                  sent.repeatedReports.end());
    result.sent = contains(result.sentOn, adapter.ipAddressText) ||
                  contains(result.sentOn, device.localAddressText);
    if (result.sentOn.empty() || (!request.verify && !result.sent)) {
        result.status = AddressChangeStatus::NotSent;
        result.verified = false;
        return result;
    }
    if (!request.verify) {
        result.status = AddressChangeStatus::Done;
        return result;
    }
    verifyChange(scanner, request, address, result);
    return result;
}

SeenWait::SeenWait(std::string mac, Ipv4Address address, std::chrono::milliseconds timeout)
    : mac_(std::move(mac)), address_(address), deadline_(netplat::now() + timeout) {}

bool SeenWait::scanOnce(TRKCScanTarvikDevice& scanner) {
    const ScanResult scan = scanner.scan(std::max(scanner.replyWaitMs, kLeastReplyWaitMs));
    repeatedReports_.insert(repeatedReports_.end(), scan.repeatedReports.begin(),
                            scan.repeatedReports.end());
    ++scans_;
    const TRKCTarvikDevice* after = findDevice(*scan.devices, mac_);
    addressSeen_.reset();
    if (after != nullptr) addressSeen_ = after->ipAddressText;
    seen_ = after != nullptr && Ipv4Address::fromBytes(after->ipAddress) == address_;
    timedOut_ = !seen_ && netplat::now() >= deadline_;
    // The change sent there gets its result in the change log.
    if (over() && !resultRecorded_) {
        recordChangeSeen(mac_, address_.text(), seen_);
        resultRecorded_ = true;
    }
    return over();
}

bool rescanUntilSeen(TRKCScanTarvikDevice& scanner, SeenWait& wait) {
    while (!wait.scanOnce(scanner)) {
    }
    return wait.seen();
}
