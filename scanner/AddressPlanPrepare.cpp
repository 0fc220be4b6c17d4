// An address plan checked against the site (preparePlan), step by step: the site's
// scan with the probes made beside it, each row against what the scan found, who
// holds each target, the probes of the targets, detours and pools' addresses, and the
// steps in their waves and order.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "AdapterNetwork.h"
#include "AddressChangeSteps.h"
#include "AddressPlan.h"
#include "AddressPlanOrder.h"
#include "WallClock.h"

// The plan's helpers: holders, moves and their order, probes, the steps' texts.
using namespace planorder;

namespace {

// What the site showed before anything was sent.
struct SiteScan {
    bool adaptersRead = false;
    ScanResult scan;
    // Copies: the scans that follow rebuild the lists behind the records.
    std::vector<TRKCTarvikDevice> devices;
    // Every address the scan heard something from holds it, the second address of a MAC
    // heard twice included.
    Holders held;
    // What each address probed found, settled with the scan.
    std::map<std::string, ProbeFinding> probed;
};

// Each row's report before the site is known.
std::vector<PlanRowReport> firstReports(const AddressPlan& plan) {
    std::vector<PlanRowReport> rows(plan.rows.size());
    for (size_t r = 0; r < plan.rows.size(); ++r) {
        rows[r].line = plan.rows[r].line;
        rows[r].mac = plan.rows[r].mac;
        rows[r].to = plan.rows[r].fromPool() ? "auto" : plan.rows[r].address;
        if (plan.rows[r].pool) rows[r].pool = plan.rows[r].pool->text();
    }
    return rows;
}

// The adapters first: then what can be probed before the scan is known, and those probes
// run beside the scan.
SiteScan scanSite(TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                  const PlanOptions& options, PlanPreparation& prep) {
    SiteScan site;
    site.adaptersRead = scanner.scanNetworkBoard();
    ProbesUnderway probing(site.adaptersRead ? earlyProbes(scanner.netBoardList, plan, options)
                                             : std::vector<std::string>{});
    // The scan's findings stay in the scanner until the next scan: the probes are settled
    // with them.
    site.scan = scanner.scan();
    // The probes' outcomes are used only once both they and the scan are done.
    for (size_t i = 0; i < probing.addresses().size(); ++i)
        site.probed.emplace(probing.addresses()[i], settleProbe(probing.results()[i], site.scan));
    prep.scanned = !site.scan.askedFrom.empty();
    prep.scannedAt = isoTimeText(wallNow());
    if (options.repeatedReports && !site.scan.repeatedReports.empty())
        options.repeatedReports(site.scan.repeatedReports);
    for (const auto& d : scanner.deviceList) site.devices.push_back(*d);
    prep.devices = site.devices;
    site.held = holdersOf(site.scan);
    for (const auto& [address, mac] : site.held)
        prep.seen.emplace_back(mac, Ipv4Address(address).text());
    return site;
}

// The mask a row sends through adapter: its own, else the plan's choice.
Ipv4Address rowMask(const PlanRow& row, const TRKCNetBoard& adapter, const PlanOptions& options) {
    if (row.mask) return *row.mask;
    if (options.mask == PlanMask::Adapter) return networkMaskOf(adapter);
    if (options.mask == PlanMask::Given) return options.givenMask;
    return Ipv4Address::fromBytes(adapter.mask);
}

// Why the pool of a row lies outside the adapter's own network or the one that the mask
// sent gives; empty when it lies in both.
std::string poolOutside(const AddressPool& pool, const AddressChangeSteps& steps,
                        const TRKCNetBoard& adapter) {
    const Ipv4Address mask = steps.mask();
    const Ipv4Address own = Ipv4Address::fromBytes(adapter.ipAddress);
    const auto inMaskNetwork = [&](Ipv4Address a) { return (a & mask) == (own & mask); };
    if (!inNetworkOf(adapter, pool.first) || !inNetworkOf(adapter, pool.last))
        return adapter.name + "'s network " + networkText(adapter);
    if (!inMaskNetwork(pool.first) || !inMaskNetwork(pool.last)) {
        return "the network " + maskNetworkText(steps.sendingAdapter()) + " that the mask " +
               mask.text() + " gives";
    }
    return {};
}

// A row found on the site against its adapter and its target (or its pool): the move,
// or none with the report's result and detail saying why not.
std::optional<Move> checkRowTarget(const TRKCScanTarvikDevice& scanner, const PlanRow& row,
                                   size_t r, const TRKCTarvikDevice& found, const SiteScan& site,
                                   const PlanOptions& options, PlanPreparation& prep) {
    PlanRowReport& report = prep.rows[r];
    const AdapterPick pick = pickAdapter(scanner.netBoardList, row.adapter, found.localAddressText);
    if (pick.adapter == nullptr) {
        report.result = PlanResult::Refused;
        report.detail = adapterProblemText(pick.problem, row.adapter, AdapterProblemWords::PlanRow);
        return std::nullopt;
    }
    const TRKCNetBoard& adapter = *pick.adapter;
    report.adapter = adapter.name;
    // The change's steps check the row: the network move for a pool's row from its
    // pool's first address, whose addresses are checked one by one as they are given.
    const Ipv4Address mask = rowMask(row, adapter, options);
    const AddressChangeSteps steps(found, adapter, mask,
                                   row.pool ? row.pool->first.text() : row.address);
    report.mask = mask.text();
    report.network = networkText(adapter);
    report.maskComparison = maskComparison(mask, adapter);
    const Ipv4Address current = Ipv4Address::fromBytes(found.ipAddress);
    const Ipv4Address to = row.fromPool() ? Ipv4Address() : *Ipv4Address::fromText(row.address);
    if (row.pool) {
        // The whole pool lies in the adapter's own network and in the one that the mask
        // sent gives, or the plan is refused.
        if (const std::string outside = poolOutside(*row.pool, steps, adapter); !outside.empty()) {
            report.result = PlanResult::Refused;
            report.detail = "the pool " + row.pool->text() + " lies outside " + outside;
            prep.problems.push_back(
                {row.line, "line " + std::to_string(row.line) + ": " + report.detail});
            return std::nullopt;
        }
        // A device that holds an address of its pool alone keeps it.
        std::string reason;
        if (row.pool->contains(current) && site.held.count(current.value()) == 1 &&
            checkAddressForAdapter(found.ipAddressText, adapter, mask, reason)) {
            report.result = PlanResult::Already;
            report.to = found.ipAddressText;
            report.seenAt = prep.scannedAt;
            // Nothing is sent to it: no mask.
            report.mask.clear();
            report.maskComparison.clear();
            return std::nullopt;
        }
    } else {
        const Ipv4Address own = Ipv4Address::fromBytes(adapter.ipAddress);
        if ((to & mask) != (own & mask)) {
            report.result = PlanResult::Refused;
            report.detail = row.address + " lies outside the network " +
                            maskNetworkText(steps.sendingAdapter()) + " of the adapter " +
                            adapter.name;
            return std::nullopt;
        }
        if (std::string reason; !steps.checkAddress(reason)) {
            report.result = PlanResult::Refused;
            report.detail = reason;
            return std::nullopt;
        }
    }
    // Off the network the device answered on: only with --force.
    if (const NetworkCheck check = steps.checkNetwork(scanner.netBoardList, found.localAddressText);
        check.move != NetworkMove::None && !options.force) {
        report.result = PlanResult::Refused;
        report.detail = check.reason;
        return std::nullopt;
    }
    report.result = PlanResult::Planned;
    Move move;
    move.row = r;
    move.device = found;
    move.to = to;
    move.adapter = steps.sendingAdapter();
    move.pool = row.pool;
    return move;
}

// Each row against what the scan found: the moves of the rows planned.
std::vector<Move> checkRows(const TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                            const SiteScan& site, const PlanOptions& options,
                            PlanPreparation& prep) {
    std::vector<Move> moves;
    for (size_t r = 0; r < plan.rows.size(); ++r) {
        const PlanRow& row = plan.rows[r];
        PlanRowReport& report = prep.rows[r];
        const TRKCTarvikDevice* found = nullptr;
        for (const auto& d : site.devices) {
            if (d.macAddressText == row.mac) found = &d;
        }
        if (found == nullptr) {
            report.result = PlanResult::NotFound;
            report.detail = prep.scanned ? "no device with this MAC answered the scan"
                                         : "the scan went out on no network";
            continue;
        }
        report.from = found->ipAddressText;
        report.name = found->shownName();
        if (row.name && found->shownName() != *row.name) {
            report.result = PlanResult::Refused;
            report.detail =
                "the device is named \"" + found->shownName() + "\", not \"" + *row.name + "\"";
            continue;
        }
        if (!row.fromPool() &&
            Ipv4Address::fromBytes(found->ipAddress) == *Ipv4Address::fromText(row.address)) {
            report.result = PlanResult::Already;
            report.seenAt = prep.scannedAt;
            continue;
        }
        if (!site.adaptersRead) {
            report.result = PlanResult::Refused;
            report.detail = "the adapters could not be listed";
            continue;
        }
        if (std::optional<Move> move = checkRowTarget(scanner, row, r, *found, site, options, prep))
            moves.push_back(std::move(*move));
    }
    return moves;
}

// Who holds each target now: a device that stays, or moves of the plan. (A pool's address
// is held by nobody: its move waits for none.) The moves whose target must be probed.
std::vector<size_t> findHolders(std::vector<Move>& moves, const Holders& held, bool force,
                                std::vector<PlanRowReport>& rows) {
    std::unordered_map<std::string, size_t> moveOfMac;
    for (size_t m = 0; m < moves.size(); ++m) moveOfMac.emplace(moves[m].device.macAddressText, m);
    std::vector<size_t> toProbe;
    for (Move& m : moves) {
        if (m.pool) continue;
        const auto [first, last] = held.equal_range(m.to.value());
        for (auto it = first; it != last && m.live; ++it) {
            // Its own MAC answers there too: something else holds the target.
            if (it->second == m.device.macAddressText) {
                m.live = false;
                rows[m.row].result = PlanResult::InUse;
                rows[m.row].detail = "its MAC answers there too";
                break;
            }
            const auto mover = moveOfMac.find(it->second);
            if (mover != moveOfMac.end()) {
                m.holders.push_back(mover->second);
                continue;
            }
            m.live = false;
            rows[m.row].result = PlanResult::InUse;
            rows[m.row].detail = it->second + " holds it";
        }
        if (m.live && m.holders.empty() && !force)
            toProbe.push_back(static_cast<size_t>(&m - moves.data()));
    }
    return toProbe;
}

// What was probed for the targets and the cycles' detours, in one list: first the
// targets to probe, then each cycle's detour candidates, then the pools' first
// candidates.
struct TargetProbes {
    std::vector<std::string> addresses;
    std::vector<ProbeFinding> findings;  // in the order of addresses
    // Per cycle: its candidates' first index and end in addresses.
    std::vector<std::pair<size_t, size_t>> candidateRange;
};

// Every address that no detour may take: what devices, rows, pools and adapters hold.
std::set<uint32_t> takenForDetours(const Holders& held, const AddressPlan& plan,
                                   const NetBoardList& adapters) {
    std::set<uint32_t> taken;
    for (const auto& [address, mac] : held) taken.insert(address);
    for (const auto& row : plan.rows) {
        if (!row.fromPool()) taken.insert(Ipv4Address::fromText(row.address)->value());
        if (!row.pool) continue;
        for (uint64_t v = row.pool->first.value(); v <= row.pool->last.value(); ++v)
            taken.insert(static_cast<uint32_t>(v));
    }
    for (const auto& a : adapters) taken.insert(Ipv4Address::fromBytes(a->ipAddress).value());
    return taken;
}

// Each cycle goes through a free address of its network, found by probing along with the
// targets; the pools' first candidates are probed with them. No detour lies in a pool.
// What was not probed beside the scan is probed now; where addresses of a pool
// answered, more are probed until every row has one, or its pool has no more.
TargetProbes probeTargets(const TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                          std::vector<Move>& moves, const std::vector<size_t>& toProbe,
                          const std::vector<std::vector<size_t>>& cycles, SiteScan& site) {
    TargetProbes probes;
    std::set<uint32_t> taken = takenForDetours(site.held, plan, scanner.netBoardList);
    std::vector<std::string>& probed = probes.addresses;
    for (size_t m : toProbe) probed.push_back(moves[m].to.text());
    for (const auto& cycle : cycles) {
        const size_t first = probed.size();
        for (const std::string& c : detourCandidates(moves[cycle.front()].adapter, taken)) {
            probed.push_back(c);
            taken.insert(Ipv4Address::fromText(c)->value());
        }
        probes.candidateRange.emplace_back(first, probed.size());
    }
    const TakenAddresses poolTaken = poolTakenAddresses(site.held, plan, scanner.netBoardList);
    ProbeFindings poolFindings;
    std::vector<std::string> poolCandidates = assignPoolAddresses(moves, poolTaken, poolFindings);
    const size_t poolFirst = probed.size();
    probed.insert(probed.end(), poolCandidates.begin(), poolCandidates.end());
    std::vector<std::string> late;
    for (const std::string& address : probed) {
        if (site.probed.count(address) == 0 &&
            std::find(late.begin(), late.end(), address) == late.end())
            late.push_back(address);
    }
    const std::vector<ProbeFinding> lateFindings = probeAll(late);
    for (size_t i = 0; i < late.size(); ++i)
        site.probed.emplace(late[i], settleProbe(lateFindings[i], site.scan));
    for (const std::string& address : probed) probes.findings.push_back(site.probed[address]);
    for (size_t k = poolFirst; k < probed.size(); ++k)
        poolFindings[Ipv4Address::fromText(probed[k])->value()] = probes.findings[k];
    while (!(poolCandidates = assignPoolAddresses(moves, poolTaken, poolFindings)).empty()) {
        std::vector<ProbeFinding> more = probeAll(poolCandidates);
        for (ProbeFinding& finding : more) finding = settleProbe(finding, site.scan);
        for (size_t k = 0; k < poolCandidates.size(); ++k)
            poolFindings[Ipv4Address::fromText(poolCandidates[k])->value()] = more[k];
    }
    return probes;
}

// What the probes found, into the moves and their rows: each pool row's address (or
// none left), the targets in use or not checked, each cycle's detour.
void takeFindings(std::vector<Move>& moves, const std::vector<size_t>& toProbe,
                  const std::vector<std::vector<size_t>>& cycles, const TargetProbes& probes,
                  std::vector<PlanRowReport>& rows) {
    for (Move& m : moves) {
        if (!m.pool || !m.live) continue;
        PlanRowReport& report = rows[m.row];
        report.skipped = m.skipped;
        if (m.noAddress) {
            m.live = false;
            report.result = PlanResult::NoAddress;
            report.detail = "the pool " + m.pool->text() + " has no free address left";
            if (!m.skipped.empty()) report.detail += "; " + skippedText(m.skipped);
            continue;
        }
        report.to = m.to.text();
    }
    for (size_t k = 0; k < toProbe.size(); ++k) {
        Move& m = moves[toProbe[k]];
        const ProbeFinding& finding = probes.findings[k];
        if (finding.outcome == ProbeOutcome::Answered) {
            m.live = false;
            rows[m.row].result = PlanResult::InUse;
            rows[m.row].detail = "something answers the probe there";
        } else if (finding.outcome == ProbeOutcome::NotChecked) {
            m.live = false;
            rows[m.row].result = PlanResult::NotChecked;
            rows[m.row].detail = finding.reason;
        }
    }
    for (size_t c = 0; c < cycles.size(); ++c) {
        std::string detour;
        for (size_t k = probes.candidateRange[c].first; k < probes.candidateRange[c].second; ++k) {
            if (probes.findings[k].outcome == ProbeOutcome::NoAnswer) {
                detour = probes.addresses[k];
                break;
            }
        }
        // The first of the cycle in the plan's order takes the detour.
        const std::vector<size_t>& members = cycles[c];
        const size_t lead = *std::min_element(members.begin(), members.end());
        if (!detour.empty()) {
            moves[lead].detour = detour;
            continue;
        }
        for (size_t m : members) {
            moves[m].live = false;
            rows[moves[m].row].result = PlanResult::NotSent;
            rows[moves[m].row].detail =
                "no free address for a detour was found in " + maskNetworkText(moves[lead].adapter);
        }
    }
}

// The steps: a detour's first half leaves at once, and each move waits for the moves of
// the devices that hold its target now to be seen.
std::vector<PlanStep> stepsOf(std::vector<Move>& moves, const AddressPlan& plan) {
    std::vector<PlanStep> steps;
    const auto add = [&](Move& m, const std::string& from, const std::string& to, bool toDetour,
                         bool fromDetour) {
        m.steps.push_back(steps.size());
        steps.push_back({m.row,
                         0,
                         plan.rows[m.row].mac,
                         from,
                         to,
                         m.adapter,
                         toDetour,
                         fromDetour,
                         {},
                         m.device.localAddressText});
    };
    for (Move& m : moves) {
        if (!m.live) continue;
        if (!m.detour.empty()) {
            add(m, m.device.ipAddressText, m.detour, true, false);
            add(m, m.detour, m.to.text(), false, true);
        } else {
            add(m, m.device.ipAddressText, m.to.text(), false, false);
        }
    }
    for (Move& m : moves) {
        if (!m.live) continue;
        for (size_t h : m.holders) steps[m.steps.back()].after.push_back(moves[h].steps.front());
    }
    return steps;
}

// Waves: each step one after the latest of the steps it waits for. Where no order can be
// found, the rows of the steps left without a wave are not sent, and the others keep
// their waves but wait for nothing.
void assignWaves(std::vector<PlanStep>& steps, std::vector<PlanRowReport>& rows) {
    std::vector<int> wave(steps.size(), -1);
    bool ordered = true;
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t s = 0; s < steps.size(); ++s) {
            if (wave[s] >= 0) continue;
            int w = 0;
            bool ready = true;
            for (size_t a : steps[s].after) {
                if (wave[a] < 0) ready = false;
                w = std::max(w, wave[a] + 1);
            }
            if (!ready) continue;
            wave[s] = w;
            changed = true;
        }
    }
    for (size_t s = 0; s < steps.size(); ++s) {
        steps[s].wave = wave[s];
        if (wave[s] < 0) ordered = false;
    }
    if (ordered) return;
    // Devices that hold each other's targets twice over: no order found. (A cycle is
    // broken by its detour; this is a scan that lists two devices at one address.)
    for (size_t s = 0; s < steps.size(); ++s) {
        if (wave[s] >= 0) continue;
        rows[steps[s].row].result = PlanResult::NotSent;
        rows[steps[s].row].detail = "no order of the changes could be found";
    }
    std::vector<PlanStep> kept;
    for (const auto& s : steps) {
        if (rows[s.row].result == PlanResult::Planned) kept.push_back(s);
    }
    // (The steps of dropped rows are waited for by nobody that is kept: a row is dropped
    // whole.)
    steps = std::move(kept);
    for (auto& s : steps) s.after.clear();
}

