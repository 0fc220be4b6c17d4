// An address plan carried out (executePlan): the prepared steps sent wave by wave, each
// wave awaited until its devices are seen at their targets; and the texts of the rows'
// results. The preparation is AddressPlanPrepare.cpp.
#include "AddressPlan.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "AddressChangeSteps.h"
#include "AddressPlanOrder.h"
#include "ChangeLog.h"
#include "Frame.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "WallClock.h"

using namespace planorder;

namespace {

// The unit and function under which executePlan enters each sent change in the journal.
const char* const kUnit = "AddressPlan";
const char* const kFnExecute = "executePlan";

// A step begins as Waiting. It becomes Failed when it is held back or its command did not leave,
// Sent when the command left, and Seen once a rescan lists the device at the step's address. Only
// Seen lets dependent steps go.
enum class StepState { Waiting, Failed, Sent, Seen };

// One run of the prepared steps: where each step stands, and what the scans since the
// preparation heard.
class PlanExecution {
  public:
    PlanExecution(TRKCScanTarvikDevice& scanner, const PlanPreparation& preparation,
                  const PlanOptions& options)
        : scanner_(scanner),
          preparation_(preparation),
          options_(options),
          steps_(preparation.steps),
          rows_(preparation.rows),
          state_(steps_.size(), StepState::Waiting),
          why_(steps_.size()),
          changeOfStep_(steps_.size()),
          seenAt_(steps_.size()),
          stop_(options.stopRequests) {
        for (const auto& [mac, address] : preparation.seen) heardAt_[mac].push_back(address);
        holdersAgain();
    }

    std::vector<PlanRowReport> run() {
        int lastWave = -1;
        for (const auto& s : steps_) lastWave = std::max(lastWave, s.wave);
        bool stopped = false;
        for (int w = 0; w <= lastWave; ++w) {
            // After a stop, no new wave goes out.
            if (stop_.asked()) {
                stopped = true;
                break;
            }
            const std::vector<size_t> sending = readyToSend(w);
            if (sending.empty() || !send(sending)) continue;
            verify(sending);
            if (options_.progress) options_.progress(rowsDone(), rows_.size());
        }
        stopped = stopped || stop_.asked();
        for (size_t r = 0; r < rows_.size(); ++r) {
            if (rows_[r].result == PlanResult::Planned) reportRow(r, stopped);
        }
        if (options_.progress) options_.progress(rows_.size(), rows_.size());
        return rows_;
    }

  private:
    // Who holds which address, from heardAt_.
    void holdersAgain() {
        held_.clear();
        for (const auto& [mac, addresses] : heardAt_) {
            for (const std::string& address : addresses)
                held_.emplace(Ipv4Address::fromText(address)->value(), mac);
        }
    }

    // Rows with nothing left to send: after a wave's verification, what it sent and did
    // not see stays unseen.
    size_t rowsDone() const {
        std::vector<bool> open(rows_.size(), false);
        for (size_t s = 0; s < steps_.size(); ++s) {
            if (state_[s] == StepState::Waiting) open[steps_[s].row] = true;
        }
        return static_cast<size_t>(std::count(open.begin(), open.end(), false));
    }

    // The steps of wave w that may go out; the others of the wave fail, each with why.
    std::vector<size_t> readyToSend(int w) {
        std::vector<size_t> sending;
        for (size_t s = 0; s < steps_.size(); ++s) {
            const PlanStep& step = steps_[s];
            if (step.wave != w) continue;
            // Not when a step it follows was not seen done, nor after a first half that
            // failed.
            for (size_t a : step.after) {
                if (state_[a] == StepState::Seen) continue;
                state_[s] = StepState::Failed;
                why_[s] = steps_[a].mac + ", which holds " + step.to +
                          ", was not seen to move (line " +
                          std::to_string(rows_[steps_[a].row].line) + ")";
                break;
            }
            for (size_t e = 0; e < s && state_[s] == StepState::Waiting; ++e) {
                if (steps_[e].row == step.row && state_[e] != StepState::Seen) {
                    state_[s] = StepState::Failed;
                    why_[s] = "left at " + step.from + ": " + why_[e];
                }
            }
            if (state_[s] != StepState::Waiting) continue;
            // Never onto an address from which anything else answered, as the latest scans
            // show it.
            const auto [first, last] = held_.equal_range(Ipv4Address::fromText(step.to)->value());
            for (auto it = first; it != last; ++it) {
                if (it->second == step.mac) continue;
                state_[s] = StepState::Failed;
                why_[s] = it->second + " holds " + step.to;
                break;
            }
            if (state_[s] == StepState::Waiting) sending.push_back(s);
        }
        return sending;
    }

