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
