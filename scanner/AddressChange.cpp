#include "AddressChange.h"

#include <algorithm>
#include <memory>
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
// when it is not. (The probe of the new address may be under way meanwhile.)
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

// The probe, unless forced, settled with the scan that found the device; true when the
// change may go on. early: what the probe made beside the scan found; none: the probe
// is made now.
bool probeAllows(TRKCScanTarvikDevice& scanner, const AddressChangeRequest& request,
                 const ScanResult& scan, const std::optional<NewAddressProbe>& early,
                 AddressChangeResult& result) {
    if (request.force) {
        result.probeSkipped = true;
        return true;
    }
    NewAddressProbe probe;
    if (early) {
        probe = *early;
        scanner.lastProbeOutcome = probe.outcome;
        scanner.lastProbeReason = probe.reason;
    } else {
        probe = probeNewAddress(scanner, request.address);
    }
    probe = settleProbe(probe, scan);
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

// The scans after the change: is the device at the address now, and there alone?
void verifyChange(TRKCScanTarvikDevice& scanner, const AddressChangeRequest& request,
                  const Ipv4Address& wanted, StopState& stop, AddressChangeResult& result) {
    SeenWait wait(request.mac, wanted, request.verifyTimeout, &stop);
    result.verified = rescanUntilSeen(scanner, wait);
    result.repeatedReports.insert(result.repeatedReports.end(), wait.repeatedReports().begin(),
                                  wait.repeatedReports().end());
    if (*result.verified) {
        result.status = AddressChangeStatus::Done;
        return;
    }
    result.status = AddressChangeStatus::NotVerified;
    result.alsoAtTarget = wait.alsoHeardAt().has_value();
    result.addressAfter = result.alsoAtTarget ? wait.alsoHeardAt() : wait.addressSeen();
}

// Whether address may be given through adapter with the mask to be sent (mask, else its
// class mask) and lies in its own network.
bool givenThrough(const TRKCNetBoard& adapter, const std::optional<Ipv4Address>& mask,
                  Ipv4Address address) {
    std::string reason;
    return checkAddressForAdapter(address.text(), adapter,
                                  mask.value_or(Ipv4Address::fromBytes(adapter.mask)), reason) &&
           inNetworkOf(adapter, address);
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

ProbesUnderway::ProbesUnderway(std::vector<std::string> addresses)
    : addresses_(std::move(addresses)), found_(addresses_.size()) {
    if (addresses_.empty()) return;
    runner_ = std::thread([this] {
        for (size_t start = 0; start < addresses_.size(); start += kProbesAtOnce) {
            const size_t end = std::min(addresses_.size(), start + kProbesAtOnce);
            // Each probe has a scanner of its own, made here, before its thread starts.
            std::vector<std::unique_ptr<TRKCScanTarvikDevice>> probes;
            for (size_t i = start; i < end; ++i)
                probes.push_back(std::make_unique<TRKCScanTarvikDevice>(0));
            std::vector<std::thread> threads;
            for (size_t i = start; i < end; ++i) {
                threads.emplace_back([this, &probes, start, i] {
                    found_[i] = probeNewAddress(*probes[i - start], addresses_[i]);
                });
            }
            for (auto& t : threads) t.join();
        }
    });
}

ProbesUnderway::~ProbesUnderway() {
    if (runner_.joinable()) runner_.join();
}

const std::vector<NewAddressProbe>& ProbesUnderway::results() {
    if (runner_.joinable()) runner_.join();
    return found_;
}

bool probeNeedsNoScan(const NetBoardList& adapters, const std::optional<std::string>& wanted,
                      const std::optional<Ipv4Address>& mask, Ipv4Address address) {
    const AdapterPick pick = pickAdapter(adapters, wanted);
    if (pick.adapter != nullptr) return givenThrough(*pick.adapter, mask, address);
    // The adapter is the one on whose network the device answers: the address must do
    // for any of them, and lie in the network of one.
    if (pick.problem != AdapterProblem::SeveralAdapters) return false;
    bool inOne = false;
    for (const auto& adapter : adapters) {
        std::string reason;
        if (!checkAddressForAdapter(address.text(), *adapter,
                                    mask.value_or(Ipv4Address::fromBytes(adapter->mask)), reason))
            return false;
        inOne = inOne || inNetworkOf(*adapter, address);
    }
    return inOne;
}

void StopState::look() {
    if (!requests_) return;
    const int count = requests_();
    if (count > 0 && count_ == 0) firstAt_ = netplat::now();
    count_ = std::max(count_, count);
}

bool StopState::asked() {
    look();
    return count_ > 0;
}

bool StopState::overdue() {
    look();
    return count_ > 1 ||
           (count_ == 1 && netplat::now() >= firstAt_ + std::chrono::milliseconds(kStopGraceMs));
}

AwaitedAnswers::AwaitedAnswers(const DeviceList& list,
                               const std::vector<std::pair<std::string, Ipv4Address>>& awaited)
    : list_(list), awaited_(awaited), heard_(awaited.size(), false) {
    std::sort(awaited_.begin(), awaited_.end());
}

void AwaitedAnswers::restart() {
    heard_.assign(awaited_.size(), false);
    heardCount_ = 0;
    looked_ = 0;
}

bool AwaitedAnswers::allHeard() {
    // The list only grows during a scan: each record is looked at once.
    for (; looked_ < list_.size(); ++looked_) {
        const TRKCTarvikDevice& record = *list_[looked_];
        const auto at = std::lower_bound(awaited_.begin(), awaited_.end(), record.macAddressText,
                                         [](const std::pair<std::string, Ipv4Address>& a,
                                            const std::string& mac) { return a.first < mac; });
        for (auto it = at; it != awaited_.end() && it->first == record.macAddressText; ++it) {
            const size_t index = static_cast<size_t>(it - awaited_.begin());
            if (heard_[index] || Ipv4Address::fromBytes(record.ipAddress) != it->second) continue;
            heard_[index] = true;
            ++heardCount_;
        }
    }
    return heardCount_ == awaited_.size();
}

std::vector<std::string> addressesHeard(const ScanResult& scan, const std::string& mac) {
    std::vector<std::string> heard;
    if (scan.devices != nullptr) {
        if (const TRKCTarvikDevice* listed = findDevice(*scan.devices, mac))
            heard.push_back(listed->ipAddressText);
    }
    for (const OtherAddress& other : scan.otherAddresses) {
        if (other.macAddressText == mac && !contains(heard, other.ipAddressText))
            heard.push_back(other.ipAddressText);
    }
    return heard;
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
    StopState stop(request.stopRequests);
    // What no network can make right is refused before anything is sent.
    if (!addressAllowed(request, result)) return result;
    const Ipv4Address address = Ipv4Address::fromText(request.address).value_or(Ipv4Address());

    // The adapters first, so that the probe can start beside the scan once the refusals
    // that need no scan have passed.
    const bool adaptersRead = scanner.scanNetworkBoard();
    std::optional<ProbesUnderway> probing;
    std::vector<Ipv4Address> routes;
    if (!request.force && adaptersRead &&
        probeNeedsNoScan(scanner.netBoardList, request.adapter, request.mask, address) &&
        Exchange::usableBroadcastRoutes(routes) && !routes.empty())
        probing.emplace(std::vector<std::string>{request.address});

    ScanResult scan;
    const TRKCTarvikDevice* found = scanForDevice(scanner, request, scan, result);
    // The probe's outcome is used only now that both the scan and the probe are done.
    std::optional<NewAddressProbe> early;
    if (probing) early = probing->results().front();
    if (found == nullptr) return result;
    // Copies: the scans below rebuild the lists behind these records.
    const TRKCTarvikDevice device = *found;

    if (!adaptersRead) {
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
    if (!probeAllows(scanner, request, scan, early, result)) return result;
    // A stop asked until now: nothing goes out.
    if (stop.asked()) {
        result.status = AddressChangeStatus::Stopped;
        result.stopped = true;
        return result;
    }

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
        result.stopped = stop.asked();
        return result;
    }
    verifyChange(scanner, request, address, stop, result);
    // A stop that came while the change went on, seen or not by the verification.
    result.stopped = stop.asked();
    return result;
}

SeenWait::SeenWait(std::string mac, Ipv4Address address, std::chrono::milliseconds timeout,
                   StopState* stop)
    : mac_(std::move(mac)), address_(address), deadline_(netplat::now() + timeout), stop_(stop) {}

bool SeenWait::scanOnce(TRKCScanTarvikDevice& scanner) {
    // The scan ends once the device has answered at its address (or a stop ends it).
    AwaitedAnswers awaited(scanner.deviceList, {{mac_, address_}});
    ExchangeWait until;
    until.satisfied = [this, &awaited] {
        return awaited.allHeard() || (stop_ != nullptr && stop_->overdue());
    };
    const ScanResult scan = scanner.scan(std::max(scanner.replyWaitMs, kLeastReplyWaitMs), until);
    repeatedReports_.insert(repeatedReports_.end(), scan.repeatedReports.begin(),
                            scan.repeatedReports.end());
    ++scans_;
    const TRKCTarvikDevice* after = findDevice(*scan.devices, mac_);
    addressSeen_.reset();
    alsoHeardAt_.reset();
    if (after != nullptr) addressSeen_ = after->ipAddressText;
    // Seen there alone: a MAC heard at the address and at another is not moved.
    const std::vector<std::string> heard = addressesHeard(scan, mac_);
    const std::string target = address_.text();
    seen_ = heard.size() == 1 && heard.front() == target;
    if (heard.size() > 1 && contains(heard, target)) {
        for (const std::string& other : heard) {
            if (other != target) {
                alsoHeardAt_ = other;
                break;
            }
        }
    }
    timedOut_ = !seen_ && (netplat::now() >= deadline_ || (stop_ != nullptr && stop_->overdue()));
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
