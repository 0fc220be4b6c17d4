/*
 * Runs hook programs for queued events on one worker thread and turns what went wrong into
 * sentences. An event goes from push into a bounded queue; work takes the oldest, runs the hooks
 * for it through runner_, and gives each outcome to noteRun, which words it with hookOutcomeText
 * and merges it with a report like it. takeReports hands those reports over and starts afresh.
 * lock_ guards the queue, flags, counts and reports, while changed_ wakes both the worker and
 * waitIdle.
 */
#include "WatchHooks.h"

#include <algorithm>
#include <cstdio>

#include "TextHelpers.h"

namespace vcli {

namespace {

// Whole seconds print as an integer, so 5000 ms gives "5 s"; for the rest %g leaves out trailing
// zeros, so 1500 ms gives "1.5 s".
std::string secondsText(std::chrono::milliseconds ms) {
    char text[32];
    if (ms.count() % 1000 == 0) {
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(ms.count() / 1000));
    } else {
        std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms.count()) / 1000.0);
    }
    return text;
}

// The first line of a hook's output, as it may be shown, cut to a sensible length.
std::string firstLine(const std::string& output) {
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    constexpr size_t kShown = 200;
    if (line.size() > kShown) line = line.substr(0, kShown) + "...";
    return printableText(line);
}

}  // namespace

std::string hookOutcomeText(const HookOutcome& outcome, std::chrono::milliseconds timeout) {
    std::string text;
    switch (outcome.ended) {
        case HookOutcome::Ended::Exited:
            // Status 0 leaves text empty, which noteRun takes as nothing to report unless output
            // was dropped.
            if (outcome.exitStatus != 0) text = "exit status " + std::to_string(outcome.exitStatus);
            break;
        case HookOutcome::Ended::Signalled:
            text = "ended by signal " + std::to_string(outcome.signal);
            break;
        case HookOutcome::Ended::TimedOut:
            text = "killed after " + secondsText(timeout) + " (--exec-timeout)";
            break;
        case HookOutcome::Ended::NotStarted:
            return "could not be started: " + outcome.error;
    }
    if (outcome.droppedOutput > 0) {
        // An empty text here means a clean exit, which is spelled out so that the sentence has a
        // beginning. The total adds the bytes kept to the bytes dropped.
        text += std::string(text.empty() ? "exit status 0" : "") + "; it wrote " +
                std::to_string(outcome.output.size() + outcome.droppedOutput) +
                " bytes, of which the first " + std::to_string(HookOutcome::kKeptOutput) +
                " were read";
    }
    if (outcome.failed()) {
        const std::string line = firstLine(outcome.output);
        if (!line.empty()) text += "; its output began: " + line;
    }
    return text;
}

// The worker starts last because worker_ is declared last, so the lock, queue and flags it uses
// already exist. A capacity of 0 becomes 1; otherwise push would pop from an empty queue.
HookQueue::HookQueue(std::vector<std::vector<std::string>> hooks, std::chrono::milliseconds timeout,
                     HookRunner runner, size_t capacity)
    : hooks_(std::move(hooks)),
      timeout_(timeout),
      runner_(std::move(runner)),
      capacity_(std::max<size_t>(1, capacity)),
      worker_([this] { work(); }) {}

HookQueue::~HookQueue() {
    {
        std::lock_guard<std::mutex> held(lock_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    // The worker looks at stopping_ only between events, so this waits for all remaining hooks of
    // the event under way.
    worker_.join();
}

void HookQueue::push(HookEvent event) {
    {
        std::lock_guard<std::mutex> held(lock_);
        if (queue_.size() >= capacity_) {
            queue_.pop_front();
            ++dropped_;
        }
        queue_.push_back(std::move(event));
    }
    // Worker and waitIdle share changed_, so notify_one could wake the wrong one and leave the
    // event lying.
    changed_.notify_all();
}

std::vector<HookReport> HookQueue::takeReports() {
    std::lock_guard<std::mutex> held(lock_);
    std::vector<HookReport> out;
    for (auto& r : reports_) {
        std::string text = std::move(r.text);
        if (r.more > 0) {
            text += " (and " + std::to_string(r.more) + " more " +
                    (r.more == 1 ? "event" : "events") + " like it)";
        }
        out.push_back({false, std::move(text)});
    }
    reports_.clear();
    if (dropped_ > 0) {
        out.push_back({true, "the hooks fell behind: the oldest " + std::to_string(dropped_) +
                                 (dropped_ == 1 ? " event was" : " events were") +
                                 " dropped (the queue holds " + std::to_string(capacity_) + ")"});
        dropped_ = 0;
    }
    return out;
}

bool HookQueue::waitIdle(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> held(lock_);
    // An empty queue is not enough: the worker takes an event out before it runs the hooks.
    return changed_.wait_for(held, wait, [this] { return queue_.empty() && !running_; });
}

size_t HookQueue::dropQueued() {
    std::lock_guard<std::mutex> held(lock_);
    // These events are not added to dropped_, so takeReports says nothing of them.
    const size_t count = queue_.size();
    queue_.clear();
    return count;
}

void HookQueue::work() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        changed_.wait(held, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        HookEvent event = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        // Hooks run unlocked so that push never waits for a program, and because noteRun takes
        // lock_ itself.
        held.unlock();
        for (const auto& hook : hooks_) {
            HookRun run;
            run.argv = hook;
            run.environment = event.environment;
            run.input = event.json;
            run.timeout = timeout_;
            const HookOutcome outcome = runner_(run);
            noteRun(hook, event, outcome);
        }
        held.lock();
        running_ = false;
        changed_.notify_all();
    }
}

void HookQueue::noteRun(const std::vector<std::string>& hook, const HookEvent& event,
                        const HookOutcome& outcome) {
    const std::string said = hookOutcomeText(outcome, timeout_);
    if (said.empty()) return;
    const std::string program = hook.empty() ? std::string() : hook.front();
    // Alike: the same hook, the same outcome, whatever its output said.
    const std::string key = program + '\n' + said.substr(0, said.find("; its output began"));
    std::lock_guard<std::mutex> held(lock_);
    for (auto& r : reports_) {
        if (r.key == key) {
            ++r.more;
            return;
        }
    }
    reports_.push_back(
        {key, "the hook " + printableText(program) + " for " + event.what + ": " + said, 0});
}

}  // namespace vcli
