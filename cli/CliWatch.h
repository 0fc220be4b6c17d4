// velmora-cli watch and scan --compare: the site watch of the core, scan by scan, its
// events written as text lines (the local time first) or JSON Lines.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "ExitCodes.h"
#include "ScanTarvikModule.h"
#include "SiteWatch.h"
#include "WatchHooks.h"
#include "WatchSettings.h"

namespace vcli {

// The clock and the pause of a watch. Empty: the system's clock, and a pause that
// SIGINT or SIGTERM (Ctrl+C on Windows) ends.
struct WatchTiming {
    // The wall-clock time, seconds since 1970.
    std::function<int64_t()> now;
    // Waits ms milliseconds; true when a stop was asked meanwhile or before.
    std::function<bool(int64_t ms)> pause;
};

struct WatchOptions {
    double intervalSeconds = 5;
    int misses = 3;
    int64_t cycles = 0;  // 0: until stopped
    std::string baseline;
    bool json = false;
    // The node exporter's textfile, rewritten whole after every scan; empty: none.
    std::string metricsFile;
    // The hooks: each one's program and arguments, run for every event.
    std::vector<std::vector<std::string>> hooks;
    double execTimeoutSeconds = 5;
    // Each event into the system journal as well (also when a service manager started
    // the watch as a service).
    bool journald = false;
};

// The settings file's options where the command line does not give them (given: whether
// it gives the option of that name, "--interval"), wait among them; its hooks go before
// the command line's.
void takeWatchSettings(const WatchSettings& settings, const std::function<bool(const char*)>& given,
                       WatchOptions& watch, int32_t& wait);

// The local time of a stamp: "2026-12-16 14:03:05" for the text lines,
// "2026-12-16T14:03:05+01:00" for JSON.
std::string localTimeText(int64_t seconds);
std::string localTimeIso(int64_t seconds);

// One event as a line: "<local time> <event text>" or one JSON object
// {"time", "event", "mac", "device", "changes"} (vanished and returned add
// "lastSeen", conflict and resolved "conflict": {"ip": [...], "macs": [...]}).
std::string watchEventLine(const WatchEvent& event, int64_t time, bool json);

// Every scan of the watch, its events on out as they come; problems on err, each said
// once until it changes. With the options, each event also goes to the system journal
// and to the hooks (run by runHook; empty: as processes), and the metrics file is
// rewritten after each scan. Under a service manager it says when it is ready, its
// status and that it lives (the watchdog), from this loop. Returns the exit code:
// EXIT_OUTPUT_FAILED, at once, when out could not be written.
int runWatch(TRKCScanTarvikDevice& scanner, const WatchOptions& options, const WatchTiming& timing,
             std::ostream& out, std::ostream& err, const HookRunner& runHook = {});

// One scan compared with the saved scan in baselinePath: its events on out; exit 0
// when nothing differs, EXIT_DIFFERENT when something does.
int runCompare(TRKCScanTarvikDevice& scanner, const std::string& baselinePath, bool json,
               const WatchTiming& timing, std::ostream& out, std::ostream& err);

// For the plain scan: a line on err for each conflict the scan heard (two MACs from
// one address, one MAC from two addresses).
void noteConflicts(const ScanResult& found, std::ostream& err);

}  // namespace vcli
