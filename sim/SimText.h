// The simulator's text conversions: numbers, lists, hexadecimal bytes, MACs, addresses
// with a prefix and device names, as flags, device texts and JSON give them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A decimal number, or a hexadecimal one after "0x", from min to max.
bool parseNumber(std::string_view text, long long min, long long max, long long& out);

// The parts of text between the separators (one part when there is none).
std::vector<std::string_view> splitOn(std::string_view text, char sep);

// Without leading and trailing blanks and tabs.
std::string_view trim(std::string_view text);

bool parseMac(std::string_view text, std::array<uint8_t, 6>& out);  // 00-11-22-33-44-55 or :
// "A.B.C.D/PREFIX", or "A.B.C.D" for a /24.
bool parseAddressWithPrefix(std::string_view text, std::array<uint8_t, 4>& address, int& prefix);
bool parseHex(std::string_view text, std::vector<uint8_t>& out);  // "00 1a-2B:3c" etc.
std::string hexText(const uint8_t* data, size_t n);               // lower case, no blanks
std::array<uint8_t, 16> nameBytes(std::string_view text);         // zero padded, cut at 16

}  // namespace sim
