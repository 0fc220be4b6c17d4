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

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            out.push_back('?');
        } else if (b == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.push_back('?');
            ++i;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}
