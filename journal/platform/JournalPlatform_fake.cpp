// The scripted console, restart and clock of the test build.
#include "JournalPlatformFake.h"

namespace journalfake {

namespace {
// Built on first use, so static initialisers elsewhere can already call in. References stay valid
// after reset, which assigns into the same object.
Script& scriptRecord() {
    static Script s;
    return s;
}
Log& logRecord() {
    static Log l;
    return l;
}
}  // namespace

Script& script() { return scriptRecord(); }
Log& log() { return logRecord(); }

// A fresh Script takes its clock from initialClock again, so a time set by one test does not carry
// over into the next.
void reset() {
    scriptRecord() = Script{};
    logRecord() = Log{};
}

journalplat::LocalTime initialClock() { return localTime(2024, 3, 5, 14, 7, 9, 42); }

journalplat::LocalTime localTime(int year, int month, int day, int hour, int minute, int second,
                                 int milliseconds) {
    journalplat::LocalTime t;
    t.time.tm_year = year - 1900;
    t.time.tm_mon = month - 1;
    t.time.tm_mday = day;
    t.time.tm_hour = hour;
    t.time.tm_min = minute;
    t.time.tm_sec = second;
    // -1 lets mktime work out daylight saving itself; the returned time keeps the -1.
    t.time.tm_isdst = -1;
    // Normalising a copy keeps the caller's parts exactly as given, even for an hour that a clock
    // change skips. For 5 March 2024 it yields weekday 2 (Tuesday) and day of the year 64.
    std::tm normalised = t.time;
    std::mktime(&normalised);  // fills in the weekday and day of the year
    t.time.tm_wday = normalised.tm_wday;
    t.time.tm_yday = normalised.tm_yday;
    t.milliseconds = milliseconds;
    return t;
}

}  // namespace journalfake

namespace journalplat {

// Failed attempts are counted too, but the title is recorded only on success.
bool consoleOpen(const std::string& title, int& error) {
    auto& log = journalfake::log();
    ++log.consoleOpens;
    error = journalfake::script().consoleOpenError;
    if (error != 0) return false;
    log.consoleTitle = title;
    return true;
}

void consoleWrite(const std::string& text) { journalfake::log().consoleText += text; }

bool restartPrivilege() {
    ++journalfake::log().privilegeChecks;
    return journalfake::script().restartPrivilege;
}

bool requestRestart() {
    ++journalfake::log().restartRequests;
    return journalfake::script().restartAccepted;
}

LocalTime localNow() { return journalfake::script().now; }

}  // namespace journalplat
