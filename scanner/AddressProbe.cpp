#include "AddressProbe.h"

#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "Globalfunctions.h"
#include "HostCheck.h"
#include "Ipv4Address.h"
#include "NetPlatform.h"
#include "ScannerJournal.h"

using namespace scannerjournal;

namespace {

constexpr uint32_t kProbeTimeoutMs = 1000;
constexpr int kProbeDataSize = 32;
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

}  // namespace

const char* const AddressProbe::kAnswersArpReason = "answers ARP, not ICMP echo";

NewAddressProbe AddressProbe::probe(const std::string& addressText) {
    NewAddressProbe found{ProbeOutcome::NotChecked, {}};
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
    std::memcpy(request, "Data Buffer", 11);

    netplat::EchoReply reply;
    const uint32_t error =
        handle.sendEcho(*target, request, kProbeDataSize, kProbeTimeoutMs, reply);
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
    // holds the address, though it drops echo requests.
    netplat::Neighbour neighbour;
    if (const int failure = netplat::readNeighbour(*target, neighbour); failure != 0) {
        JOURNAL_INFO(kUnit, kFnPing,
                     "The neighbour table could not be read: error " + std::to_string(failure));
        found.reason = "the neighbour table could not be read (" + systemErrorText(failure) + ")";
        return found;
    }
    if (neighbour.state == netplat::NeighbourState::Resolved) {
        JOURNAL_INFO(kUnit, kFnPing,
                     addressText + " " + kAnswersArpReason + " (" +
                         linkAddressText(neighbour.linkAddress) + ")");
        found.outcome = ProbeOutcome::Answered;
        found.reason = kAnswersArpReason;
        return found;
    }
    found.outcome = ProbeOutcome::NoAnswer;
    return found;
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
