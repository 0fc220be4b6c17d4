// The address-in-use probe and the checks of a new address. The probe sends one ICMP
// echo; when nothing answers it, the neighbour table tells whether something answered
// the ARP request that the echo made: only an entry confirmed since the echo was sent
// is an answer, and "free" needs the resolution to have ended without one. Where this
// process may, ARP probes of its own go out beside the echo.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct ScanResult;

// What an address-in-use probe found out.
enum class ProbeOutcome {
    Answered,    // something answered the echo, or the ARP request that it made: in use
    NoAnswer,    // the echo went out and nothing answered it or ARP: the address is free
    NotChecked,  // the echo could not be made, or what came back does not tell; the
                 // reason says why
};

// What the probe of a new address found: in use, free, or not checked and why.
struct NewAddressProbe {
    ProbeOutcome outcome = ProbeOutcome::NoAnswer;
    // NotChecked: why; Answered: how the address showed itself when not by an echo
    // reply (kAnswersArpReason), else empty; NoAnswer: empty, or what settled it.
    std::string reason;
    // NotChecked for want of fresh evidence only: the MAC (in the record's form) that
    // an old neighbour entry of the address names. A scan that hears that device at
    // another address settles it (settleProbe). Empty otherwise.
    std::string oldEntryMac;
    // The address probed, as given.
    std::string address;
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

    // The ARP probes of the process's own beside the echo, and how long they take.
    static constexpr uint32_t kArpProbes = 3;
    static constexpr uint32_t kArpProbeMs = 1000;
    // An entry confirmed this little before the echo (the system's clock ticks are
    // coarse) still counts as confirmed since.
    static constexpr int64_t kConfirmedSlackMs = 20;
    // When the system does not say how long its resolution takes.
    static constexpr uint32_t kDefaultResolveMs = 3000;
};

// Settles a probe with what a scan heard, after both are done: an old neighbour entry
// (NewAddressProbe::oldEntryMac) whose device the scan hears at the probed address
// means in use; heard at another address only, it has left, and the echo's silence
// means free. Any other probe comes back as it went in.
NewAddressProbe settleProbe(const NewAddressProbe& probe, const ScanResult& scan);
