// The pieces of an address plan's preparation and execution (AddressPlan.cpp), for it
// alone: who holds which address, the moves and their order (the moves that wait on
// others, the cycles and their detours), the probes, and the steps' texts and bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AddressChange.h"
#include "AddressPlan.h"
#include "Ipv4Address.h"

namespace planorder {

// What a probe found (outcome, reason, and an old neighbour entry's MAC to settle).
using ProbeFinding = NewAddressProbe;

// A row the plan moves.
struct Move {
    size_t row = 0;
    TRKCTarvikDevice device;  // as the scan found it
    Ipv4Address to;
    TRKCNetBoard adapter;
    std::vector<size_t> holders;  // the moves of the devices that hold its target now
    bool live = true;
    int cycle = -1;  // the cycle it is part of
    std::string detour;
    std::vector<size_t> steps;  // its steps, first to last
    // A row whose address comes from its pool: the pool; to is given by
    // assignPoolAddresses, which also tells when none is left and what was skipped.
    std::optional<AddressPool> pool;
    bool noAddress = false;
    std::vector<std::string> skipped;
};

// Who holds which address, as one scan shows it.
using Holders = std::multimap<uint32_t, std::string>;

Holders holdersOf(const DeviceList& devices);
// Every address from which the scan heard a device: its listed records, and the other
// addresses from which a listed MAC answered too.
Holders holdersOf(const ScanResult& scan);

// The rows whose move is not live end those that wait for them: in use, since the
// device that holds their target stays there.
void dropDependents(std::vector<Move>& moves, std::vector<PlanRowReport>& rows,
                    const AddressPlan& plan);

// The cycles among the live moves, each as its moves in the order of following the
// holders; the moves are marked with their cycle's number.
std::vector<std::vector<size_t>> findCycles(std::vector<Move>& moves);

// The addresses that no pool gives, each with why: every address a listed device
// holds ("held by 02-00-00-00-00-0D"), the target of a plan row ("is the target of
// line 4"), an adapter's own address ("is the address of lab0"). A pool's row never
// waits for another row's move: an address that the plan frees is given by a later
// run.
using TakenAddresses = std::map<uint32_t, std::string>;
TakenAddresses poolTakenAddresses(const Holders& held, const AddressPlan& plan,
                                  const NetBoardList& adapters);

// What the probes found, by address.
using ProbeFindings = std::map<uint32_t, ProbeFinding>;

// Gives each live move of a pool, in the plan's order, the lowest address of its pool
// that no earlier move took, that is not taken, that a device may hold through its
// adapter with its mask, and that the probes found free; the addresses passed over are
// the move's skipped (each named once, by the first move of its pool that passed it). Returns the
// addresses to probe before the walk can end (each move that reached an address not probed yet asks
// for it and the next few beyond it); empty when every move has its address, or noAddress when its
// pool had none left.
std::vector<std::string> assignPoolAddresses(std::vector<Move>& moves, const TakenAddresses& taken,
                                             const ProbeFindings& findings);

// Free-looking addresses of the adapter's network for a detour, from the top of the
// adapter's own block of 256 down: none that a device, a plan row, an adapter or an
// earlier detour candidate has.
std::vector<std::string> detourCandidates(const TRKCNetBoard& adapter,
                                          const std::set<uint32_t>& taken);

// Probes every address at once: one echo each, on threads of their own, so that the
// whole costs one echo's wait. Each probe is the address change's own; the caller
// settles them with its scan (settleProbe).
std::vector<ProbeFinding> probeAll(const std::vector<std::string>& addresses);

// What a plan may probe before its scan, beside it: the rows' targets that need no scan
// to be allowed (probeNeedsNoScan; none with force), and, in each network that two rows
// or more could move into, the free-looking detour candidates that cycles there would
// take first (detourCandidates, counting the plan's targets and the adapters' own
// addresses as taken), for up to kEarlyCycles cycles; the lowest addresses of each
// pool, as many as its rows take and a margin; each row with the mask it would send
// (its own, else the plan's choice). What the scan then shows to be needed beyond
// these is probed after it.
std::vector<std::string> earlyProbes(const NetBoardList& adapters, const AddressPlan& plan,
                                     const PlanOptions& options);

// The network that the adapter's mask (the one sent) gives.
std::string maskNetworkText(const TRKCNetBoard& adapter);

// The six bytes of a MAC in the record's form (pairs of hexadecimal digits joined by
// "-"); zeros for what is not.
std::array<uint8_t, 6> macBytes(const std::string& mac);

// "step 2", "steps 1 and 3", "steps 1, 2 and 4": positions counted from 1.
std::string stepList(const std::vector<size_t>& steps);

}  // namespace planorder
