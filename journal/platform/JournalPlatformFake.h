// The scripted journal platform for unit tests: console, restart and clock as a
// test wants them, and a record of what was asked. Linked in place of the Linux
// source, so nothing here can restart the machine. The lock is the real one.
#pragma once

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
};

struct Log {
    int consoleOpens = 0;
    std::string consoleTitle;
    std::string consoleText;  // everything written to the console, in order
    int privilegeChecks = 0;
    int restartRequests = 0;
};

Script& script();
Log& log();
// Back to the initial script and an empty log.
void reset();

// A local time from its parts (month 1..12).
journalplat::LocalTime localTime(int year, int month, int day, int hour, int minute, int second,
                                 int milliseconds);

}  // namespace journalfake
