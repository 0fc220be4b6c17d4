#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX's sigprocmask, sigtimedwait
#include <time.h>    // NOLINT(modernize-deprecated-headers): POSIX's timespec for sigtimedwait

#include <cerrno>

#include "StopSignals.h"

namespace vcli {

namespace {

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

sigset_t& savedMask() {
    static sigset_t mask;
    return mask;
}

}  // namespace

// The signals are held pending while the work runs and taken at each pause.
StopSignals::StopSignals() {
    const sigset_t set = stopSet();
    sigprocmask(SIG_BLOCK, &set, &savedMask());
}

StopSignals::~StopSignals() {
    // A request taken here would otherwise end the program after the work is done.
    const sigset_t set = stopSet();
    const timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) > 0) {
    }
    sigprocmask(SIG_SETMASK, &savedMask(), nullptr);
}

int StopSignals::requests() {
    const sigset_t set = stopSet();
    const timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) > 0) ++requests_;
    if (requests_ > 0) asked_ = true;
    return requests_;
}

bool StopSignals::pause(int64_t ms) {
    if (asked_) return true;
    const sigset_t set = stopSet();
    if (ms < 0) ms = 0;
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const int signal = sigtimedwait(&set, nullptr, &left);
        if (signal > 0) {
            ++requests_;
            asked_ = true;
            return true;
        }
        if (errno != EINTR) return false;  // EAGAIN: the time is up
        // Another signal woke the wait: wait what is left.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t spent =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= ms) return false;
        const int64_t rest = ms - spent;
        left = {static_cast<time_t>(rest / 1000), static_cast<long>(rest % 1000) * 1000000L};
    }
}

}  // namespace vcli
