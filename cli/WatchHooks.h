// The watch's hooks: for every event, each hook's program is run once, one run at a
// time, in event order, on a thread of its own, so that no hook delays a scan, the
// watchdog or the metrics. A run that outlasts the time-out is killed. A queue that is
// full drops its oldest event. What went wrong is kept as reports, which the scanning
// loop takes and says.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HookProcess.h"

namespace vcli {

// One event as the hooks get it.
struct HookEvent {
    std::vector<std::pair<std::string, std::string>> environment;  // VELMORA_EVENT, ...
    std::string json;  // its JSON line, with the line end: the hook's standard input
    std::string what;  // how a report names it: "vanished 00-11-22-33-44-55"
};

using HookRunner = std::function<HookOutcome(const HookRun&)>;

// A report of the hooks: a run that went wrong, or events dropped from a full queue.
struct HookReport {
    bool dropped = false;
    std::string text;
};

// What a run's outcome says, when it is something to say: "exit status 3", "killed
// after 5 s (--exec-timeout)", "could not be started: No such file or directory", with
// the first line of its output when it failed, or how much it wrote beyond what is
// read. Empty for a run that went well.
std::string hookOutcomeText(const HookOutcome& outcome, std::chrono::milliseconds timeout);

class HookQueue {
  public:
    static constexpr size_t kCapacity = 1000;

    // hooks: each one's program and arguments. Its thread starts here (and takes the
    // signal mask of the thread that makes it).
    HookQueue(std::vector<std::vector<std::string>> hooks, std::chrono::milliseconds timeout,
              HookRunner runner = runHookProcess, size_t capacity = kCapacity);
    // Drops what is still queued and waits for the run under way.
    ~HookQueue();
    HookQueue(const HookQueue&) = delete;
    HookQueue& operator=(const HookQueue&) = delete;

    // Queues an event; a full queue first drops its oldest.
    void push(HookEvent event);
    // The reports made since the last call, in order: each problem of a run said once
    // per hook and outcome ("… and 4 more events like it"), and the events dropped.
    std::vector<HookReport> takeReports();
    // Waits until every queued event has been given to the hooks, or for wait at most;
    // true when nothing is queued or running.
    bool waitIdle(std::chrono::milliseconds wait);
    // Drops the events not yet given to the hooks; how many.
    size_t dropQueued();

  private:
    struct Report {
        std::string key;  // the hook and what its run said
        std::string text;
        size_t more = 0;
    };

    void work();
    void noteRun(const std::vector<std::string>& hook, const HookEvent& event,
                 const HookOutcome& outcome);

    const std::vector<std::vector<std::string>> hooks_;
    const std::chrono::milliseconds timeout_;
    const HookRunner runner_;
    const size_t capacity_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<HookEvent> queue_;
    bool running_ = false;
    bool stopping_ = false;
    size_t dropped_ = 0;
    std::vector<Report> reports_;
    std::thread worker_;
};

}  // namespace vcli
