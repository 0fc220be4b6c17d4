/*
 * Converts between dotted-quad text and address bytes. Parsing splits the text completely before
 * it converts a number, so text with the wrong number of parts leaves out untouched.
 */
#include "Ipv4Address.h"

#include <cstdio>

#include "TextHelpers.h"

bool parseDottedQuad(std::string_view text, uint8_t out[4]) {
    std::string_view parts[4];
    size_t count = 0;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        // In "1.2.3.4.5" the fifth pass stops here, before it could write past parts[3].
        if (count == 4) return false;
        parts[count++] = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        int32_t value = strToIntDef(parts[i], -1);
        if (value < 0 || value > 255) return false;
        out[i] = static_cast<uint8_t>(value);
    }
    return true;
}

std::optional<Ipv4Address> Ipv4Address::fromText(std::string_view text) {
    uint8_t bytes[4];
    if (!parseDottedQuad(text, bytes)) return std::nullopt;
    return fromBytes(bytes);
}

std::string Ipv4Address::text() const {
    char out[16];
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", octet(0), octet(1), octet(2), octet(3));
    return out;
}