    // The wave's commands in one exchange; true when any of them counts as sent. Each
    // gets its records in the change log, and each sent its journal entry.
    bool send(const std::vector<size_t>& sending) {
        std::vector<ByteArray> commands;
        for (size_t s : sending) {
            const PlanStep& step = steps_[s];
            commands.push_back(buildSetAddressCommand(
                macBytes(step.mac), Ipv4Address::fromText(step.to)->bytes(), step.adapter.mask));
        }
        // The commands await no answer, and the rescans show what the devices made of
        // them: their exchange need not wait for replies.
        const BroadcastResult sentWave = scanner_.broadcast(commands, 0);
        if (options_.repeatedReports && !sentWave.repeatedReports.empty())
            options_.repeatedReports(sentWave.repeatedReports);
        std::string failedText;
        for (const FailedRoute& f : sentWave.failedRoutes) {
            failedText += (failedText.empty() ? "" : ", ") + f.text();
        }
        bool sent = false;
        for (size_t s : sending) {
            const PlanStep& step = steps_[s];
            const PlanRowReport& row = rows_[step.row];
            const bool wentOut =
                sentTowardsDevice(sentWave.sentFrom, step.adapter.ipAddressText, step.heardOn);
            // The change log has each command before the wave's wait.
            changeOfStep_[s] =
                recordChangeSent({step.mac, row.name, step.from, step.to, step.adapter,
                                  preparation_.planFile, preparation_.planSha256, row.line},
                                 wentOut);
            if (!wentOut) {
                state_[s] = StepState::Failed;
                why_[s] = failedText.empty()
                              ? "the command could not be sent"
                              : "the command could not be sent through " + failedText;
                continue;
            }
            sent = true;
            state_[s] = StepState::Sent;
            JOURNAL_INFO(kUnit, kFnExecute,
                         "Address change sent: MAC " + step.mac + ", old " + step.from + ", new " +
                             step.to + ", adapter " + step.adapter.name);
        }
        return sent;
    }

    // The wait until the wave's devices are seen at their targets: one scan a round for
    // all of them, until every one is seen, the verification's time is up, or a stop
    // cuts it short. What each scan heard of every MAC is kept for the waves after it.
    void verify(const std::vector<size_t>& sending) {
        std::vector<SeenWait::Awaited> awaited;
        std::vector<size_t> awaitedSteps;
        for (size_t s : sending) {
            if (state_[s] != StepState::Sent) continue;
            awaited.push_back(
                {steps_[s].mac, *Ipv4Address::fromText(steps_[s].to), changeOfStep_[s]});
            awaitedSteps.push_back(s);
        }
        SeenWait wait(std::move(awaited), std::chrono::milliseconds(options_.verifyTimeoutMs),
                      &stop_);
        for (bool over = false; !over;) {
            over = wait.scanOnce(scanner_);
            const ScanResult& scan = wait.latestScan();
            if (options_.repeatedReports && !scan.repeatedReports.empty())
                options_.repeatedReports(scan.repeatedReports);
            const std::string scannedAt = isoTimeText(wallNow());
            takeHeard(scan);
            for (size_t i = 0; i < awaitedSteps.size(); ++i) {
                const size_t s = awaitedSteps[i];
                if (state_[s] != StepState::Sent || !wait.seen(i)) continue;
                state_[s] = StepState::Seen;
                seenAt_[s] = scannedAt;
            }
        }
    }

    // Every address from which each MAC was heard, as the latest scan that heard the MAC
    // shows it: a scan that ends once the awaited devices have answered may not hear the
    // others, who keep the addresses an earlier scan heard them at.
    void takeHeard(const ScanResult& scan) {
        // Where this scan heard each MAC: its record's address, then the others.
        std::map<std::string, std::vector<std::string>> thisScan;
        for (const auto& d : *scan.devices) thisScan[d->macAddressText] = {d->ipAddressText};
        for (const OtherAddress& other : scan.otherAddresses) {
            auto& addresses = thisScan[other.macAddressText];
            if (std::find(addresses.begin(), addresses.end(), other.ipAddressText) ==
                addresses.end())
                addresses.push_back(other.ipAddressText);
        }
        for (const auto& [mac, addresses] : thisScan) {
            heardAt_[mac] = addresses;
            rescanHeard_[mac] = addresses;
        }
        holdersAgain();
    }

    // Where the rescans heard the MAC last, its other addresses too: "A and B"; empty
    // when they did not hear it.
    std::string heardText(const std::string& mac) const {
        const auto heard = rescanHeard_.find(mac);
        if (heard == rescanHeard_.end()) return {};
        std::string text;
        for (const std::string& address : heard->second)
            text += (text.empty() ? "" : " and ") + address;
        return text;
    }

