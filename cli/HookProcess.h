// One run of a hook: a program started directly, never through a shell, with its
// arguments as given, some variables added to its environment, a text on its
// standard input, and a time after which it is killed (with what it started).
// One source per platform (HookProcess_posix.cpp, HookProcess_win32.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vcli {

struct HookRun {
    std::vector<std::string>
        argv;  // the program (a path, or a name looked up on PATH), its arguments
    std::vector<std::pair<std::string, std::string>> environment;  // added, or replacing
    std::string input;  // its standard input, whole; then end of file
    std::chrono::milliseconds timeout{5000};
};

struct HookOutcome {
    enum class Ended {
        Exited,     // by itself: exitStatus
        Signalled,  // by a signal it did not expect: signal
        TimedOut,   // killed at its time-out
        NotStarted  // could not be started: error
    };
    Ended ended = Ended::Exited;
    int exitStatus = 0;
    int signal = 0;
    std::string error;
    // What it wrote (standard output and standard error together), up to kKeptOutput
    // bytes, and how many more bytes there were.
    std::string output;
    size_t droppedOutput = 0;
    static constexpr size_t kKeptOutput = 65536;

    bool failed() const { return ended != Ended::Exited || exitStatus != 0; }
};

// Runs the hook to its end or its time-out. Never throws.
HookOutcome runHookProcess(const HookRun& run);

// Whether program can be started: a path must name an executable file; a bare name
// must be found so on PATH. On failure, error says why.
bool findHookProgram(const std::string& program, std::string& error);

}  // namespace vcli
