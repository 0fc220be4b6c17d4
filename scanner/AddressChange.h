// Giving one device a new address, start to end, with nobody to ask on the way:
// find the device by its MAC, choose the adapter on its network, then the change's
// steps (AddressChangeSteps.h): check the new address, probe it, send the change and,
// when asked, scan again to see it taken. The command line's set-ip runs it; the
// result says how far it went and why it stopped, and the front end puts that into
// words. Failures of the network go to the journal where the scanner reports them.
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

#include "AddressChangeSteps.h"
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

// The problem in words, as the front end says it: the command line's sentences (which
// name --adapter), or a plan row's detail (which names the adapter column); wanted: the
// adapter asked for. Empty for None.
enum class AdapterProblemWords { CommandLine, PlanRow };
std::string adapterProblemText(AdapterProblem problem, const std::optional<std::string>& wanted,
                               AdapterProblemWords words);

// Of the adapters, the one whose address heard the device (heardOn, the device's local
// address), the first in the adapter list's order; null when none did or heardOn is
// empty.
const TRKCNetBoard* adapterHeardOn(const NetBoardList& adapters, const std::string& heardOn);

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
    std::chrono::milliseconds verifyTimeout = kVerifyTimeout;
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
// scan), and the probe's outcome is used once both are done. Then the change's steps:
// the check refuses, and its question too unless forced; the probe's findings refuse
// unless forced (then no probe is made); the command awaits no answer, whatever the
// scanner's replyWaitMs. When the command went out on any adapter and verify is asked,
// the scans of the wait until seen follow (even when it could not go out on some, the
// device's own among them).
AddressChangeResult changeDeviceAddress(TRKCScanTarvikDevice& scanner,
                                        const AddressChangeRequest& request);
