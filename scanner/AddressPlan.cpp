#include "AddressPlan.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include "AdapterNetwork.h"
#include "AddressChange.h"
#include "AddressPlanOrder.h"
#include "ChangeLog.h"
#include "Frame.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "WallClock.h"
#include "platform/NetPlatform.h"

namespace {

const char* const kUnit = "AddressPlan";
const char* const kFnExecute = "executePlan";

}  // namespace

// The plan's helpers: holders, moves and their order, probes, the steps' texts.
using namespace planorder;

PlanPreparation preparePlan(TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                            const PlanOptions& options) {
    PlanPreparation prep;
    prep.planFile = plan.file;
    prep.planSha256 = plan.sha256;
    prep.rows.resize(plan.rows.size());
    for (size_t r = 0; r < plan.rows.size(); ++r) {
        prep.rows[r].line = plan.rows[r].line;
        prep.rows[r].mac = plan.rows[r].mac;
        prep.rows[r].to = plan.rows[r].fromPool() ? "auto" : plan.rows[r].address;
        if (plan.rows[r].pool) prep.rows[r].pool = plan.rows[r].pool->text();
    }

    const ScanResult scan = scanner.scan();
    prep.scanned = !scan.askedFrom.empty();
    prep.scannedAt = isoTimeText(wallNow());
    if (options.repeatedReports && !scan.repeatedReports.empty())
        options.repeatedReports(scan.repeatedReports);
    // Copies: the scans that follow rebuild the lists behind the records.
    std::vector<TRKCTarvikDevice> devices;
    for (const auto& d : scanner.deviceList) devices.push_back(*d);
    prep.devices = devices;
    const Holders held = holdersOf(scanner.deviceList);
    for (const auto& [address, mac] : held)
        prep.seen.emplace_back(mac, Ipv4Address(address).text());
    const bool adaptersRead = scanner.scanNetworkBoard();

    // Each row against what the scan found.
    std::vector<Move> moves;
    for (size_t r = 0; r < plan.rows.size(); ++r) {
        const PlanRow& row = plan.rows[r];
        PlanRowReport& report = prep.rows[r];
        const TRKCTarvikDevice* found = nullptr;
        for (const auto& d : devices) {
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
        const Ipv4Address current = Ipv4Address::fromBytes(found->ipAddress);
        const Ipv4Address to = row.fromPool() ? Ipv4Address() : *Ipv4Address::fromText(row.address);
        if (!row.fromPool() && current == to) {
            report.result = PlanResult::Already;
            report.seenAt = prep.scannedAt;
            continue;
        }
        if (!adaptersRead) {
            report.result = PlanResult::Refused;
            report.detail = "the adapters could not be listed";
            continue;
        }
        const AdapterPick pick =
            pickAdapter(scanner.netBoardList, row.adapter, found->localAddressText);
        if (pick.adapter == nullptr) {
            report.result = PlanResult::Refused;
            report.detail = adapterProblemText(pick.problem, row.adapter);
            continue;
        }
        report.adapter = pick.adapter->name;
        // The adapter as the steps send through it: the row's mask, else the plan's choice.
        TRKCNetBoard sending = *pick.adapter;
        Ipv4Address mask = Ipv4Address::fromBytes(pick.adapter->mask);
        if (row.mask) {
            mask = *row.mask;
        } else if (options.mask == PlanMask::Adapter) {
            mask = networkMaskOf(*pick.adapter);
        } else if (options.mask == PlanMask::Given) {
            mask = options.givenMask;
        }
        sending.mask = mask.bytes();
        sending.maskText = mask.text();
        report.mask = mask.text();
        report.network = networkText(*pick.adapter);
        report.maskComparison = maskComparison(mask, *pick.adapter);
        const Ipv4Address own = Ipv4Address::fromBytes(pick.adapter->ipAddress);
        if (row.pool) {
            // The whole pool lies in the adapter's own network and in the one that the
            // mask sent gives, or the plan is refused.
            const auto inMaskNetwork = [&](Ipv4Address a) { return (a & mask) == (own & mask); };
            std::string outside;
            if (!inNetworkOf(*pick.adapter, row.pool->first) ||
                !inNetworkOf(*pick.adapter, row.pool->last)) {
                outside = pick.adapter->name + "'s network " + networkText(*pick.adapter);
            } else if (!inMaskNetwork(row.pool->first) || !inMaskNetwork(row.pool->last)) {
                outside = "the network " + maskNetworkText(sending) + " that the mask " +
                          mask.text() + " gives";
            }
            if (!outside.empty()) {
                report.result = PlanResult::Refused;
                report.detail = "the pool " + row.pool->text() + " lies outside " + outside;
                prep.problems.push_back(
                    {row.line, "line " + std::to_string(row.line) + ": " + report.detail});
                continue;
            }
            // A device that holds an address of its pool alone keeps it.
            std::string reason;
            if (row.pool->contains(current) && held.count(current.value()) == 1 &&
                checkAddressForAdapter(found->ipAddressText, *pick.adapter, mask, reason)) {
                report.result = PlanResult::Already;
                report.to = found->ipAddressText;
                report.seenAt = prep.scannedAt;
                // Nothing is sent to it: no mask.
                report.mask.clear();
                report.maskComparison.clear();
                continue;
            }
        } else {
            if ((to & mask) != (own & mask)) {
                report.result = PlanResult::Refused;
                report.detail = row.address + " lies outside the network " +
                                maskNetworkText(sending) + " of the adapter " + pick.adapter->name;
                continue;
            }
            if (std::string reason;
                !checkAddressForAdapter(row.address, *pick.adapter, mask, reason)) {
                report.result = PlanResult::Refused;
                report.detail = reason;
                continue;
            }
        }
        // Off the network the device answered on: only with --force.
        if (const NetworkCheck check =
                checkNetworkMove(scanner.netBoardList, found->localAddressText, *pick.adapter,
                                 row.pool ? row.pool->first : to);
            check.move != NetworkMove::None && !options.force) {
            report.result = PlanResult::Refused;
            report.detail = check.reason;
            continue;
        }
        report.result = PlanResult::Planned;
        Move move;
        move.row = r;
        move.device = *found;
        move.to = to;
        move.adapter = sending;
        move.pool = row.pool;
        moves.push_back(std::move(move));
    }
    // A pool outside its network refuses the whole plan: nothing is probed or sent.
    if (!prep.problems.empty()) {
        for (auto& row : prep.rows) {
            if (row.result != PlanResult::Planned) continue;
            row.result = PlanResult::Refused;
            row.detail = "the plan was refused";
        }
        return prep;
    }

    // Who holds each target now: a device that stays, or moves of the plan. (A pool's
    // address is held by nobody: its move waits for none.)
    std::unordered_map<std::string, size_t> moveOfMac;
    for (size_t m = 0; m < moves.size(); ++m) moveOfMac.emplace(moves[m].device.macAddressText, m);
    std::vector<size_t> toProbe;
    for (Move& m : moves) {
        if (m.pool) continue;
        const auto [first, last] = held.equal_range(m.to.value());
        for (auto it = first; it != last && m.live; ++it) {
            const auto mover = moveOfMac.find(it->second);
            if (mover != moveOfMac.end()) {
                m.holders.push_back(mover->second);
                continue;
            }
            m.live = false;
            prep.rows[m.row].result = PlanResult::InUse;
            prep.rows[m.row].detail = it->second + " holds it";
        }
        if (m.live && m.holders.empty() && !options.force) toProbe.push_back(&m - moves.data());
    }
    dropDependents(moves, prep.rows, plan);
    const auto cycles = findCycles(moves);

    // Each cycle goes through a free address of its network, found by probing along with
    // the targets; the pools' first candidates are probed with them. No detour lies in
    // a pool.
    std::set<uint32_t> taken;
    for (const auto& [address, mac] : held) taken.insert(address);
    for (const auto& row : plan.rows) {
        if (!row.fromPool()) taken.insert(Ipv4Address::fromText(row.address)->value());
        if (!row.pool) continue;
        for (uint64_t v = row.pool->first.value(); v <= row.pool->last.value(); ++v)
            taken.insert(static_cast<uint32_t>(v));
    }
    for (const auto& a : scanner.netBoardList)
        taken.insert(Ipv4Address::fromBytes(a->ipAddress).value());
    std::vector<std::string> probed;
    for (size_t m : toProbe) probed.push_back(moves[m].to.text());
    std::vector<std::pair<size_t, size_t>> candidateRange;  // per cycle: first, end in probed
    for (const auto& cycle : cycles) {
        const size_t first = probed.size();
        for (const std::string& c : detourCandidates(moves[cycle.front()].adapter, taken)) {
            probed.push_back(c);
            taken.insert(Ipv4Address::fromText(c)->value());
        }
        candidateRange.emplace_back(first, probed.size());
    }
    const TakenAddresses poolTaken = poolTakenAddresses(held, plan, scanner.netBoardList);
    ProbeFindings poolFindings;
    std::vector<std::string> poolCandidates = assignPoolAddresses(moves, poolTaken, poolFindings);
    const size_t poolFirst = probed.size();
    probed.insert(probed.end(), poolCandidates.begin(), poolCandidates.end());
    const std::vector<ProbeFinding> findings = probeAll(probed);
    for (size_t k = poolFirst; k < probed.size(); ++k)
        poolFindings[Ipv4Address::fromText(probed[k])->value()] = findings[k];
    // Where addresses of a pool answered, more are probed until every row has one, or its
    // pool has no more.
    while (!(poolCandidates = assignPoolAddresses(moves, poolTaken, poolFindings)).empty()) {
        const std::vector<ProbeFinding> more = probeAll(poolCandidates);
        for (size_t k = 0; k < poolCandidates.size(); ++k)
            poolFindings[Ipv4Address::fromText(poolCandidates[k])->value()] = more[k];
    }
    for (Move& m : moves) {
        if (!m.pool || !m.live) continue;
        PlanRowReport& report = prep.rows[m.row];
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
        if (findings[k].outcome == ProbeOutcome::Answered) {
            m.live = false;
            prep.rows[m.row].result = PlanResult::InUse;
            prep.rows[m.row].detail = "something answers the probe there";
        } else if (findings[k].outcome == ProbeOutcome::NotChecked) {
            m.live = false;
            prep.rows[m.row].result = PlanResult::NotChecked;
            prep.rows[m.row].detail = findings[k].reason;
        }
    }
    for (size_t c = 0; c < cycles.size(); ++c) {
        std::string detour;
        for (size_t k = candidateRange[c].first; k < candidateRange[c].second; ++k) {
            if (findings[k].outcome == ProbeOutcome::NoAnswer) {
                detour = probed[k];
                break;
            }
        }
        // The first of the cycle in the plan's order takes the detour.
        std::vector<size_t> members = cycles[c];
        const size_t lead = *std::min_element(members.begin(), members.end());
        if (!detour.empty()) {
            moves[lead].detour = detour;
            continue;
        }
        for (size_t m : members) {
            moves[m].live = false;
            prep.rows[moves[m].row].result = PlanResult::NotSent;
            prep.rows[moves[m].row].detail =
                "no free address for a detour was found in " + maskNetworkText(moves[lead].adapter);
        }
    }
    dropDependents(moves, prep.rows, plan);

    // The steps: a detour's first half leaves at once, and each move waits for the moves
    // of the devices that hold its target now to be seen.
    std::vector<PlanStep> steps;
    for (Move& m : moves) {
        if (!m.live) continue;
        const PlanRow& row = plan.rows[m.row];
        if (!m.detour.empty()) {
            m.steps.push_back(steps.size());
            steps.push_back({m.row,
                             0,
                             row.mac,
                             m.device.ipAddressText,
                             m.detour,
                             m.adapter,
                             true,
                             false,
                             {},
                             m.device.localAddressText});
            m.steps.push_back(steps.size());
            steps.push_back({m.row,
                             0,
                             row.mac,
                             m.detour,
                             m.to.text(),
                             m.adapter,
                             false,
                             true,
                             {},
                             m.device.localAddressText});
        } else {
            m.steps.push_back(steps.size());
            steps.push_back({m.row,
                             0,
                             row.mac,
                             m.device.ipAddressText,
                             m.to.text(),
                             m.adapter,
                             false,
                             false,
                             {},
                             m.device.localAddressText});
        }
    }
    for (Move& m : moves) {
        if (!m.live) continue;
        for (size_t h : m.holders) steps[m.steps.back()].after.push_back(moves[h].steps.front());
    }
    // Waves: one after the latest of the steps waited for.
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
    if (!ordered) {
        // Devices that hold each other's targets twice over: no order found. (A cycle
        // is broken by its detour; this is a scan that lists two devices at one address.)
        for (size_t s = 0; s < steps.size(); ++s) {
            if (wave[s] >= 0) continue;
            prep.rows[steps[s].row].result = PlanResult::NotSent;
            prep.rows[steps[s].row].detail = "no order of the changes could be found";
        }
        std::vector<PlanStep> kept;
        for (const auto& s : steps) {
            if (prep.rows[s.row].result == PlanResult::Planned) kept.push_back(s);
        }
        // (The steps of dropped rows are waited for by nobody that is kept: a row is
        // dropped whole.)
        steps = std::move(kept);
        for (auto& s : steps) s.after.clear();
    }

    // The order of sending: by wave, then by the plan's order.
    std::vector<size_t> order(steps.size());
    for (size_t s = 0; s < order.size(); ++s) order[s] = s;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (steps[a].wave != steps[b].wave) return steps[a].wave < steps[b].wave;
        return steps[a].row < steps[b].row;
    });
    std::vector<size_t> position(steps.size());
    for (size_t p = 0; p < order.size(); ++p) position[order[p]] = p;
    for (size_t p = 0; p < order.size(); ++p) {
        PlanStep step = steps[order[p]];
        for (size_t& a : step.after) a = position[a];
        prep.steps.push_back(std::move(step));
    }
    // A planned row's detail: its steps, and the detour it takes.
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
    return prep;
}

