#include "AddressChangeSteps.h"

#include <algorithm>

#include "AddressChange.h"
#include "ChangeLog.h"
#include "NetPlatform.h"

namespace {

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

TRKCNetBoard adapterWithMask(const TRKCNetBoard& adapter, Ipv4Address mask) {
    TRKCNetBoard sending = adapter;
    sending.mask = mask.bytes();
    sending.maskText = mask.text();
    return sending;
}

bool sentTowardsDevice(const std::vector<std::string>& sentFrom, const std::string& adapterAddress,
                       const std::string& heardOn) {
    return (!adapterAddress.empty() && contains(sentFrom, adapterAddress)) ||
           (!heardOn.empty() && contains(sentFrom, heardOn));
}

NewAddressProbe probeNewAddress(TRKCScanTarvikDevice& scanner, const std::string& address) {
    return scanner.probe(address);
}

// ---------------------------------------------------------------------------
// Stop requests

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

// ---------------------------------------------------------------------------
// The wait until seen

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

SeenWait::SeenWait(std::string mac, Ipv4Address address, std::chrono::milliseconds timeout,
                   StopState* stop)
    : SeenWait(std::vector<Awaited>{{std::move(mac), address, {}}}, timeout, stop) {}

SeenWait::SeenWait(std::vector<Awaited> awaited, std::chrono::milliseconds timeout, StopState* stop)
    : awaited_(std::move(awaited)),
      found_(std::max<size_t>(awaited_.size(), 1)),
      deadline_(netplat::now() + std::max(timeout, std::chrono::milliseconds(0))),
      stop_(stop) {}

bool SeenWait::seen() const {
    return std::all_of(found_.begin(), found_.begin() + static_cast<ptrdiff_t>(awaited_.size()),
                       [](const Found& f) { return f.seen; });
}

bool SeenWait::scanOnce(TRKCScanTarvikDevice& scanner) {
    // The scan ends once the devices still awaited have answered at their addresses (or a
    // stop ends it).
    std::vector<std::pair<std::string, Ipv4Address>> still;
    for (size_t i = 0; i < awaited_.size(); ++i) {
        if (!found_[i].seen) still.emplace_back(awaited_[i].mac, awaited_[i].address);
    }
    AwaitedAnswers answers(scanner.deviceList, still);
    ExchangeWait until;
    until.satisfied = [this, &answers] {
        return answers.allHeard() || (stop_ != nullptr && stop_->overdue());
    };
    latest_ = scanner.scan(std::max(scanner.replyWaitMs, kLeastReplyWaitMs), until);
    repeatedReports_.insert(repeatedReports_.end(), latest_.repeatedReports.begin(),
                            latest_.repeatedReports.end());
    ++scans_;
    for (size_t i = 0; i < awaited_.size(); ++i) {
        Found& found = found_[i];
        if (found.seen) continue;
        // Seen there alone: a MAC heard at the address and at another is not moved.
        const std::vector<std::string> heard = addressesHeard(latest_, awaited_[i].mac);
        const std::string target = awaited_[i].address.text();
        found.addressSeen.reset();
        found.alsoHeardAt.reset();
        if (const TRKCTarvikDevice* listed = findDevice(*latest_.devices, awaited_[i].mac))
            found.addressSeen = listed->ipAddressText;
        found.seen = heard.size() == 1 && heard.front() == target;
        if (heard.size() > 1 && contains(heard, target)) {
            for (const std::string& other : heard) {
                if (other != target) {
                    found.alsoHeardAt = other;
                    break;
                }
            }
        }
    }
    timedOut_ = !seen() && (netplat::now() >= deadline_ || (stop_ != nullptr && stop_->overdue()));
    // Each change awaited gets its result in the change log.
    if (over() && !resultRecorded_) {
        for (size_t i = 0; i < awaited_.size(); ++i) {
            const Awaited& a = awaited_[i];
            if (a.change.empty()) {
                recordChangeSeen(a.mac, a.address.text(), found_[i].seen);
            } else {
                recordChangeVerified(a.change, found_[i].seen);
            }
        }
        resultRecorded_ = true;
    }
    return over();
}

bool rescanUntilSeen(TRKCScanTarvikDevice& scanner, SeenWait& wait) {
    while (!wait.scanOnce(scanner)) {
    }
    return wait.seen();
}

// ---------------------------------------------------------------------------
// The steps

AddressChangeSteps::AddressChangeSteps(TRKCTarvikDevice device, const TRKCNetBoard& adapter,
                                       Ipv4Address mask, std::string address)
    : device_(std::move(device)),
      adapter_(adapter),
      sending_(adapterWithMask(adapter, mask)),
      mask_(mask),
      address_(std::move(address)) {}

bool AddressChangeSteps::checkAddress(std::string& reason) const {
    return checkAddressForAdapter(address_, adapter_, mask_, reason);
}

NetworkCheck AddressChangeSteps::checkNetwork(const NetBoardList& adapters,
                                              const std::string& heardOn) const {
    return checkNetworkMove(adapters, heardOn, adapter_,
                            Ipv4Address::fromText(address_).value_or(Ipv4Address()));
}

ChangeCheck AddressChangeSteps::check(const NetBoardList& adapters,
                                      const std::string& heardOn) const {
    ChangeCheck check;
    if (!checkAddress(check.reason)) {
        check.verdict = ChangeVerdict::Refused;
        return check;
    }
    check.network = checkNetwork(adapters, heardOn);
    if (check.network.move != NetworkMove::None) check.verdict = ChangeVerdict::Ask;
    return check;
}

NewAddressProbe AddressChangeSteps::probe(TRKCScanTarvikDevice& scanner, const ScanResult& latest,
                                          const std::optional<NewAddressProbe>& early) const {
    NewAddressProbe found;
    if (early) {
        found = *early;
        scanner.lastProbeOutcome = found.outcome;
        scanner.lastProbeReason = found.reason;
    } else {
        found = probeNewAddress(scanner, address_);
    }
    // An old neighbour entry is settled by the scan: the device it names answers
    // elsewhere now, or there.
    return settleProbe(found, latest);
}

ChangeSent AddressChangeSteps::send(TRKCScanTarvikDevice& scanner) {
    // The command awaits no answer, and what the device makes of it shows only in the
    // next scan: its broadcast need not wait for replies.
    const BroadcastResult broadcasted = scanner.sendAddressCommand(device_, sending_, address_, 0);
    ChangeSent sent;
    sent.sentOn = broadcasted.sentFrom;
    sent.failedRoutes = broadcasted.failedRoutes;
    sent.repeatedReports = broadcasted.repeatedReports;
    sent.sent = sentTowardsDevice(sent.sentOn, sending_.ipAddressText, device_.localAddressText);
    // The change log has it before anyone waits for the device.
    if (Ipv4Address::fromText(address_)) {
        change_ = recordChangeSent({device_.macAddressText,
                                    device_.shownName(),
                                    device_.ipAddressText,
                                    address_,
                                    sending_,
                                    {},
                                    {},
                                    0},
                                   sent.sent);
    }
    sent.change = change_;
    return sent;
}

SeenWait AddressChangeSteps::await(std::chrono::milliseconds timeout, StopState* stop) const {
    return SeenWait({{device_.macAddressText,
                      Ipv4Address::fromText(address_).value_or(Ipv4Address()), change_}},
                    timeout, stop);
}
