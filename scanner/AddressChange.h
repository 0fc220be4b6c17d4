// Giving one device a new address, start to end, with nobody to ask on the way:
// find the device by its MAC, choose the adapter on its network, check the new
// address, probe it, send the change and, when asked, scan again to see it taken.
// The command line's set-ip runs it; the result says how far it went and why it
// stopped, and the front end puts that into words. Failures of the network go to
// the journal where the scanner reports them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ScanTarvikModule.h"

// The device whose MAC text is mac (in the record's form), or null.
const TRKCTarvikDevice* findDevice(const DeviceList& devices, std::string_view mac);

// Why no adapter could be chosen.
enum class AdapterProblem {
    None,
    NoAdapterUp,      // no adapter with an IPv4 address is up
    SeveralAdapters,  // several, none named, and none holds the address that heard the device
    NoSuchAdapter,    // nothing is named or addressed as wanted
    SeveralNetworks,  // the adapter named has addresses in several networks
};

// The adapter through which a device is to be addressed: the one named by name or
// by address, or the only one there is, or else the one whose address heard the
// device (heardOn, the device's local address; empty when not known). Where several
// fit, the first in the adapter list's order (sortedAdapters) wins. One adapter is
// meant when all candidates share a name and a mask: the command carries nothing else
// of the adapter.
struct AdapterPick {
    const TRKCNetBoard* adapter = nullptr;
    AdapterProblem problem = AdapterProblem::None;
};
AdapterPick pickAdapter(const NetBoardList& adapters, const std::optional<std::string>& wanted,
                        const std::string& heardOn = {});

// The steps of the change one by one, for a front end that asks its user between
// them (the window); changeDeviceAddress runs them in a row.

// Of the adapters, the one whose address heard the device (heardOn, the device's local
// address), the first in the adapter list's order; null when none did or heardOn is
// empty.
const TRKCNetBoard* adapterHeardOn(const NetBoardList& adapters, const std::string& heardOn);

// What the probe of a new address found (NewAddressProbe, AddressProbe.h); a front end
// settles it with its latest scan afterwards (settleProbe).
NewAddressProbe probeNewAddress(TRKCScanTarvikDevice& scanner, const std::string& address);

// Probes of several addresses beside other work of the caller (a scan): each address is
// probed as probeNewAddress does, on a thread of its own, all at once (in turns of
// kProbesAtOnce), from construction on. results() waits for them and gives what each
// found, in the order of the addresses: a caller takes them once its own work is done
// too, so that it judges the probes and that work together. The destructor waits for
// probes still under way.
class ProbesUnderway {
  public:
    explicit ProbesUnderway(std::vector<std::string> addresses);
    ~ProbesUnderway();
    ProbesUnderway(const ProbesUnderway&) = delete;
    ProbesUnderway& operator=(const ProbesUnderway&) = delete;

    const std::vector<std::string>& addresses() const { return addresses_; }
    const std::vector<NewAddressProbe>& results();

    // Echoes under way at once; more addresses are probed in turns of this many.
    static constexpr size_t kProbesAtOnce = 256;

  private:
    std::vector<std::string> addresses_;
    std::vector<NewAddressProbe> found_;
    std::thread runner_;
};

// Whether address may be probed before the scan that finds the device: every refusal
// that needs no scan has passed. The adapter is known without the scan (named by
// wanted, or the only one) and the address may be given through it, with mask or its
// class mask, and lies in its own network; or the adapter follows from the network the
// device answers on, and every adapter could give the address, and one's own network
// holds it. No echo then goes to an address that no device may hold.
bool probeNeedsNoScan(const NetBoardList& adapters, const std::optional<std::string>& wanted,
                      const std::optional<Ipv4Address>& mask, Ipv4Address address);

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

// Sends the device its new address through the adapter's network, waiting waitMs for
// replies after it: where the command went out and where not (sent: on every usable
// route). The change log gets the change's first record (ChangeLog.h) before this
// returns; the SeenWait that follows gives it its result.
BroadcastResult sendAddressChange(TRKCScanTarvikDevice& scanner, const TRKCTarvikDevice& device,
                                  const TRKCNetBoard& adapter, const std::string& address,
                                  int32_t waitMs);

struct AddressChangeRequest {
    std::string mac;                     // in the record's form
    std::string address;                 // the new address as the user gave it
    std::optional<std::string> adapter;  // a name or an address; none: the workflow chooses
    // Change the address without the probe, and even when it takes the device off the
    // network it answered on.
    bool force = false;
    bool verify = true;  // scan again afterwards to see the device at the new address
    // The subnet mask to send; none: the chosen adapter's class mask.
    std::optional<Ipv4Address> mask;
    // How long to keep scanning for the device at its new address.
    std::chrono::milliseconds verifyTimeout = kDefaultVerifyTimeout;
    static constexpr std::chrono::milliseconds kDefaultVerifyTimeout{5000};
    // The user's requests to stop: after one, the command is not sent if it has not gone
    // out yet, and its verification is cut short (StopState).
    StopRequests stopRequests;
};

