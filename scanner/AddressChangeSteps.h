// One address change, step by step, the same for every front end: check the new
// address against the adapter and the device's network (a refusal, or a question for
// the user), probe it, send the command, and await the device there. set-ip runs the
// steps in a row (changeDeviceAddress, AddressChange.h), the window asks its user
// between them, and a plan's preparation checks each row with them. What counts as
// sent, the adapter with the mask chosen and the verification's time-out are decided
// here alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AdapterNetwork.h"
#include "Ipv4Address.h"
#include "ScanTarvikModule.h"

// How long the scans after a change look for the device at its new address, unless the
// user says otherwise.
inline constexpr std::chrono::seconds kVerifyTimeout{5};

// The adapter as the command sees it: its mask is the one to send.
TRKCNetBoard adapterWithMask(const TRKCNetBoard& adapter, Ipv4Address mask);

// When a change counts as sent: the command left through the adapter chosen
// (adapterAddress) or through the route that heard the device (heardOn), whatever other
// routes did. sentFrom: the local addresses it left from.
bool sentTowardsDevice(const std::vector<std::string>& sentFrom, const std::string& adapterAddress,
                       const std::string& heardOn);

// What the probe of a new address found (NewAddressProbe, AddressProbe.h); settled with
// a scan afterwards (settleProbe).
NewAddressProbe probeNewAddress(TRKCScanTarvikDevice& scanner, const std::string& address);

// The user's requests to stop (SIGINT, SIGTERM, Ctrl+C), counted by the front end: how
// many have come so far. The core only asks; it installs no handler. Unset: none.
using StopRequests = std::function<int()>;

// Where a stop stands for the work under way. After the first request no new change is
// sent, and a verification under way goes on for kStopGraceMs at most; a second
// request ends it at once.
class StopState {
  public:
    explicit StopState(StopRequests requests = {}) : requests_(std::move(requests)) {}
    // Whether a stop has been asked (looks at the requests).
    bool asked();
    // Whether what verifies must end now: the grace after the first request is over, or
    // a second one came (looks at the requests).
    bool overdue();

    static constexpr int32_t kStopGraceMs = 1000;

  private:
    void look();

    StopRequests requests_;
    int count_ = 0;
    std::chrono::steady_clock::time_point firstAt_{};
};

// The devices that a verifying scan awaits, each at its target: the scan's satisfied
// check (ExchangeWait), true once every one of them is listed at its target. It looks
// at each record the scan lists once, as the list grows.
class AwaitedAnswers {
  public:
    // list: the scanner's device list, which the scan fills; awaited: MAC text (the
    // record's form) and target of each.
    AwaitedAnswers(const DeviceList& list,
                   const std::vector<std::pair<std::string, Ipv4Address>>& awaited);
    // For a new scan of the same list: nothing heard yet.
    void restart();
    bool allHeard();

  private:
    const DeviceList& list_;
    std::vector<std::pair<std::string, Ipv4Address>> awaited_;
    std::vector<bool> heard_;
    size_t heardCount_ = 0;
    size_t looked_ = 0;
};

// Every address from which one scan heard the MAC text mac: that of its record first,
// then the others from which the same MAC answered (ScanResult::otherAddresses); empty
// when the scan did not hear it. A device has moved to an address when the scan heard
// it there and nowhere else.
std::vector<std::string> addressesHeard(const ScanResult& scan, const std::string& mac);

// Waiting to see devices at their new addresses: a device commonly restarts its network
// stack for a new address and is silent meanwhile, so one scan right after the change
// proves nothing. Scans until every device awaited is seen at its address (heard there,
// and at no other address in the same scan; a device once seen stays seen), or until
// timeout has passed since construction; at least one scan is made. Each scan asks every
// network once for all the devices and ends as soon as those still awaited have
// answered at their addresses (ExchangeWait). The time is the network platform's clock
// (netplat::now), so that tests never sleep. A front end that keeps its window alive
// between scans calls scanOnce itself. With stop, a stop request cuts the wait short
// (StopState). When the wait is over, each change awaited gets its result in the
// change log.
class SeenWait {
  public:
    // A device awaited at its new address, and the change log's id of the change sent to
    // it (empty: the latest change sent to its MAC for that address).
    struct Awaited {
        std::string mac;  // in the record's form
        Ipv4Address address;
        std::string change;
    };
    SeenWait(std::string mac, Ipv4Address address, std::chrono::milliseconds timeout,
             StopState* stop = nullptr);
    SeenWait(std::vector<Awaited> awaited, std::chrono::milliseconds timeout,
             StopState* stop = nullptr);
    // One scan (waiting at least kLeastReplyWaitMs for replies, or until the devices still
    // awaited answered at their addresses); true when the wait is over: every device was
    // seen, the time has passed, or a stop ends it.
    bool scanOnce(TRKCScanTarvikDevice& scanner);
    bool over() const { return seen() || timedOut_; }
    // Every device awaited was seen; seen(i): the i-th of them was.
    bool seen() const;
    bool seen(size_t i) const { return found_[i].seen; }
    int scans() const { return scans_; }
    // Of the first device awaited (the only one, for a single change): the address at
    // which the latest scan listed it, none when it did not; and when that scan heard it
    // at its new address and at another too, that other one.
    const std::optional<std::string>& addressSeen() const { return found_.front().addressSeen; }
    const std::optional<std::string>& alsoHeardAt() const { return found_.front().alsoHeardAt; }
    // What the latest scan heard: valid until the scanner scans again.
    const ScanResult& latestScan() const { return latest_; }
    // The summaries of the reports that the scans only counted, scan by scan.
    const std::vector<RepeatedReport>& repeatedReports() const { return repeatedReports_; }
    // A scan's least reply wait, so that the scans keep the clock moving and never follow
    // each other without a pause.
    static constexpr int32_t kLeastReplyWaitMs = 100;

