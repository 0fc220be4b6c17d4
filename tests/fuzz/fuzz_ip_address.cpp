// Feeds arbitrary texts to the dotted-quad check and compares it with a
// straightforward reading of the same rule.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ScanTarvikModule.h"

namespace {

// Each input becomes one text, read both by the check under test and by a plain reference parser.
// A differing verdict, or differing bytes for a text both accept, traps so that the fuzzer reports
// the input.
bool referenceCheck(std::string_view text, uint8_t out[4]) {
    int part = 0;
    long value = 0;
    size_t digits = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            // Testing part before the store keeps a fifth part from writing past out[3].
            if (digits == 0 || value > 255 || part > 3) return false;
            out[part++] = static_cast<uint8_t>(value);
            value = 0;
            digits = 0;
        } else if (text[i] >= '0' && text[i] <= '9') {
            // The value stops growing once it passes 255, at 2559 at most, so a long run of digits
            // cannot overflow it.
            if (value <= 255) value = value * 10 + (text[i] - '0');
            ++digits;
        } else {
            return false;
        }
    }
    return part == 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    uint8_t got[4] = {};
    uint8_t want[4] = {};
    bool ok = TRKCScanTarvikDevice::testIPAddress(text, got);
    bool expected = referenceCheck(text, want);
    if (ok != expected) __builtin_trap();
    if (ok && std::string_view(reinterpret_cast<char*>(got), 4) !=
                  std::string_view(reinterpret_cast<char*>(want), 4)) {
        __builtin_trap();
    }
    return 0;
}
