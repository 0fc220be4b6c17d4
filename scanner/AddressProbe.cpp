#include "AddressProbe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "Globalfunctions.h"
#include "IcmpRefusal.h"
#include "Ipv4Address.h"
#include "NetPlatform.h"
#include "ScanTarvikModule.h"
#include "ScannerJournal.h"

using namespace scannerjournal;

namespace {

constexpr uint32_t kProbeTimeoutMs = 1000;
constexpr int kProbeDataSize = 32;
// The echo's data: this text, then zeros.
constexpr std::string_view kProbeText = "Data Buffer";
constexpr size_t kMaxAddressTextLength = 15;

constexpr Ipv4Address kLimitedBroadcast(0xFFFFFFFFu);  // 255.255.255.255

// The address a text gives when it is a dotted quad of at most 15 characters.
std::optional<Ipv4Address> addressOfText(const std::string& text) {
    if (text.size() > kMaxAddressTextLength) return std::nullopt;
    return Ipv4Address::fromText(text);
}

// The words for an echo error code that tells what came back, with a blank before.
std::string echoErrorName(uint32_t code) {
    switch (code) {
        case 11002:
            return " (destination network unreachable)";
        case netplat::IP_DEST_HOST_UNREACHABLE_CODE:
            return " (destination host unreachable)";
        case 11004:
            return " (destination protocol unreachable)";
        case 11005:
            return " (destination port unreachable)";
        default:
            return "";
    }
}

// A system error number with the system's own words for it: "system error 13:
// Permission denied".
std::string systemErrorText(int code) {
    std::string text = "system error " + std::to_string(code);
    const std::string words = std::system_category().message(code);
    if (!words.empty()) text += ": " + words;
    return text;
}

// Why no ICMP handle could be opened, in words for the user.
std::string openFailureReason(const netplat::IcmpHandle& handle) {
    if (handle.failure() == netplat::IcmpFailure::NotPermitted)
        return "this user may not open an ICMP socket: " +
               icmpRefusalReason(netplat::pingGroupRange());
    return "no ICMP socket could be opened (" + systemErrorText(handle.systemError()) + ")";
}

void journalEchoReply(const netplat::EchoReply& reply) {
    // One echo has one reply.
    JOURNAL_INFO(kUnit, kFnPing, "Sent icmp message");
    JOURNAL_INFO(kUnit, kFnPing, "\tReceived 1 icmp message responses");
    JOURNAL_INFO(kUnit, kFnPing, "\tInformation from the first response:");
    JOURNAL_INFO(kUnit, kFnPing, "\t Received from " + reply.address.text());
    JOURNAL_INFO(kUnit, kFnPing, "\t Status = " + std::to_string(reply.status));
    JOURNAL_INFO(kUnit, kFnPing,
                 "\t Roundtrip time " + std::to_string(reply.roundTripTime) + " milliseconds");
}

// Why an echo without a reply tells nothing of the address, in words for the user; empty
// when it went out and found no answer in time, which alone makes the address free.
std::string unansweredReason(const netplat::IcmpHandle& handle, uint32_t error,
                             const std::string& addressText) {
    switch (handle.failure()) {
        case netplat::IcmpFailure::None:
            if (error == netplat::IP_REQ_TIMED_OUT_CODE) return {};
            return "the echo failed with error " + std::to_string(error) + echoErrorName(error);
        case netplat::IcmpFailure::NoRoute:
            return "there is no route to " + addressText;
        case netplat::IcmpFailure::NotPermitted:
        case netplat::IcmpFailure::Local:
            break;
    }
    return "the echo could not be sent (" + systemErrorText(handle.systemError()) + ")";
}

// Whether address is one of this PC's own: an unreachable from there is this PC's own
// stack saying that its ARP request went unanswered.
bool isOwnAddress(Ipv4Address address) {
    if (address == Ipv4Address()) return false;
    std::vector<netplat::Adapter> adapters;
    if (netplat::readAdapters(adapters) != 0) return false;
    for (const auto& adapter : adapters) {
        for (const auto& unicast : adapter.unicast) {
            if (unicast.address == address) return true;
        }
    }
    return false;
}

std::string linkAddressText(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += '-';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// The entry's state as the system names it.
const char* entryName(netplat::NeighbourEntry entry) {
    using netplat::NeighbourEntry;
    switch (entry) {
        case NeighbourEntry::Incomplete:
            return "INCOMPLETE";
        case NeighbourEntry::Reachable:
            return "REACHABLE";
        case NeighbourEntry::Stale:
            return "STALE";
        case NeighbourEntry::Delay:
            return "DELAY";
        case NeighbourEntry::Probe:
            return "PROBE";
        case NeighbourEntry::Failed:
            return "FAILED";
        case NeighbourEntry::Permanent:
            return "PERMANENT";
        case NeighbourEntry::NoArp:
            return "NOARP";
        case NeighbourEntry::None:
            break;
    }
    return "without a state";
}

// "3.3 s".
std::string secondsText(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

int64_t msSince(netplat::Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(netplat::now() - since).count();
}

// ARP probes of the process's own for the target, on a thread of their own while the
// echo waits; stopped once the echo is over.
class OwnArpProbes {
  public:
    OwnArpProbes(Ipv4Address target, bool ask) {
        if (!ask) return;
        thread_ = std::thread([this, target] {
            code_ = netplat::askArp(
                target, AddressProbe::kArpProbes, AddressProbe::kArpProbeMs,
                [this] { return stop_.load(); }, answer_);
        });
    }
    ~OwnArpProbes() { finish(); }
    OwnArpProbes(const OwnArpProbes&) = delete;
    OwnArpProbes& operator=(const OwnArpProbes&) = delete;

    // stop: the echo has told already; else the probes run their whole time.
    void finish(bool stop = true) {
        if (stop) stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // After finish: whether the probes all went out and were listened for (or answered),
    // and what answered.
    bool asked() const { return code_ == 0; }
    const netplat::ArpAnswer& answer() const { return answer_; }

  private:
    std::atomic<bool> stop_{false};
    int code_ = -1;
    netplat::ArpAnswer answer_;
    std::thread thread_;
};

// The probe once the echo got no answer: what the neighbour table, the system's
// resolution and the process's own ARP probes make of the address.
class Unanswered {
  public:
    Unanswered(const std::string& addressText, Ipv4Address target,
               netplat::Clock::time_point echoSent, const OwnArpProbes& own, NewAddressProbe& found)
        : addressText_(addressText),
          target_(target),
          echoSent_(echoSent),
          own_(own),
          found_(found) {}

    NewAddressProbe& decide() {
        if (own_.asked() && own_.answer().answered) return inUse(own_.answer().linkAddress);
        netplat::Neighbour neighbour;
        if (!read(netplat::readNeighbour(target_, neighbour))) return found_;
        // The system still asks: its resolution ends within its own retry time.
        if (neighbour.state == netplat::NeighbourState::Resolving && !own_.asked()) {
            const int64_t resolveMs = neighbour.resolveTimeMs > 0 ? neighbour.resolveTimeMs
                                                                  : AddressProbe::kDefaultResolveMs;
            const int64_t boundMs = resolveMs + std::max<int64_t>(300, resolveMs / 10);
            JOURNAL_INFO(kUnit, kFnPing,
                         "Waiting for the neighbour resolution of " + addressText_ + " (up to " +
                             std::to_string(boundMs) + " ms after the echo)");
            const auto deadline = echoSent_ + std::chrono::milliseconds(boundMs);
            if (!read(netplat::awaitNeighbour(target_, deadline, neighbour))) return found_;
            if (neighbour.state == netplat::NeighbourState::Resolving) {
                JOURNAL_INFO(kUnit, kFnPing,
                             "The neighbour resolution of " + addressText_ + " did not end");
                return cannotTell("the neighbour resolution of " + addressText_ +
                                  " did not end within " + secondsText(boundMs));
            }
        }
        if (confirmedSinceEcho(neighbour)) return inUse(neighbour.linkAddress);
        // The process's own probes went unanswered, and so did the echo.
        if (own_.asked()) {
            JOURNAL_INFO(kUnit, kFnPing,
                         "No answer to " + std::to_string(AddressProbe::kArpProbes) +
                             " ARP probes for " + addressText_);
            return free();
        }
        if (neighbour.state != netplat::NeighbourState::Resolved) return free();
        return oldEntry(neighbour);
    }

  private:
    // Whether the table could be read; if not, the probe cannot tell.
    bool read(int failure) {
        if (failure == 0) return true;
        JOURNAL_INFO(kUnit, kFnPing,
                     "The neighbour table could not be read: error " + std::to_string(failure));
        cannotTell("the neighbour table could not be read (" + systemErrorText(failure) + ")");
        return false;
    }
    // An answer counts only when it came since the echo was sent; a system that does not
    // say when is taken at its word.
    bool confirmedSinceEcho(const netplat::Neighbour& neighbour) const {
        if (neighbour.state != netplat::NeighbourState::Resolved) return false;
        if (neighbour.confirmedMsAgo < 0) return true;
        return neighbour.confirmedMsAgo <= msSince(echoSent_) + AddressProbe::kConfirmedSlackMs;
    }
    NewAddressProbe& inUse(const std::vector<uint8_t>& linkAddress) {
        JOURNAL_INFO(kUnit, kFnPing,
                     addressText_ + " " + AddressProbe::kAnswersArpReason + " (" +
                         linkAddressText(linkAddress) + ")");
        found_.outcome = ProbeOutcome::Answered;
        found_.reason = AddressProbe::kAnswersArpReason;
        return found_;
    }
    NewAddressProbe& free() {
        found_.outcome = ProbeOutcome::NoAnswer;
        found_.reason.clear();
        return found_;
    }
    NewAddressProbe& cannotTell(std::string reason) {
        found_.outcome = ProbeOutcome::NotChecked;
        found_.reason = std::move(reason);
        return found_;
    }
    // An entry that names a device, but was not confirmed since the echo: no answer
    // either way. The system's resolution asked anew settles it where the platform has
    // one; else the caller's scan may (settleProbe).
    NewAddressProbe& oldEntry(const netplat::Neighbour& neighbour) {
        const std::string mac = linkAddressText(neighbour.linkAddress);
        std::string age = entryName(neighbour.entry);
        if (neighbour.confirmedMsAgo >= 0) {
            age +=
                ", confirmed " +
                secondsText(std::max<int64_t>(0, neighbour.confirmedMsAgo - msSince(echoSent_))) +
                " before the echo";
        }
        JOURNAL_INFO(kUnit, kFnPing,
                     "The neighbour entry of " + addressText_ + " (" + mac + ") is old (" + age +
                         "): no answer to this probe");
        if (netplat::arpAsking() == netplat::ArpAsking::Resolve) {
            netplat::ArpAnswer answer;
            if (netplat::askArp(target_, AddressProbe::kArpProbes, AddressProbe::kArpProbeMs, {},
                                answer) == 0) {
                if (answer.answered) return inUse(answer.linkAddress);
                JOURNAL_INFO(kUnit, kFnPing, "No answer to the resolution of " + addressText_);
                return free();
            }
        }
        found_.oldEntryMac = mac;
        return cannotTell("an old neighbour entry (" + age + ") names " + mac + " at " +
                          addressText_ + ", and nothing answered the echo");
    }

    const std::string& addressText_;
    Ipv4Address target_;
    netplat::Clock::time_point echoSent_;
    const OwnArpProbes& own_;
    NewAddressProbe& found_;
};

}  // namespace

const char* const AddressProbe::kAnswersArpReason = "answers ARP, not ICMP echo";

NewAddressProbe AddressProbe::probe(const std::string& addressText) {
    NewAddressProbe found{ProbeOutcome::NotChecked, {}, {}, addressText};
    netplat::IcmpHandle handle;
    if (handle.open() != 0) {
        JOURNAL_ERROR(kUnit, kFnPing, "\tUnable to open handle.\n");
        found.reason = openFailureReason(handle);
        return found;
    }
    // Only a well-formed dotted quad of at most 15 characters is probed: no echo goes
    // to a guessed address.
    const std::optional<Ipv4Address> target = addressOfText(addressText);
    if (!target) {
        JOURNAL_INFO(kUnit, kFnPing, "IP Address bad format : " + addressText);
        found.reason = "the address " + addressText + " is not valid";
        return found;
    }
    uint8_t request[kProbeDataSize] = {};
    std::copy(kProbeText.begin(), kProbeText.end(), request);

    netplat::EchoReply reply;
    const netplat::Clock::time_point echoSent = netplat::now();
    // Where the process may, its own ARP probes go out while the echo waits.
    OwnArpProbes own(*target, netplat::arpAsking() == netplat::ArpAsking::Probes);
    const uint32_t error =
        handle.sendEcho(*target, request, kProbeDataSize, kProbeTimeoutMs, reply);
    // An echo that went without an answer leaves the probes their whole second.
    own.finish(error == netplat::IP_SUCCESS_CODE || handle.failure() != netplat::IcmpFailure::None);
    if (error == netplat::IP_SUCCESS_CODE) {
        journalEchoReply(reply);
        found.outcome = ProbeOutcome::Answered;
        return found;
    }
    JOURNAL_INFO(kUnit, kFnPing, "Call to IcmpSendEcho return 0.");
    if (error == netplat::IP_REQ_TIMED_OUT_CODE) {
        JOURNAL_INFO(kUnit, kFnPing, "Request timeout.");
    } else {
        JOURNAL_INFO(kUnit, kFnPing, "GetLastError : " + std::to_string(error));
    }
    // An echo that went out and found no answer: a time-out, or this PC's own stack
    // giving up on the address after its ARP request went unanswered. A router's
    // unreachable tells nothing of the address itself.
    const bool ownStackGaveUp = handle.failure() == netplat::IcmpFailure::None &&
                                error == netplat::IP_DEST_HOST_UNREACHABLE_CODE &&
                                isOwnAddress(reply.address);
    found.reason = ownStackGaveUp ? std::string() : unansweredReason(handle, error, addressText);
    if (!found.reason.empty()) return found;
    // The echo made the system ask for the address on its link: whatever answered that
    // since holds the address, though it drops echo requests.
    Unanswered unanswered(addressText, *target, echoSent, own, found);
    return unanswered.decide();
}

NewAddressProbe settleProbe(const NewAddressProbe& probe, const ScanResult& scan) {
    if (probe.outcome != ProbeOutcome::NotChecked || probe.oldEntryMac.empty() ||
        scan.devices == nullptr)
        return probe;
    const std::optional<Ipv4Address> probed = Ipv4Address::fromText(probe.address);
    // Every address from which the scan heard the entry's device.
    std::vector<std::string> heardAt;
    for (const auto& device : *scan.devices) {
        if (device->macAddressText == probe.oldEntryMac) heardAt.push_back(device->ipAddressText);
    }
    for (const auto& other : scan.otherAddresses) {
        if (other.macAddressText == probe.oldEntryMac) heardAt.push_back(other.ipAddressText);
    }
    if (heardAt.empty()) return probe;
    NewAddressProbe settled = probe;
    settled.oldEntryMac.clear();
    for (const std::string& address : heardAt) {
        if (probed && Ipv4Address::fromText(address) == probed) {
            JOURNAL_INFO(kUnit, kFnPing,
                         probe.oldEntryMac + " answers the scan at " + probe.address + ": in use");
            settled.outcome = ProbeOutcome::Answered;
            settled.reason = probe.oldEntryMac + " answers the scan there, not ICMP echo";
            return settled;
        }
    }
    JOURNAL_INFO(kUnit, kFnPing,
                 "The old neighbour entry of " + probe.address + " names " + probe.oldEntryMac +
                     ", which the scan hears at " + heardAt.front() + ": free");
    settled.outcome = ProbeOutcome::NoAnswer;
    settled.reason = "its old neighbour entry names " + probe.oldEntryMac +
                     ", which now answers at " + heardAt.front();
    return settled;
}

bool AddressProbe::checkNewAddress(const std::string& newAddressText,
                                   const std::array<uint8_t, 4>& mask, std::string& reason) {
    const std::optional<Ipv4Address> address = addressOfText(newAddressText);
    if (!address) {
        reason = "The address " + newAddressText + " is not valid";
        return false;
    }
    const Ipv4Address m = Ipv4Address::fromBytes(mask);
    // A network of one or two addresses (a mask of 31 or 32 leading ones) has no network
    // and broadcast address of its own.
    const bool hasNetworkAddresses = m.leadingOnes() < 31;
    const Ipv4Address host = *address & ~m;
    if (*address == Ipv4Address()) {
        reason = "The address 0.0.0.0 cannot be given to a device";
    } else if (*address == kLimitedBroadcast) {
        reason = "The address 255.255.255.255 is the limited broadcast address";
    } else if (address->octet(0) == 127) {
        reason = "The address " + newAddressText + " is a loopback address";
    } else if (address->octet(0) >= 224 && address->octet(0) <= 239) {
        reason = "The address " + newAddressText + " is a multicast address";
    } else if (hasNetworkAddresses && host == Ipv4Address()) {
        reason = "The address " + newAddressText + " is the network address of its network";
    } else if (hasNetworkAddresses && host == ~m) {
        reason = "The address " + newAddressText + " is the broadcast address of its network";
    } else {
        return true;
    }
    return false;
}
