#include "AddressChange.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "AdapterNetwork.h"
#include "DeviceOrder.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"

namespace {

bool oneAdapter(const std::vector<const TRKCNetBoard*>& candidates) {
    return std::all_of(candidates.begin(), candidates.end(), [&](const TRKCNetBoard* a) {
        return a->name == candidates.front()->name && a->mask == candidates.front()->mask;
    });
}

// Whether the address is one that any device may hold; reason says why not. Text that
// is no address at all is refused here, before anything is sent, and journaled with
// the words of the scanner's own entry for it ("IP Address bad format : ..."), though
// under this workflow's unit and function.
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
                 const AddressChangeSteps& steps, const ScanResult& scan,
                 const std::optional<NewAddressProbe>& early, AddressChangeResult& result) {
    if (request.force) {
        result.probeSkipped = true;
        return true;
    }
    const NewAddressProbe probe = steps.probe(scanner, scan, early);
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
                  const AddressChangeSteps& steps, StopState& stop, AddressChangeResult& result) {
    SeenWait wait = steps.await(request.verifyTimeout, &stop);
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

std::string adapterProblemText(AdapterProblem problem, const std::optional<std::string>& wanted,
                               AdapterProblemWords words) {
    const bool commandLine = words == AdapterProblemWords::CommandLine;
    const std::string named = "\"" + wanted.value_or("") + "\"";
    std::string text;
    switch (problem) {
        case AdapterProblem::None:
            return text;
        case AdapterProblem::NoAdapterUp:
            text = "no network adapter with an IPv4 address is up";
            break;
        case AdapterProblem::SeveralAdapters:
            text = commandLine ? "there are several adapters; choose one with --adapter "
                                 "NAME-OR-ADDRESS"
                               : "the device answered on none of several adapters; name one in "
                                 "the adapter column";
            break;
        case AdapterProblem::NoSuchAdapter:
            text = "no adapter is named or addressed " + named;
            break;
        case AdapterProblem::SeveralNetworks:
            text = "the adapter " + named + " has addresses in several networks; " +
                   (commandLine ? "give one of its addresses with --adapter"
                                : "name one of its addresses");
            break;
    }
    // The command line says each as a sentence of its own.
    if (commandLine) {
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
        text += '.';
    }
    return text;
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
    AddressChangeSteps steps(device, *pick.adapter, *result.mask, request.address);

    // The network and broadcast addresses of the network that the sent mask gives and
    // of the adapter's own; the device's network, unless forced.
    const ChangeCheck check = steps.check(scanner.netBoardList, device.localAddressText);
    if (check.verdict == ChangeVerdict::Refused) {
        result.status = AddressChangeStatus::AddressRefused;
        result.reason = check.reason;
        return result;
    }
    if (check.verdict == ChangeVerdict::Ask && !request.force) {
        result.status = AddressChangeStatus::OtherNetwork;
        result.reason = check.network.reason;
        return result;
    }
    if (!probeAllows(scanner, request, steps, scan, early, result)) return result;
    // A stop asked until now: nothing goes out.
    if (stop.asked()) {
        result.status = AddressChangeStatus::Stopped;
        result.stopped = true;
        return result;
    }

    const ChangeSent sent = steps.send(scanner);
    // Where the command went: on some adapters it may have gone out, on others not.
    result.sentOn = sent.sentOn;
    result.failedRoutes = sent.failedRoutes;
    result.repeatedReports.insert(result.repeatedReports.end(), sent.repeatedReports.begin(),
                                  sent.repeatedReports.end());
    result.sent = sent.sent;
    if (!sent.leftAnywhere() || (!request.verify && !sent.sent)) {
        result.status = AddressChangeStatus::NotSent;
        result.verified = false;
        return result;
    }
    if (!request.verify) {
        result.status = AddressChangeStatus::Done;
        result.stopped = stop.asked();
        return result;
    }
    verifyChange(scanner, request, steps, stop, result);
    // A stop that came while the change went on, seen or not by the verification.
    result.stopped = stop.asked();
    return result;
}