// Where the change stopped, or how it ended.
enum class AddressChangeStatus {
    Done,               // sent; and with verify, the device answers at the new address
    AddressRefused,     // no device may hold the address (reason); nothing was sent
    OtherNetwork,       // the change would take the device off its network (reason)
    ScanFailed,         // the scan failed and did not list the device
    NoBroadcastRoute,   // no route could broadcast: the scan asked nobody
    NoDevice,           // the scan went out and the device did not answer
    AdapterListFailed,  // the adapters could not be listed
    NoAdapter,          // no adapter could be chosen (adapterProblem)
    AddressInUse,       // something answered the probe
    NotProbed,          // the probe could not tell (reason)
    NotSent,            // the change did not go out on the device's adapter (the scanner's
                        // journal entry says why); with verify, it went out nowhere
    NotVerified,        // sent, but the scans after it do not list the device at the address
                        // (or list it there and hear its MAC at another address too)
    Stopped,            // a stop was asked before the command went out: nothing was sent
};

struct AddressChangeResult {
    AddressChangeStatus status = AddressChangeStatus::NotSent;
    // AddressRefused: why, from checkNewAddress or checkAddressForAdapter; OtherNetwork:
    // why, from checkNetworkMove; NotProbed: the probe's reason;
    // AddressInUse: how the address showed itself when not by an echo reply, else empty.
    std::string reason;
    AdapterProblem adapterProblem = AdapterProblem::None;
    std::optional<TRKCNetBoard> adapter;  // the adapter chosen, once it was
    std::optional<Ipv4Address> mask;      // the mask sent (or to be sent), once chosen
    bool probeSkipped = false;            // force: no probe was made
    std::optional<ProbeOutcome> probe;    // what the probe found, when one was made
    // The command left on the device's adapter (the chosen one, or the one whose address
    // heard the device).
    bool sent = false;
    // The adapters (routes) it left on, and those on which it could not go out.
    std::vector<std::string> sentOn;  // local addresses, dotted quad
    // (ScanFailed: those of the scan that did not list the device.)
    std::vector<FailedRoute> failedRoutes;
    std::optional<bool> verified;  // none when not checked; false when nothing was sent
    // NotVerified: the address at which the device still answers; none when it did not
    // answer the scan after the change. With alsoAtTarget, the scan heard its MAC at
    // the new address too: two answer with one MAC, or the device never left.
    std::optional<std::string> addressAfter;
    bool alsoAtTarget = false;
    // A stop was asked while the change ran (AddressChangeRequest::stopRequests).
    bool stopped = false;
    // The summaries of the reports that the change's exchanges (its scans and the
    // command) only counted, in the order the exchanges ended.
    std::vector<RepeatedReport> repeatedReports;
};

// Runs the change through the scanner. The adapters are read first; then the scan that
// finds the device and the probe of the new address run at once, the probe only once
// the refusals that need no scan have passed (probeNeedsNoScan; else it follows the
// scan), and the probe's outcome is used once both are done. The change itself awaits
// no answer: its broadcast does not wait for replies, whatever the scanner's
// replyWaitMs. When the command went out on any adapter and verify is asked, the scans
// of rescanUntilSeen follow (even when it could not go out on some).
AddressChangeResult changeDeviceAddress(TRKCScanTarvikDevice& scanner,
                                        const AddressChangeRequest& request);

// Waiting to see a device at its new address: a device commonly restarts its network
// stack for a new address and is silent meanwhile, so one scan right after the change
// proves nothing. Scans until the device with the MAC text mac is seen at address (heard
// there, and at no other address in the same scan), or until timeout has passed since
// construction; at least one scan is made. Each scan ends as soon as the device has
// answered at address (ExchangeWait). The time is the network platform's clock
// (netplat::now), so that tests never sleep. A front end that keeps its window alive
// between scans calls scanOnce itself. With stop, a stop request cuts the wait short
// (StopState). When the
// wait is over, the change sent to mac for address gets its result in the change log.
class SeenWait {
  public:
    SeenWait(std::string mac, Ipv4Address address, std::chrono::milliseconds timeout,
             StopState* stop = nullptr);
    // One scan (waiting at least kLeastReplyWaitMs for replies, or until the device
    // answered at address); true when the wait is over: the device was seen, the time
    // has passed, or a stop ends it.
    bool scanOnce(TRKCScanTarvikDevice& scanner);
    bool over() const { return seen_ || timedOut_; }
    bool seen() const { return seen_; }
    int scans() const { return scans_; }
    // The address at which the latest scan listed the device, none when it did not.
    const std::optional<std::string>& addressSeen() const { return addressSeen_; }
    // The latest scan heard the device at address and at another too: that other one.
    const std::optional<std::string>& alsoHeardAt() const { return alsoHeardAt_; }
    // The summaries of the reports that the scans only counted, scan by scan.
    const std::vector<RepeatedReport>& repeatedReports() const { return repeatedReports_; }
    // A scan's least reply wait, so that the scans keep the clock moving.
    static constexpr int32_t kLeastReplyWaitMs = 100;

  private:
    std::string mac_;
    Ipv4Address address_;
    std::chrono::steady_clock::time_point deadline_;
    StopState* stop_;
    bool seen_ = false;
    bool timedOut_ = false;
    bool resultRecorded_ = false;
    int scans_ = 0;
    std::optional<std::string> addressSeen_;
    std::optional<std::string> alsoHeardAt_;
    std::vector<RepeatedReport> repeatedReports_;
};

// The whole wait: scanOnce until it is over. True when the device was seen there.
bool rescanUntilSeen(TRKCScanTarvikDevice& scanner, SeenWait& wait);