// The order of sending: by wave, then by the plan's order; each step's after refers to
// the positions in that order.
std::vector<PlanStep> inSendingOrder(const std::vector<PlanStep>& steps) {
    std::vector<size_t> order(steps.size());
    for (size_t s = 0; s < order.size(); ++s) order[s] = s;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (steps[a].wave != steps[b].wave) return steps[a].wave < steps[b].wave;
        return steps[a].row < steps[b].row;
    });
    std::vector<size_t> position(steps.size());
    for (size_t p = 0; p < order.size(); ++p) position[order[p]] = p;
    std::vector<PlanStep> sending;
    for (size_t index : order) {
        PlanStep step = steps[index];
        for (size_t& a : step.after) a = position[a];
        sending.push_back(std::move(step));
    }
    return sending;
}

// A planned row's detail: its steps, the detour it takes, the pool's addresses skipped.
void describePlannedRows(PlanPreparation& prep) {
    std::vector<std::vector<size_t>> stepsOfRow(prep.rows.size());
    for (size_t p = 0; p < prep.steps.size(); ++p) stepsOfRow[prep.steps[p].row].push_back(p);
    for (size_t r = 0; r < prep.rows.size(); ++r) {
        if (prep.rows[r].result != PlanResult::Planned) continue;
        prep.rows[r].detail = stepList(stepsOfRow[r]);
        for (size_t p : stepsOfRow[r]) {
            if (prep.steps[p].toDetour) prep.rows[r].detail += ", via " + prep.steps[p].to;
        }
        if (!prep.rows[r].skipped.empty())
            prep.rows[r].detail += "; " + skippedText(prep.rows[r].skipped);
    }
}

}  // namespace

