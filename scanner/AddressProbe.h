// The address-in-use probe and the checks of a new address. The probe sends one ICMP
// echo; when nothing answers it, the neighbour table tells whether something answered
// the ARP request that the echo made.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// What an address-in-use probe found out.
enum class ProbeOutcome {
    Answered,    // something answered the echo, or the ARP request that it made: in use
    NoAnswer,    // the echo went out and nothing answered it or ARP: the address is free
    NotChecked,  // the echo could not be made; the reason says why
};

// What the probe of a new address found: in use, free, or not checked and why.
struct NewAddressProbe {
    ProbeOutcome outcome = ProbeOutcome::NoAnswer;
    // NotChecked: why; Answered: how the address showed itself when not by an echo
    // reply (kAnswersArpReason), else empty.
    std::string reason;
};

class AddressProbe {
  public:
    // Probes addressText (a dotted quad of at most 15 characters; any other text is not
    // probed) and writes what it learned to the journal.
    static NewAddressProbe probe(const std::string& addressText);
    // The reason of an address that answers ARP but drops echo requests.
    static const char* const kAnswersArpReason;

    // Whether newAddressText may be given to a device in the network that mask gives.
    // False, with the reason in words for the user, for a malformed text, the network or
    // broadcast address of that network, 0.0.0.0, a loopback, multicast or the limited
    // broadcast address.
    static bool checkNewAddress(const std::string& newAddressText,
                                const std::array<uint8_t, 4>& mask, std::string& reason);
};
