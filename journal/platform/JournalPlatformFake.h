// The scripted journal platform for unit tests: console, restart, clock and the
// journal's files as a test wants them, and a record of what was asked. Linked in
// place of the Linux source, so nothing here can restart the machine. The lock is
// the real one; the files are real files, written through the standard library, on
// a disk that the script can fill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "JournalPlatform.h"

namespace journalfake {

// 5 March 2024 14:07:09.042, the clock of a fresh script.
journalplat::LocalTime initialClock();

struct Script {
    int consoleOpenError = 0;  // non-zero: opening the console fails with this code
    bool restartPrivilege = true;
    bool restartAccepted = true;
    journalplat::LocalTime now = initialClock();
    // The bytes that the journal's files may still take, all together; none: no bound.
    // A write beyond it stores what fits (a short write, as a full disk gives), and
    // one with no room stores nothing and fails with ENOSPC.
    std::optional<uint64_t> fileRoom;
    int cutError = 0;     // non-zero: cutting a file back fails with this error
    int renameError = 0;  // non-zero: renaming a file fails with this error
};

struct Log {
    int consoleOpens = 0;
    std::string consoleTitle;
    std::string consoleText;  // everything written to the console, in order
    int privilegeChecks = 0;
    int restartRequests = 0;
    int fileAppends = 0;  // write calls on journal files
    int fileCuts = 0;
    int fileRenames = 0;
};

Script& script();
Log& log();
// Back to the initial script and an empty log.
void reset();

// A local time from its parts (month 1..12).
journalplat::LocalTime localTime(int year, int month, int day, int hour, int minute, int second,
                                 int milliseconds);

}  // namespace journalfake