PlanPreparation preparePlan(TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                            const PlanOptions& options) {
    PlanPreparation prep;
    prep.planFile = plan.file;
    prep.planSha256 = plan.sha256;
    prep.rows = firstReports(plan);
    SiteScan site = scanSite(scanner, plan, options, prep);
    std::vector<Move> moves = checkRows(scanner, plan, site, options, prep);
    // A pool outside its network refuses the whole plan: nothing is probed or sent.
    if (!prep.problems.empty()) {
        for (auto& row : prep.rows) {
            if (row.result != PlanResult::Planned) continue;
            row.result = PlanResult::Refused;
            row.detail = "the plan was refused";
        }
        return prep;
    }
    const std::vector<size_t> toProbe = findHolders(moves, site.held, options.force, prep.rows);
    dropDependents(moves, prep.rows, plan);
    const auto cycles = findCycles(moves);
    const TargetProbes probes = probeTargets(scanner, plan, moves, toProbe, cycles, site);
    takeFindings(moves, toProbe, cycles, probes, prep.rows);
    dropDependents(moves, prep.rows, plan);
    std::vector<PlanStep> steps = stepsOf(moves, plan);
    assignWaves(steps, prep.rows);
    prep.steps = inSendingOrder(steps);
    describePlannedRows(prep);
    return prep;
}