  private:
    struct Found {
        bool seen = false;
        std::optional<std::string> addressSeen;
        std::optional<std::string> alsoHeardAt;
    };
    std::vector<Awaited> awaited_;
    std::vector<Found> found_;
    std::chrono::steady_clock::time_point deadline_;
    StopState* stop_;
    bool timedOut_ = false;
    bool resultRecorded_ = false;
    int scans_ = 0;
    ScanResult latest_;
    std::vector<RepeatedReport> repeatedReports_;
};

// The whole wait: scanOnce until it is over. True when every device was seen there.
bool rescanUntilSeen(TRKCScanTarvikDevice& scanner, SeenWait& wait);

// What the check of a change found.
enum class ChangeVerdict {
    Allowed,
    Refused,  // no device may hold the address through the adapter with the mask (reason)
    Ask,      // it would take the device off its network: the front end asks (network)
};
struct ChangeCheck {
    ChangeVerdict verdict = ChangeVerdict::Allowed;
    // Refused: why, in words for the user (checkAddressForAdapter).
    std::string reason;
    // Ask: the question for a user, and the reason with which a front end that has nobody
    // to ask refuses it unless forced (NetworkCheck).
    NetworkCheck network;
};

// Where the command went.
struct ChangeSent {
    // It counts as sent: it left towards the device (sentTowardsDevice).
    bool sent = false;
    // The adapters (routes) it left on, local addresses in dotted quad, and those on
    // which it could not go out.
    std::vector<std::string> sentOn;
    std::vector<FailedRoute> failedRoutes;
    // The summaries of the reports that the command's exchange only counted.
    std::vector<RepeatedReport> repeatedReports;
    // The change log's id of the change.
    std::string change;
    // Whether the scans that tell should follow: it left on some route, and the device
    // may have taken it even where it did not leave through the device's own.
    bool leftAnywhere() const { return !sentOn.empty(); }
};

// The steps of one change of device's address to address through adapter (as the
// adapter list gives it), sending mask. It keeps copies of the records: the scans
// between the steps rebuild the lists behind them.
class AddressChangeSteps {
  public:
    AddressChangeSteps(TRKCTarvikDevice device, const TRKCNetBoard& adapter, Ipv4Address mask,
                       std::string address);

    const TRKCTarvikDevice& device() const { return device_; }
    // The adapter as the command goes through it: its mask is the one to send.
    const TRKCNetBoard& sendingAdapter() const { return sending_; }
    Ipv4Address mask() const { return mask_; }
    const std::string& address() const { return address_; }

    // Check: whether the address may be given through the adapter with the mask
    // (checkAddressForAdapter; reason says why not).
    bool checkAddress(std::string& reason) const;
    // Whether the change keeps the device on its network (checkNetworkMove); heardOn: the
    // local address that heard the device, empty when its network was agreed to already.
    NetworkCheck checkNetwork(const NetBoardList& adapters, const std::string& heardOn) const;
    // Both, in that order.
    ChangeCheck check(const NetBoardList& adapters, const std::string& heardOn) const;

    // Probe: what answers at the address, settled with the latest scan (latest: its
    // devices and other addresses). early: a probe already made beside the scan
    // (ProbesUnderway), taken instead of a new one; the scanner's lastProbeOutcome and
    // lastProbeReason tell it either way.
    NewAddressProbe probe(TRKCScanTarvikDevice& scanner, const ScanResult& latest,
                          const std::optional<NewAddressProbe>& early = std::nullopt) const;

    // Send: the command, without a wait after it (the device answers it never, and what
    // it made of it shows in the scans that follow). The change log gets the change's
    // first record before this returns; await gives it its result.
    ChangeSent send(TRKCScanTarvikDevice& scanner);

    // Await: the wait until the device is seen at its new address.
    SeenWait await(std::chrono::milliseconds timeout = kVerifyTimeout,
                   StopState* stop = nullptr) const;

  private:
    TRKCTarvikDevice device_;
    TRKCNetBoard adapter_;
    TRKCNetBoard sending_;
    Ipv4Address mask_;
    std::string address_;
    std::string change_;
};
