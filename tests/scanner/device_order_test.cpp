// The order of the lists: texts compared as UTF-16 code units.
#include <gtest/gtest.h>

#include <algorithm>

#include "DeviceOrder.h"
#include "TextOrderCases.h"

TEST(CompareText, ComparesUtf16CodeUnitsWithoutFoldingAndPrefixFirst) {
    struct Case {
        std::string first;
        std::string second;
        int expected;
    };
    const Case cases[] = {
        {"", "", 0},
        {"AB", "AB", 0},
        {"00-11-22-33-44-55", "00-11-22-33-44-55", 0},
        {"00-11-22-33-44-55", "00-11-22-33-44-56", -1},
        {"0A", "00", 1},
        {"A", "a", -1},       // upper case before its lower-case form
        {"a", "B", 1},        // no case folding
        {"eth", "eth0", -1},  // a prefix first
        {"AB", "ABC", -1},
        {"", "0", -1},
        {"", "x", -1},
        {"z", "\xC3\xA9", -1},                    // no locale: e-acute after every ASCII letter
        {"Z", "\xC3\x84", -1},                    // and A-umlaut
        {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80", 1},  // units, not code points: FF21 > D83D
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1},
        // Bytes that are not UTF-8 read as the window shows them.
        {"\xFF", "\xEF\xBF\xBD", 0},            // a lone byte: U+FFFD
        {"\xE2\x82\x41", "\xE2\x82\xAC", 1},    // cut short: FFFD FFFD 'A' > 20AC
        {"\xED\xA0\x80", "\xEE\x80\x80", 1},    // a surrogate: three U+FFFD
        {"\xC0\x80", std::string("\0", 1), 1},  // an overlong form: two U+FFFD
        {"\xEF\xBB\xBF\x41", "A", 0},           // a byte-order mark at the start
        {"A\xEF\xBB\xBF", "A", 1},              // and only there
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareText(c.first, c.second), c.expected) << c.first << " vs " << c.second;
        EXPECT_EQ(compareText(c.second, c.first), -c.expected) << c.second << " vs " << c.first;
    }
}

TEST(CompareText, PutsTheSharedNamesInTheirOrderWhichIsNotTheirBytesOrder) {
    const auto& names = kNamesInListOrder;
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t j = 0; j < names.size(); ++j) {
            EXPECT_EQ(compareText(names[i], names[j]), i < j ? -1 : (i > j ? 1 : 0))
                << names[i] << " vs " << names[j];
        }
    }
    EXPECT_FALSE(std::is_sorted(names.begin(), names.end()));
}
