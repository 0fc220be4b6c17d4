// Small text conversions shared by the scanner, the front ends and the simulator.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Text to number with a default: decimal digits only; anything
// else (empty text, letters, blanks, overflow) gives the default.
int32_t strToIntDef(std::string_view text, int32_t defaultValue);

// Two upper-case hexadecimal digits per byte, joined by "-".
std::string macText(const uint8_t mac[6]);

// A MAC address as people write it, in the record's form (upper case, pairs joined by
// "-": 00-50-C2-8E-16-3B): 12 hexadecimal digits (0050C28E163B), six pairs joined
// throughout by "-" or throughout by ":", or three groups of four joined by "."
// (0050.c28e.163b); any case; blanks before and after are ignored. Nothing for any
// other text. Every MAC that a user types goes through here.
std::optional<std::string> macFromText(std::string_view text);

// The forms macFromText takes, for the message that refuses another.
extern const char* const kMacForms;

// A text from the network as it may be shown anywhere: each C0 control, DEL and C1
// control (U+0080..U+009F, C2 80..C2 9F in UTF-8) becomes one "?", so that no text
// can steer a terminal or shift the columns of a table, a CSV file or copied lines.
std::string printableText(std::string_view text);

// The length of the well-formed UTF-8 sequence at text[at] (1 to 4 bytes) and its code
// point; 0 when the bytes there are none (a stray, overlong or cut sequence, a
// surrogate, beyond U+10FFFF).
size_t utf8SequenceAt(std::string_view text, size_t at, uint32_t& codePoint);

// The local calendar time of a time in seconds since the epoch (the system's time zone).
std::tm localCalendarTime(int64_t seconds);
// The calendar time in UTC of a time in seconds since the epoch.
std::tm utcCalendarTime(int64_t seconds);