namespace {

enum class StepState { Waiting, Failed, Sent, Seen };

}  // namespace

std::vector<PlanRowReport> executePlan(TRKCScanTarvikDevice& scanner,
                                       const PlanPreparation& preparation,
                                       const PlanOptions& options) {
    std::vector<PlanRowReport> rows = preparation.rows;
    const std::vector<PlanStep>& steps = preparation.steps;
    std::vector<StepState> state(steps.size(), StepState::Waiting);
    std::vector<std::string> why(steps.size());
    std::vector<std::string> changeOfStep(steps.size());  // the change log's id of each step
    std::vector<std::string> seenAt(steps.size());        // when a rescan saw it done
    // Who holds which address as the latest scan shows it.
    Holders held;
    for (const auto& [mac, address] : preparation.seen)
        held.emplace(Ipv4Address::fromText(address)->value(), mac);
    std::map<std::string, std::string> whereSeen;  // MAC: address, in the latest scan
    int lastWave = -1;
    for (const auto& s : steps) lastWave = std::max(lastWave, s.wave);

    // Rows with nothing left to send: after a wave's verification, what it sent and did
    // not see stays unseen.
    const auto rowsDone = [&] {
        std::vector<bool> open(rows.size(), false);
        for (size_t s = 0; s < steps.size(); ++s) {
            if (state[s] == StepState::Waiting) open[steps[s].row] = true;
        }
        return static_cast<size_t>(std::count(open.begin(), open.end(), false));
    };

    // A stop asked for (an interrupt, the window's dialog closed): no further wave.
    const auto stopAsked = [&options] { return options.stopRequested && options.stopRequested(); };
    bool stopped = false;
    for (int w = 0; w <= lastWave; ++w) {
        if (stopAsked()) {
            stopped = true;
            break;
        }
        std::vector<size_t> sending;
        std::vector<ByteArray> commands;
        for (size_t s = 0; s < steps.size(); ++s) {
            const PlanStep& step = steps[s];
            if (step.wave != w) continue;
            // Not when a step it follows was not seen done, nor after a first half that
            // failed.
            for (size_t a : step.after) {
                if (state[a] == StepState::Seen) continue;
                state[s] = StepState::Failed;
                why[s] = steps[a].mac + ", which holds " + step.to +
                         ", was not seen to move (line " + std::to_string(rows[steps[a].row].line) +
                         ")";
                break;
            }
            for (size_t e = 0; e < s && state[s] == StepState::Waiting; ++e) {
                if (steps[e].row == step.row && state[e] != StepState::Seen) {
                    state[s] = StepState::Failed;
                    why[s] = "left at " + step.from + ": " + why[e];
                }
            }
            if (state[s] != StepState::Waiting) continue;
            // Never onto an address that another device holds, as the latest scan shows.
            const auto [first, last] = held.equal_range(Ipv4Address::fromText(step.to)->value());
            for (auto it = first; it != last; ++it) {
                if (it->second == step.mac) continue;
                state[s] = StepState::Failed;
                why[s] = it->second + " holds " + step.to;
                break;
            }
            if (state[s] != StepState::Waiting) continue;
            commands.push_back(buildSetAddressCommand(
                macBytes(step.mac), Ipv4Address::fromText(step.to)->bytes(), step.adapter.mask));
            sending.push_back(s);
        }
        if (sending.empty()) continue;

        // The commands await no answer: their exchange need not wait for replies.
        const BroadcastResult sentWave = scanner.broadcast(commands, 0);
        if (options.repeatedReports && !sentWave.repeatedReports.empty())
            options.repeatedReports(sentWave.repeatedReports);
        // A command counts as sent when it left through the route that heard its device
        // (or through its adapter), whatever other routes did.
        const auto leftThrough = [&](const std::string& address) {
            return !address.empty() && std::find(sentWave.sentFrom.begin(), sentWave.sentFrom.end(),
                                                 address) != sentWave.sentFrom.end();
        };
        std::string failedText;
        for (const FailedRoute& f : sentWave.failedRoutes) {
            failedText += (failedText.empty() ? "" : ", ") + f.text();
        }
        bool sent = false;
        for (size_t s : sending) {
            const bool wentOut =
                leftThrough(steps[s].heardOn) || leftThrough(steps[s].adapter.ipAddressText);
            // The change log has each command before the wave's wait.
            changeOfStep[s] =
                recordChangeSent({steps[s].mac, rows[steps[s].row].name, steps[s].from, steps[s].to,
                                  steps[s].adapter, preparation.planFile, preparation.planSha256,
                                  rows[steps[s].row].line},
                                 wentOut);
            if (!wentOut) {
                state[s] = StepState::Failed;
                why[s] = failedText.empty() ? "the command could not be sent"
                                            : "the command could not be sent through " + failedText;
                continue;
            }
            sent = true;
            state[s] = StepState::Sent;
            JOURNAL_INFO(kUnit, kFnExecute,
                         "Address change sent: MAC " + steps[s].mac + ", old " + steps[s].from +
                             ", new " + steps[s].to + ", adapter " + steps[s].adapter.name);
        }
        if (!sent) continue;

        // Rescans until every device of this wave is seen at its new address, or the
        // verification's time is up.
        auto deadline =
            netplat::now() + std::chrono::milliseconds(std::max(options.verifyTimeoutMs, 0));
        bool bounded = false;
        for (;;) {
            // Once a stop is asked for, the wave is looked for a little longer only.
            if (!bounded && stopAsked()) {
                bounded = true;
                stopped = true;
                deadline = std::min(deadline,
                                    netplat::now() + std::chrono::milliseconds(kPlanStopVerifyMs));
            }
            const ScanResult rescan = scanner.scan();
            if (options.repeatedReports && !rescan.repeatedReports.empty())
                options.repeatedReports(rescan.repeatedReports);
            const std::string scannedAt = isoTimeText(wallNow());
            held = holdersOf(scanner.deviceList);
            whereSeen.clear();
            for (const auto& d : scanner.deviceList)
                whereSeen[d->macAddressText] = d->ipAddressText;
            bool all = true;
            for (size_t s : sending) {
                if (state[s] == StepState::Seen) continue;
                const auto it = whereSeen.find(steps[s].mac);
                if (it != whereSeen.end() && it->second == steps[s].to) {
                    state[s] = StepState::Seen;
                    seenAt[s] = scannedAt;
                } else if (state[s] == StepState::Sent) {
                    all = false;
                }
            }
            if (all || netplat::now() >= deadline) break;
        }
        for (size_t s : sending) {
            if (state[s] == StepState::Seen || state[s] == StepState::Sent)
                recordChangeVerified(changeOfStep[s], state[s] == StepState::Seen);
        }
        if (options.progress) options.progress(rowsDone(), rows.size());
    }

    // Each planned row by its last step.
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].result != PlanResult::Planned) continue;
        std::vector<size_t> own;
        for (size_t s = 0; s < steps.size(); ++s) {
            if (steps[s].row == r) own.push_back(s);
        }
        PlanRowReport& row = rows[r];
        const std::string detour = own.size() > 1 ? steps[own.front()].to : std::string();
        const size_t last = own.back();
        switch (state[last]) {
            case StepState::Seen:
                row.result = PlanResult::Changed;
                row.detail = detour.empty() ? "" : "via " + detour;
                row.seenAt = seenAt[last];
                break;
            case StepState::Sent: {
                row.result = PlanResult::NotVerified;
                const auto it = whereSeen.find(row.mac);
                row.detail = it == whereSeen.end() ? "not seen in the rescans"
                                                   : "still seen at " + it->second;
                break;
            }
            case StepState::Failed:
            case StepState::Waiting: {
                // A first half that went out but was not seen done is not verified.
                const size_t firstUnseen = own.front();
                const bool leftByStop = stopped && state[last] == StepState::Waiting;
                if (own.size() > 1 && state[firstUnseen] == StepState::Sent) {
                    row.result = PlanResult::NotVerified;
                    row.detail = "not seen at the detour " + detour;
                    if (leftByStop) row.detail += "; run the plan again";
                } else if (leftByStop) {
                    // Stopped before its step went out.
                    row.result = PlanResult::NotSent;
                    row.detail = own.size() > 1 && state[firstUnseen] == StepState::Seen
                                     ? "on detour " + detour + "; run the plan again"
                                     : "stopped before it was sent; run the plan again";
                } else {
                    row.result = PlanResult::NotSent;
                    row.detail = why[last];
                    if (own.size() > 1 && state[firstUnseen] == StepState::Seen)
                        row.detail = "left at the detour " + detour + ": " + why[last];
                }
                break;
            }
        }
        if (!row.skipped.empty())
            row.detail += (row.detail.empty() ? "" : "; ") + skippedText(row.skipped);
    }
    if (options.progress) options.progress(rows.size(), rows.size());
    return rows;
}
