// Small text conversions shared by the scanner, the front ends and the simulator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text to number with a default: decimal digits only; anything
// else (empty text, letters, blanks, overflow) gives the default.
int32_t strToIntDef(std::string_view text, int32_t defaultValue);

// Two upper-case hexadecimal digits per byte, joined by "-".
std::string macText(const uint8_t mac[6]);

// A text from the network as it may be shown anywhere: each C0 control, DEL and C1
// control (U+0080..U+009F, C2 80..C2 9F in UTF-8) becomes one "?", so that no text
// can steer a terminal or shift the columns of a table, a CSV file or copied lines.
std::string printableText(std::string_view text);
