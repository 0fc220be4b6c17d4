/*
 * Turns text into numbers, bytes and addresses, and bytes back into hexadecimal text. The parsers
 * return false on text that does not fit, and an out parameter may already be changed by then, so
 * read it only after true. They build on each other: a MAC goes through the hex reader, a prefix
 * through the number reader. Split and trimmed pieces are views, so the caller's text must outlive
 * them.
 */
#include "SimText.h"

#include <algorithm>
#include <charconv>

#include "Ipv4Address.h"

namespace sim {

bool parseNumber(std::string_view text, long long min, long long max, long long& out) {
    if (text.empty()) return false;
    int base = 10;
    // from_chars does not take a 0x prefix, so it is cut off first; a bare "0x" stays decimal and
    // fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    long long v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // Without the end check "12x" would pass as 12. Overflow shows in ec, and out keeps its old
    // value on failure.
    if (ec != std::errc() || p != text.data() + text.size() || v < min || v > max) return false;
    out = v;
    return true;
}

std::vector<std::string_view> splitOn(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t pos = text.find(sep, start);
        // Empty parts are kept: "a,,b" gives three, and "a," gives two.
        parts.push_back(text.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

std::string_view trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

bool parseMac(std::string_view text, std::array<uint8_t, 6>& out) {
    std::vector<uint8_t> bytes;
    if (text.size() != 17) return false;
    // Separators must stand at 2, 5, 8, 11 and 14, because parseHex alone would also take
    // "001122334455" followed by five blanks.
    for (size_t i = 0; i < 6; ++i) {
        if (i > 0 && text[i * 3 - 1] != '-' && text[i * 3 - 1] != ':') return false;
    }
    if (!parseHex(text, bytes) || bytes.size() != 6) return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

bool parseAddressWithPrefix(std::string_view text, std::array<uint8_t, 4>& address, int& prefix) {
    size_t slash = text.find('/');
    const std::optional<Ipv4Address> parsed = Ipv4Address::fromText(text.substr(0, slash));
    if (!parsed) return false;
    // Written before the prefix is checked, so a bad prefix leaves the new address behind.
    address = parsed->bytes();
    if (slash == std::string_view::npos) {
        prefix = 24;
        return true;
    }
    long long p = 0;
    if (!parseNumber(text.substr(slash + 1), 0, 32, p)) return false;
    prefix = static_cast<int>(p);
    return true;
}

bool parseHex(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    // The first digit of an unfinished byte, or -1 between bytes; "2B" gives 2 * 16 + 11 = 43,
    // while "2 B" is refused.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == '-' || c == ':') {
            if (high >= 0) return false;
            continue;
        } else
            return false;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return high < 0;
}

std::string hexText(const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[data[i] >> 4];
        s[2 * i + 1] = digits[data[i] & 0x0F];
    }
    return s;
}

std::array<uint8_t, 16> nameBytes(std::string_view text) {
    std::array<uint8_t, 16> name{};
    // A name of 16 or more characters fills the array and leaves no closing zero.
    for (size_t i = 0; i < text.size() && i < 16; ++i) name[i] = static_cast<uint8_t>(text[i]);
    return name;
}

}  // namespace sim
