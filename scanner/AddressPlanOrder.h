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

// Free-looking addresses of the adapter's network for a detour, from the top of the
// adapter's own block of 256 down: none that a device, a plan row, an adapter or an
// earlier detour candidate has.
std::vector<std::string> detourCandidates(const TRKCNetBoard& adapter,
                                          const std::set<uint32_t>& taken);

struct ProbeFinding {
    ProbeOutcome outcome = ProbeOutcome::NotChecked;
    std::string reason;
};

// Probes every address at once: one echo each, on threads of their own, so that the
// whole costs one echo's wait. Each probe is the address change's own.
std::vector<ProbeFinding> probeAll(const std::vector<std::string>& addresses);

// What a plan may probe before its scan, beside it: the rows' targets that need no scan
// to be allowed (probeNeedsNoScan; none with force), and, in each network that two rows
// or more could move into, the free-looking detour candidates that cycles there would
// take first (detourCandidates, counting the plan's targets and the adapters' own
// addresses as taken), for up to kEarlyCycles cycles. What the scan then shows to be
// needed beyond these is probed after it.
std::vector<std::string> earlyProbes(const NetBoardList& adapters, const AddressPlan& plan,
                                     bool force);

// The network that the adapter's mask (the one sent) gives.
std::string maskNetworkText(const TRKCNetBoard& adapter);

std::string adapterProblemText(AdapterProblem problem, const std::optional<std::string>& wanted);

// The six bytes of a MAC in the record's form (pairs of hexadecimal digits joined by
// "-"); zeros for what is not.
std::array<uint8_t, 6> macBytes(const std::string& mac);

// "step 2", "steps 1 and 3", "steps 1, 2 and 4": positions counted from 1.
std::string stepList(const std::vector<size_t>& steps);

}  // namespace planorder
