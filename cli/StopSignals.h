// The user's request to stop a command that runs until told: SIGINT and SIGTERM (on
// Windows, Ctrl+C, Ctrl+Break and closing the console). While an object lives, the
// request does not interrupt the work under way; it is seen at the next pause.
#pragma once

#include <cstdint>

namespace vcli {

class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits up to ms milliseconds (none: only looks); true as soon as a stop was asked,
    // also before the call.
    bool pause(int64_t ms);
    // Looks without waiting: how many stops have been asked while the object lives (a
    // second request while the first is still untaken counts once). Closing the console
    // on Windows counts as two: the work ends at once.
    int requests();

  private:
    bool asked_ = false;
    int requests_ = 0;
};

}  // namespace vcli
