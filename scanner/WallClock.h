// The wall clock of what outlasts a run (the change log, the handover report): the
// time in milliseconds with the local offset from UTC, as one value that a test can
// fix, and its texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct WallTime {
    int64_t epochMs = 0;    // milliseconds since 1970-01-01 00:00 UTC
    int offsetMinutes = 0;  // the local time's offset from UTC at that time
};

// The time now, by the system's clock and time zone (or the clock a test set).
WallTime wallNow();
// Replaces the clock; an empty function gives back the system's.
void setWallClock(std::function<WallTime()> clock);

// ISO 8601 in local time with milliseconds and the offset: "2026-12-16T13:20:05.123+01:00".
std::string isoTimeText(const WallTime& time);
// For people: "2026-12-16 13:20:05 UTC+01:00".
std::string readableTimeText(const WallTime& time);

// The instant of an ISO 8601 text (milliseconds since the epoch): a date
// ("2026-12-16"), or a date and a time ("2026-12-16T13:20", "2026-12-16 13:20:05.123"),
// with an offset ("+01:00", "-0500", "Z") or without one (then local time, by the
// system's time zone). Nothing for any other text.
std::optional<int64_t> instantOfIsoText(std::string_view text);
