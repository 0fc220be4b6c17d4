#include "TextHelpers.h"

int32_t strToIntDef(std::string_view text, int32_t defaultValue) {
    if (text.empty()) return defaultValue;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return defaultValue;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return defaultValue;
    }
    return static_cast<int32_t>(value);
}

std::string macText(const uint8_t mac[6]) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(17, '-');
    for (int i = 0; i < 6; ++i) {
        text[i * 3] = digits[mac[i] >> 4];
        text[i * 3 + 1] = digits[mac[i] & 0x0F];
    }
    return text;
}
