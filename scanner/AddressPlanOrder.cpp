// Who holds which address, the moves' order through their holders, the cycles and
// their detours, the probes, and the steps' texts and bytes.
#include "AddressPlanOrder.h"

#include <algorithm>
#include <map>

#include "AdapterNetwork.h"

namespace {

// Free addresses probed for each cycle's detour, and how far down its network the
// search for them goes.
constexpr size_t kDetourCandidates = 4;
constexpr uint32_t kDetourSearch = 4096;
// The cycles of one network whose detour candidates are probed before the scan.
constexpr size_t kEarlyCycles = 4;

}  // namespace

namespace planorder {

// A multimap keeps both devices when two report the same address, and a move to that address then
// has more than one holder to wait for.
Holders holdersOf(const DeviceList& devices) {
    Holders held;
    for (const auto& d : devices)
        held.emplace(Ipv4Address::fromBytes(d->ipAddress).value(), d->macAddressText);
    return held;
}

Holders holdersOf(const ScanResult& scan) {
    Holders held = scan.devices != nullptr ? holdersOf(*scan.devices) : Holders{};
    for (const OtherAddress& other : scan.otherAddresses) {
        if (const std::optional<Ipv4Address> address = Ipv4Address::fromText(other.ipAddressText))
            held.emplace(address->value(), other.macAddressText);
    }
    return held;
}

void dropDependents(std::vector<Move>& moves, std::vector<PlanRowReport>& rows,
                    const AddressPlan& plan) {
    // Passes repeat until one changes nothing, since a dropped move may hold the target of a move
    // already passed. With 0 waiting on 1, 1 on 2, and 2 not live, the first pass drops 1, the
    // second drops 0 and the third ends the loop. A ring of live moves is left alone.
    for (bool changed = true; changed;) {
        changed = false;
        for (Move& m : moves) {
            if (!m.live) continue;
            // The holders are indices into moves, while row indexes both rows and plan.rows. The
            // first holder that stays is enough: it gives the row its text, and the break keeps a
            // second one from overwriting it.
            for (size_t h : m.holders) {
                if (moves[h].live) continue;
                m.live = false;
                rows[m.row].result = PlanResult::InUse;
                rows[m.row].detail = moves[h].device.macAddressText +
                                     " holds it and is not moved (line " +
                                     std::to_string(plan.rows[moves[h].row].line) + ")";
                changed = true;
                break;
            }
        }
    }
}

// Follows only the first holder of each move, so a walk has one way on and ends at a free target,
// at a finished move or on itself. Holders are not tested for being live here; after
// dropDependents a live move has none that are not.
std::vector<std::vector<size_t>> findCycles(std::vector<Move>& moves) {
    std::vector<std::vector<size_t>> cycles;
    std::vector<int> state(moves.size(), 0);  // 0 new, 1 on the walk, 2 done
    for (size_t start = 0; start < moves.size(); ++start) {
        if (!moves[start].live || state[start] != 0) continue;
        std::vector<size_t> walk;
        size_t at = start;
        for (;;) {
            state[at] = 1;
            walk.push_back(at);
            if (moves[at].holders.empty()) break;
            const size_t next = moves[at].holders.front();
            // Meeting a move of the same walk closes a ring, which starts at that move and not at
            // the walk's start. For 0 to 1 to 2 to 1 the walk is 0, 1, 2 and the cycle is 1, 2;
            // move 0 only leads into it and keeps cycle -1.
            if (state[next] == 1) {
                const auto from = std::find(walk.begin(), walk.end(), next);
                std::vector<size_t> cycle(from, walk.end());
                // The size before the push is the index the cycle is about to get in the result.
                for (size_t c : cycle) moves[c].cycle = static_cast<int>(cycles.size());
                cycles.push_back(std::move(cycle));
                break;
            }
            // An earlier walk came through here and has already recorded the cycle behind it, if
            // there is one.
            if (state[next] == 2) break;
            at = next;
        }
        // Marked done only once the walk is over: a move set to 2 sooner would no longer be
        // recognised as closing a ring.
        for (size_t w : walk) state[w] = 2;
    }
    return cycles;
}

std::vector<std::string> detourCandidates(const TRKCNetBoard& adapter,
                                          const std::set<uint32_t>& taken) {
    std::vector<std::string> found;
    const Ipv4Address mask = Ipv4Address::fromBytes(adapter.mask);
    const uint32_t own = Ipv4Address::fromBytes(adapter.ipAddress).value();
    const uint32_t network = own & mask.value();
    const uint32_t hostBits = ~mask.value();
    // Masks of 31 and 32 leading ones leave 1 and 0 here; there is no host to offer, and for 0 the
    // subtraction below would wrap.
    if (hostBits < 2) return found;
    // The block's top within the network: its last address but one.
    uint32_t host = std::min(hostBits - 1, ((own | 0xFFu) & hostBits) - 1);
    for (uint32_t tried = 0; host >= 1 && tried < kDetourSearch; --host, ++tried) {
        const Ipv4Address candidate(network | host);
        if (taken.count(candidate.value()) != 0) continue;
        std::string reason;
        if (!AddressProbe::checkNewAddress(candidate.text(), adapter.mask, reason)) continue;
        found.push_back(candidate.text());
        if (found.size() == kDetourCandidates) break;
    }
    return found;
}

std::vector<ProbeFinding> probeAll(const std::vector<std::string>& addresses) {
    ProbesUnderway probes(addresses);
    return probes.results();
}

std::vector<std::string> earlyProbes(const NetBoardList& adapters, const AddressPlan& plan,
                                     const PlanOptions& options) {
    const bool force = options.force;
    // The mask a row sends through an adapter: its own, else the plan's choice.
    const auto maskThrough = [&options](const PlanRow& row,
                                        const TRKCNetBoard* adapter) -> std::optional<Ipv4Address> {
        if (row.mask) return row.mask;
        if (options.mask == PlanMask::Given) return options.givenMask;
        if (options.mask == PlanMask::Adapter && adapter != nullptr) return networkMaskOf(*adapter);
        return std::nullopt;
    };
    std::vector<std::string> early;
    // A plan that a pool outside its adapter's network refuses probes nothing.
    for (const auto& row : plan.rows) {
        if (!row.pool) continue;
        const AdapterPick pick = pickAdapter(adapters, row.adapter);
        bool inOne = false;
        for (const auto& a : adapters) {
            if (pick.adapter != nullptr && a.get() != pick.adapter) continue;
            inOne = inOne || (inNetworkOf(*a, row.pool->first) && inNetworkOf(*a, row.pool->last));
        }
        if (!inOne) return early;
    }
    // The plan's targets and the adapters' own addresses; for the detours, the pools too.
    std::set<uint32_t> targets;
    for (const auto& row : plan.rows) {
        if (const auto to = Ipv4Address::fromText(row.address)) targets.insert(to->value());
    }
    for (const auto& a : adapters) targets.insert(Ipv4Address::fromBytes(a->ipAddress).value());
    std::set<uint32_t> taken = targets;
    for (const auto& row : plan.rows) {
        // No detour lies in a pool.
        if (!row.pool) continue;
        for (uint64_t v = row.pool->first.value(); v <= row.pool->last.value(); ++v)
            taken.insert(static_cast<uint32_t>(v));
    }

    // Each pool's lowest addresses, as many as its rows take and a margin (the scan may
    // show some held), each one that needs no scan to be allowed; also with force, as
    // the pools' candidates are always probed.
    std::map<std::string, std::pair<const PlanRow*, size_t>> pools;  // a row of each, its rows
    for (const auto& row : plan.rows) {
        if (!row.fromPool() || !row.pool) continue;
        auto& pool = pools[row.pool->text()];
        if (pool.first == nullptr) pool.first = &row;
        ++pool.second;
    }
    for (const auto& [text, pool] : pools) {
        const PlanRow& row = *pool.first;
        const AdapterPick pick = pickAdapter(adapters, row.adapter);
        if (pick.adapter == nullptr && options.mask == PlanMask::Adapter && !row.mask) continue;
        size_t wanted = pool.second + std::max<size_t>(4, pool.second / 4);
        for (uint64_t v = row.pool->first.value(); v <= row.pool->last.value() && wanted > 0; ++v) {
            const Ipv4Address address(static_cast<uint32_t>(v));
            if (targets.count(address.value()) != 0 ||
                !probeNeedsNoScan(adapters, row.adapter, maskThrough(row, pick.adapter), address))
                continue;
            early.push_back(address.text());
            --wanted;
        }
    }

    // The networks a row may move into, as the steps would send through them (the
    // adapter with the row's mask), and how many rows may move into each.
    std::vector<std::pair<TRKCNetBoard, size_t>> networks;
    const auto count = [&networks](const TRKCNetBoard& adapter,
                                   const std::optional<Ipv4Address>& mask) {
        TRKCNetBoard sending = mask ? adapterWithMask(adapter, *mask) : adapter;
        for (auto& [network, rows] : networks) {
            if (network.ipAddress == sending.ipAddress && network.mask == sending.mask) {
                ++rows;
                return;
            }
        }
        networks.emplace_back(std::move(sending), 1);
    };
    for (const auto& row : plan.rows) {
        const std::optional<Ipv4Address> to = Ipv4Address::fromText(row.address);
        if (!to) continue;
        const AdapterPick pick = pickAdapter(adapters, row.adapter);
        if (!force) {
            // With several adapters, each sending its own network's mask, the mask is known
            // only once the scan shows the device's network: probed after it.
            const bool maskUnknown =
                pick.adapter == nullptr && options.mask == PlanMask::Adapter && !row.mask;
            if (!maskUnknown &&
                probeNeedsNoScan(adapters, row.adapter, maskThrough(row, pick.adapter), *to))
                early.push_back(row.address);
        }
        if (pick.adapter != nullptr) {
            count(*pick.adapter, maskThrough(row, pick.adapter));
            continue;
        }
        if (pick.problem != AdapterProblem::SeveralAdapters) continue;
        // The device's network decides: each adapter whose network holds the target.
        for (const auto& a : adapters) {
            const std::optional<Ipv4Address> through = maskThrough(row, a.get());
            const Ipv4Address mask = through.value_or(Ipv4Address::fromBytes(a->mask));
            if ((*to & mask) == (Ipv4Address::fromBytes(a->ipAddress) & mask)) count(*a, through);
        }
    }
    for (const auto& [network, rows] : networks) {
        // A cycle moves two rows at least.
        for (size_t cycle = 0; cycle < std::min(rows / 2, kEarlyCycles); ++cycle) {
            for (const std::string& candidate : detourCandidates(network, taken)) {
                early.push_back(candidate);
                taken.insert(Ipv4Address::fromText(candidate)->value());
            }
        }
    }
    return early;
}

std::string maskNetworkText(const TRKCNetBoard& adapter) {
    const Ipv4Address mask = Ipv4Address::fromBytes(adapter.mask);
    return (Ipv4Address::fromBytes(adapter.ipAddress) & mask).text() + "/" +
           std::to_string(mask.leadingOnes());
}

std::array<uint8_t, 6> macBytes(const std::string& mac) {
    std::array<uint8_t, 6> bytes{};
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return 0;
    };
    // Pair b starts at character 3 * b, so the separators are skipped without being looked at. In
    // "00-1A", byte 1 reads characters 3 and 4 and becomes 1 * 16 + 10 = 26. A text that ends
    // early, even within a pair, leaves the remaining bytes zero.
    for (size_t b = 0; b < 6 && 3 * b + 1 < mac.size(); ++b)
        bytes[b] = static_cast<uint8_t>(digit(mac[3 * b]) * 16 + digit(mac[3 * b + 1]));
    return bytes;
}

std::string stepList(const std::vector<size_t>& steps) {
    if (steps.size() == 1) return "step " + std::to_string(steps[0] + 1);
    std::string out = "steps ";
    for (size_t i = 0; i < steps.size(); ++i) {
        // The last position is joined with "and", those between with commas.
        if (i != 0) out += i + 1 == steps.size() ? " and " : ", ";
        out += std::to_string(steps[i] + 1);
    }
    return out;
}

}  // namespace planorder
