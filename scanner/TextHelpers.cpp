/*
 * Converts and checks short texts: decimal numbers, MAC addresses, control characters, UTF-8
 * sequences and calendar times. A MAC in any accepted spelling is parsed into six bytes and
 * written back through macText, so equal addresses give equal texts. The functions share no
 * changing state. Refused input shows in the result: the caller's default, an empty optional or a
 * length of 0.
 */
#include "TextHelpers.h"

int32_t strToIntDef(std::string_view text, int32_t defaultValue) {
    if (text.empty()) return defaultValue;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return defaultValue;
        value = value * 10 + (c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is:
        // 2147483647 passes, 2147483648 gives the default.
        if (value > INT32_MAX) return defaultValue;
    }
    return static_cast<int32_t>(value);
}

std::string macText(const uint8_t mac[6]) {
    static const char digits[] = "0123456789ABCDEF";
    // Starts as 17 dashes; byte i fills positions 3i and 3i+1, which leaves the dashes at 2, 5, 8,
    // 11 and 14.
    std::string text(17, '-');
    for (size_t i = 0; i < 6; ++i) {
        text[i * 3] = digits[mac[i] >> 4];
        text[i * 3 + 1] = digits[mac[i] & 0x0F];
    }
    return text;
}

const char* const kMacForms =
    "12 hexadecimal digits (0050C28E163B), six pairs joined by - or : (00-50-C2-8E-16-3B), "
    "or three groups of four joined by . (0050.c28e.163b)";

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::string> macFromText(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // Where the separators stand in each form, and which they are.
    std::string_view separators;
    size_t groupLength = 0;
    // The trimmed length alone picks the form, so this switch and kMacForms must change together.
    switch (text.size()) {
        case 12:
            break;
        case 14:
            separators = ".";
            groupLength = 4;
            break;
        case 17:
            separators = "-:";
            groupLength = 2;
            break;
        default:
            return std::nullopt;
    }
    // The first separator found is required at the other separator places too, so a mix of "-" and
    // ":" is refused.
    const char separator = groupLength > 0 ? text[groupLength] : '\0';
    if (groupLength > 0 && separators.find(separator) == std::string_view::npos)
        return std::nullopt;
    uint8_t mac[6] = {};
    int digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Groups of two put separators where i % 3 is 2, groups of four where i % 5 is 4. Either
        // way 12 digits remain, which keeps digits / 2 within the six bytes.
        if (groupLength > 0 && i % (groupLength + 1) == groupLength) {
            if (text[i] != separator) return std::nullopt;
            continue;
        }
        const int v = hexDigit(text[i]);
        if (v < 0) return std::nullopt;
        // The first digit of a pair moves up when the second arrives: "5" then "0" gives 0x05,
        // then 0x50.
        mac[digits / 2] = static_cast<uint8_t>((mac[digits / 2] << 4) | v);
        ++digits;
    }
    return macText(mac);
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
            // Skips the second byte of the control, so the pair becomes one mark.
            ++i;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

// at must lie inside text. After a return of 0, codePoint may be unset or hold a partial value.
size_t utf8SequenceAt(std::string_view text, size_t at, uint32_t& codePoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length = 0;
    uint32_t least = 0;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = codePoint << 6 | (byte(at + i) & 0x3Fu);
    }
    // Overlong forms, surrogates and what lies beyond U+10FFFF are no characters.
    if (codePoint < least || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;
    return length;
}

namespace {

std::tm calendarTime(int64_t seconds, bool local) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
#ifdef _WIN32
    // The Windows call takes the result first, the POSIX call takes it last.
    if (local) {
        localtime_s(&tm, &t);
    } else {
        gmtime_s(&tm, &t);
    }
#else
    if (local) {
        localtime_r(&t, &tm);
    } else {
        gmtime_r(&t, &tm);
    }
#endif
    return tm;
}

}  // namespace

std::tm localCalendarTime(int64_t seconds) { return calendarTime(seconds, true); }

std::tm utcCalendarTime(int64_t seconds) { return calendarTime(seconds, false); }
