// Addresses from a pool: what no pool gives, and each pool row's lowest free address.
#include <algorithm>
#include <map>
#include <set>

#include "AdapterNetwork.h"
#include "AddressPlanOrder.h"

namespace {

// Beyond the addresses that the rows still need, how many more each round probes, so
// that a few that answer cost no second probe wait.
size_t probeMargin(size_t rows) { return std::max<size_t>(4, rows / 4); }

// A refusal's reason as the tail of a skip: "The address X is ..." gives "is ...".
std::string reasonAfterAddress(const std::string& reason, const std::string& address) {
    const std::string lead = "The address " + address + " ";
    if (reason.rfind(lead, 0) == 0) return reason.substr(lead.size());
    return "may not be given: " + reason;
}

// Why no device may be given address through the move's adapter with its mask; empty
// when one may.
std::string refusal(const planorder::Move& m, Ipv4Address address) {
    std::string reason;
    const std::string text = address.text();
    if (checkAddressForAdapter(text, m.adapter, Ipv4Address::fromBytes(m.adapter.mask), reason))
        return {};
    return reasonAfterAddress(reason, text);
}

}  // namespace

namespace planorder {

TakenAddresses poolTakenAddresses(const Holders& held, const AddressPlan& plan,
                                  const NetBoardList& adapters) {
    TakenAddresses taken;
    for (const auto& [address, mac] : held) {
        auto [it, fresh] = taken.emplace(address, "held by " + mac);
        if (!fresh) it->second += ", " + mac;
    }
    for (const auto& row : plan.rows) {
        if (row.fromPool()) continue;
        taken.emplace(Ipv4Address::fromText(row.address)->value(),
                      "is the target of line " + std::to_string(row.line));
    }
    for (const auto& a : adapters)
        taken.emplace(Ipv4Address::fromBytes(a->ipAddress).value(), "is the address of " + a->name);
    return taken;
}

std::vector<std::string> assignPoolAddresses(std::vector<Move>& moves, const TakenAddresses& taken,
                                             const ProbeFindings& findings) {
    std::set<uint32_t> given;
    // The addresses that an earlier move of the same pool already named as skipped.
    std::map<std::string, std::set<uint32_t>> named;
    // Per move that stopped at an address not probed yet: where it stopped.
    std::vector<std::pair<size_t, uint32_t>> stopped;
    for (size_t k = 0; k < moves.size(); ++k) {
        Move& m = moves[k];
        if (!m.pool || !m.live) continue;
        m.skipped.clear();
        m.noAddress = false;
        bool found = false;
        bool waiting = false;
        std::set<uint32_t>& noted = named[m.pool->text()];
        const auto skip = [&](Ipv4Address address, const std::string& why) {
            if (noted.insert(address.value()).second)
                m.skipped.push_back(address.text() + " " + why);
        };
        for (uint64_t v = m.pool->first.value(); v <= m.pool->last.value(); ++v) {
            const Ipv4Address address(static_cast<uint32_t>(v));
            if (given.count(address.value()) != 0) continue;
            if (const auto t = taken.find(address.value()); t != taken.end()) {
                skip(address, t->second);
                continue;
            }
            if (const std::string why = refusal(m, address); !why.empty()) {
                skip(address, why);
                continue;
            }
            const auto f = findings.find(address.value());
            if (f == findings.end()) {
                stopped.emplace_back(k, address.value());
                waiting = true;
                break;
            }
            if (f->second.outcome == ProbeOutcome::Answered) {
                skip(address, f->second.reason.empty() ? "answers the probe" : f->second.reason);
                continue;
            }
            if (f->second.outcome == ProbeOutcome::NotChecked) {
                skip(address, "cannot be checked: " + f->second.reason);
                continue;
            }
            m.to = address;
            given.insert(address.value());
            found = true;
            break;
        }
        if (!found && !waiting) m.noAddress = true;
    }

    // What to probe next: from each stop, as many unprobed addresses as the moves that
    // stopped in that pool, and a margin.
    std::map<std::string, size_t> stoppedInPool;
    for (const auto& stop : stopped) ++stoppedInPool[moves[stop.first].pool->text()];
    std::set<uint32_t> wanted;
    for (const auto& [k, from] : stopped) {
        const Move& m = moves[k];
        const size_t sharing = stoppedInPool[m.pool->text()];
        size_t count = sharing + probeMargin(sharing);
        for (uint64_t v = from; v <= m.pool->last.value() && count > 0; ++v) {
            const Ipv4Address address(static_cast<uint32_t>(v));
            if (taken.count(address.value()) != 0 || findings.count(address.value()) != 0 ||
                !refusal(m, address).empty())
                continue;
            wanted.insert(address.value());
            --count;
        }
    }
    std::vector<std::string> out;
    out.reserve(wanted.size());
    for (uint32_t v : wanted) out.push_back(Ipv4Address(v).text());
    return out;
}

}  // namespace planorder
