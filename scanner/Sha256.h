// SHA-256 (FIPS 180-4) of a text, for naming a file by its content: a plan in the
// change log and in the handover report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The 32 bytes of the digest.
std::array<uint8_t, 32> sha256(std::string_view data);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);
