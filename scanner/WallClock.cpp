/*
 * Gives the current time as a UTC instant with its local offset, and turns such times into text
 * and ISO text back into instants. Formatting adds the offset and splits the sum into calendar
 * fields; parsing builds the fields' milliseconds and subtracts the offset. Both directions use
 * the integer day arithmetic here, while the system's time zone is consulted only to find an
 * offset. The replaceable clock is the one piece of shared state, and its mutex guards both
 * setting and calling it.
 */
#include "WallClock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "TextHelpers.h"

namespace {

// Built on first use, as the clock is, so both work even when called while other sources' globals
// are still being initialised.
std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}

std::function<WallTime()>& clockFunction() {
    static std::function<WallTime()> clock;
    return clock;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (month 1..12).
int64_t daysFromCivil(int64_t year, int month, int day) {
    // Years are counted from March here, so a leap day comes last: January and February belong to
    // the year before.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days. The adjustment makes the division round down for
    // negative years.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // The day of the March-based year: the term with 153 gives 0 for March, 31 for April, 61 for
    // May, and so on.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01: era 4, year 369 and day 306
    // give 584388 + 135080, so the result is 0.
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    int64_t year;
    int month;
    int day;
};

// The inverse of daysFromCivil, with the same eras and March-based years; the two must stay in
// step.
CivilDate civilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives 0 to 399 even on the
    // era's last day, 146096.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the calendar year that daysFromCivil took them from.
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Rounds down where C++ division rounds toward zero: -1 ms divided by a day gives -1, so it falls
// on 1969-12-31 and not on 1970-01-01. b must not be 0.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// The system's offset from UTC at a time, in minutes: the local calendar fields read as
// if they were UTC, less the time itself.
int systemOffsetMinutes(int64_t seconds) {
    const std::tm local = localCalendarTime(seconds);
    // tm_year counts from 1900 and tm_mon from 0. Local 13:00 at 12:00 UTC leaves 3600 seconds, an
    // offset of 60 minutes.
    const int64_t asUtc =
        daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400 +
        int64_t{local.tm_hour} * 3600 + int64_t{local.tm_min} * 60 + local.tm_sec;
    return static_cast<int>(floorDiv(asUtc - seconds, 60));
}

struct LocalFields {
    CivilDate date;
    int hour, minute, second, millisecond;
};

LocalFields localFields(const WallTime& time) {
    const int64_t local = time.epochMs + int64_t{time.offsetMinutes} * 60000;
    const int64_t days = floorDiv(local, 86400000);
    // Lies in 0 to 86399999 even before 1970, because days was rounded down; the fields below are
    // therefore never negative.
    const int64_t inDay = local - days * 86400000;
    return {civilFromDays(days), static_cast<int>(inDay / 3600000),
            static_cast<int>(inDay / 60000 % 60), static_cast<int>(inDay / 1000 % 60),
            static_cast<int>(inDay % 1000)};
}

std::string offsetText(int offsetMinutes) {
    // The sign is written apart from the magnitude, so -30 gives "-00:30" and -150 gives "-02:30".
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                  magnitude / 60 % 100, magnitude % 60);
    return text;
}

// Reads exactly count decimal digits at text[at...]; advances at.
bool digits(std::string_view text, size_t& at, size_t count, int& value) {
    // On failure at stays where it was, but value may already be changed.
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

}  // namespace

WallTime wallNow() {
    {
        const std::lock_guard<std::mutex> lock(clockMutex());
        // The replacement runs while the lock is held, so it must not call wallNow or setWallClock
        // itself: the mutex is not recursive.
        if (clockFunction()) return clockFunction()();
    }
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return {ms, systemOffsetMinutes(floorDiv(ms, 1000))};
}

void setWallClock(std::function<WallTime()> clock) {
    const std::lock_guard<std::mutex> lock(clockMutex());
    clockFunction() = std::move(clock);
}

std::string isoTimeText(const WallTime& time) {
    const LocalFields f = localFields(time);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d",
                  static_cast<long long>(f.date.year), f.date.month, f.date.day, f.hour, f.minute,
                  f.second, f.millisecond);
    return text + offsetText(time.offsetMinutes);
}

std::string readableTimeText(const WallTime& time) {
    const LocalFields f = localFields(time);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d",
                  static_cast<long long>(f.date.year), f.date.month, f.date.day, f.hour, f.minute,
                  f.second);
    return std::string(text) + " UTC" + offsetText(time.offsetMinutes);
}

std::optional<int64_t> instantOfIsoText(std::string_view text) {
    size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    // The order within each condition matters: the length is tested before text[at++] reads a
    // separator and steps past it.
    if (!digits(text, at, 4, year) || at >= text.size() || text[at++] != '-' ||
        !digits(text, at, 2, month) || at >= text.size() || text[at++] != '-' ||
        !digits(text, at, 2, day))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    if (at < text.size()) {
        // An offset straight after the date is refused here; a date alone keeps the zero time
        // fields and means local midnight.
        if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
        ++at;
        if (!digits(text, at, 2, hour) || at >= text.size() || text[at++] != ':' ||
            !digits(text, at, 2, minute))
            return std::nullopt;
        if (at < text.size() && text[at] == ':') {
            ++at;
            if (!digits(text, at, 2, second)) return std::nullopt;
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                ++at;
                // Milliseconds from the first three digits; further digits are finer.
                size_t taken = 0;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    if (taken < 3) millisecond = millisecond * 10 + (text[at] - '0');
                    ++taken;
                    ++at;
                }
                if (taken == 0) return std::nullopt;
                // Pads a short fraction: ".5" is read as 5 and becomes 500 ms, while ".1239" stays
                // at 123.
                for (; taken < 3; ++taken) millisecond *= 10;
            }
        }
        // Second 60 is let through for a leap second and counts as the first second of the next
        // minute.
        if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    }
    const int64_t fieldsSeconds = daysFromCivil(year, month, day) * 86400 + int64_t{hour} * 3600 +
                                  int64_t{minute} * 60 + second;
    const int64_t fieldsMs = fieldsSeconds * 1000 + millisecond;
    if (at == text.size()) {
        // Local time: the system's offset at about that time, then once more at the
        // instant that gives (a change of the offset in between is found that way).
        const int64_t guess = fieldsMs / 1000;
        int offset = systemOffsetMinutes(guess);
        // For 13:20 at UTC+01:00 the guess is 13:20 UTC; its offset of 60 moves the second look-up
        // to 12:20 UTC, the instant meant.
        offset = systemOffsetMinutes(guess - int64_t{offset} * 60);
        return fieldsMs - int64_t{offset} * 60000;
    }
    if (text[at] == 'Z' && at + 1 == text.size()) return fieldsMs;
    if (text[at] != '+' && text[at] != '-') return std::nullopt;
    // A local time ahead of UTC is an earlier instant, so the offset is subtracted below:
    // 08:00-05:00 becomes 13:00 UTC.
    const int sign = text[at++] == '-' ? -1 : 1;
    int offsetHours = 0, offsetMinutes = 0;
    if (!digits(text, at, 2, offsetHours)) return std::nullopt;
    if (at < text.size() && text[at] == ':') ++at;
    // The minutes are required and must end the text, so "+01" alone or anything after the offset
    // is refused.
    if (!digits(text, at, 2, offsetMinutes) || at != text.size()) return std::nullopt;
    if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    return fieldsMs - sign * (int64_t{offsetHours} * 60 + offsetMinutes) * 60000;
}