    // A planned row by its last step.
    void reportRow(size_t r, bool stopped) {
        std::vector<size_t> own;
        for (size_t s = 0; s < steps_.size(); ++s) {
            if (steps_[s].row == r) own.push_back(s);
        }
        PlanRowReport& row = rows_[r];
        const std::string detour = own.size() > 1 ? steps_[own.front()].to : std::string();
        const size_t last = own.back();
        switch (state_[last]) {
            case StepState::Seen:
                row.result = PlanResult::Changed;
                row.detail = detour.empty() ? "" : "via " + detour;
                row.seenAt = seenAt_[last];
                break;
            case StepState::Sent: {
                row.result = PlanResult::NotVerified;
                const std::string at = heardText(row.mac);
                row.detail = at.empty() ? "not seen in the rescans" : "still seen at " + at;
                const auto heard = rescanHeard_.find(row.mac);
                if (heard != rescanHeard_.end() && heard->second.size() > 1)
                    row.detail = "seen at " + at + ": its MAC answers at two addresses";
                if (stopped) row.detail += "; run the plan again";
                break;
            }
            case StepState::Failed:
            case StepState::Waiting: {
                // A first half that went out but was not seen done is not verified.
                const size_t firstUnseen = own.front();
                if (own.size() > 1 && state_[firstUnseen] == StepState::Sent) {
                    row.result = PlanResult::NotVerified;
                    row.detail = "not seen at the detour " + detour;
                    if (stopped) row.detail += "; run the plan again";
                } else if (stopped && state_[last] == StepState::Waiting) {
                    // Cut short by the stop: the device stays where it is now.
                    row.result = PlanResult::NotSent;
                    row.detail = own.size() > 1 && state_[firstUnseen] == StepState::Seen
                                     ? "on detour " + detour + "; run the plan again"
                                     : "stopped before it was sent";
                } else {
                    row.result = PlanResult::NotSent;
                    row.detail = why_[last];
                    if (own.size() > 1 && state_[firstUnseen] == StepState::Seen)
                        row.detail = "left at the detour " + detour + ": " + why_[last];
                }
                break;
            }
        }
        if (!row.skipped.empty())
            row.detail += (row.detail.empty() ? "" : "; ") + skippedText(row.skipped);
    }

    TRKCScanTarvikDevice& scanner_;
    const PlanPreparation& preparation_;
    const PlanOptions& options_;
    const std::vector<PlanStep>& steps_;
    std::vector<PlanRowReport> rows_;
    std::vector<StepState> state_;
    std::vector<std::string> why_;
    std::vector<std::string> changeOfStep_;  // the change log's id of each step
    std::vector<std::string> seenAt_;        // when a rescan saw it done
    StopState stop_;
    std::map<std::string, std::vector<std::string>> heardAt_;
    Holders held_;
    // The same as the rescans alone heard it.
    std::map<std::string, std::vector<std::string>> rescanHeard_;
};

}  // namespace

std::vector<PlanRowReport> executePlan(TRKCScanTarvikDevice& scanner,
                                       const PlanPreparation& preparation,
                                       const PlanOptions& options) {
    return PlanExecution(scanner, preparation, options).run();
}

const char* planResultText(PlanResult result) {
    switch (result) {
        case PlanResult::Changed:
            return "changed";
        case PlanResult::Already:
            return "already";
        case PlanResult::NotFound:
            return "not-found";
        case PlanResult::Refused:
            return "refused";
        case PlanResult::InUse:
            return "in-use";
        case PlanResult::NotChecked:
            return "not-checked";
        case PlanResult::NotVerified:
            return "not-verified";
        case PlanResult::NotSent:
            return "not-sent";
        case PlanResult::NoAddress:
            return "no-address";
        case PlanResult::Planned:
            break;
    }
    return "planned";
}

std::string planSummary(const std::vector<PlanRowReport>& rows) {
    std::map<PlanResult, size_t> counts;
    for (const auto& r : rows) ++counts[r.result];
    std::string text = std::to_string(rows.size()) + (rows.size() == 1 ? " row" : " rows");
    bool first = true;
    for (const auto& [result, count] : counts) {
        text += (first ? ": " : ", ") + std::to_string(count) + " " + planResultText(result);
        first = false;
    }
    return text;
}

std::string skippedText(const std::vector<std::string>& skipped) {
    std::string text;
    for (const auto& s : skipped) text += (text.empty() ? "skipped " : ", ") + s;
    return text;
}

bool planDone(const std::vector<PlanRowReport>& rows) {
    return std::all_of(rows.begin(), rows.end(), [](const PlanRowReport& r) {
        return r.result == PlanResult::Changed || r.result == PlanResult::Already;
    });
}
