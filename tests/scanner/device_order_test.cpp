// The order of the lists: texts compared as UTF-16 code units, the device and adapter
// lists in that order.
#include <gtest/gtest.h>

#include <algorithm>

#include "DeviceOrder.h"
#include "ScannerTestSupport.h"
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

TEST(CompareNumbered, ReadsRunsOfDigitsAsNumbers) {
    struct Case {
        std::string first;
        std::string second;
        int expected;
    };
    const Case cases[] = {
        {"198.18.0.9", "198.18.0.20", -1},  // .9 before .20, not after as text has it
        {"198.18.0.20", "198.18.0.20", 0},
        {"10.0.0.1", "9.255.255.255", 1},
        {"198.18.0.20", "198.18.0.100", -1},
        {"5.9", "5.10", -1},  // versions by their numbers
        {"5.10", "10.1", -1},
        {"2", "2.1", -1},  // a prefix first
        {"Dev-9", "Dev-10", -1},
        {"Dev-10", "Dev-9a", 1},
        {"Dev-1", "Dev-1", 0},
        {"10", "010", 1},  // equal numbers: as texts
        {"", "0", -1},
        {"", "", 0},
        {"a1", "ab", -1},  // between the numbers, as compareText
        {"A2", "a1", -1},  // no case folding
        {"x\xC3\xA9"
         "2",
         "x\xC3\xA9"
         "10",
         -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareNumbered(c.first, c.second), c.expected) << c.first << " vs " << c.second;
        EXPECT_EQ(compareNumbered(c.second, c.first), -c.expected) << c.second << " vs " << c.first;
    }
}

TEST(CompareDevicesBy, SortsEachColumnByItsKindAndTiesByMac) {
    auto device = [](std::string mac, std::string ip, std::string type, std::string name) {
        TRKCTarvikDevice d;
        d.macAddressText = std::move(mac);
        d.ipAddressText = std::move(ip);
        d.typeText = std::move(type);
        d.firmwareVersionText = "2.10";
        d.hardwareVersionText = "1.0";
        d.name = std::move(name);
        return d;
    };
    TRKCTarvikDevice a = device("00-00-00-00-00-0B", "10.0.0.9", "5.2", "Valve 10");
    a.firmwareVersionText = "2.9";
    const TRKCTarvikDevice b = device("00-00-00-00-00-0A", "10.0.0.20", "12.1", "Valve 9");
    const TRKCTarvikDevice c = device("00-00-00-00-00-0C", "10.0.0.20", "5.2", "valve 1");
    EXPECT_EQ(compareDevicesBy("ip", a, b), -1);
    EXPECT_EQ(compareDevicesBy("ip", b, c), -1);  // one address: by MAC
    EXPECT_EQ(compareDevicesBy("type", a, b), -1);
    EXPECT_EQ(compareDevicesBy("type", a, c), -1);  // one type: by MAC
    EXPECT_EQ(compareDevicesBy("firmware", a, b), -1);
    EXPECT_EQ(compareDevicesBy("name", b, a), -1);
    EXPECT_EQ(compareDevicesBy("name", a, c), -1);  // upper case first, as in compareText
    EXPECT_EQ(compareDevicesBy("mac", b, a), -1);
    EXPECT_EQ(compareDevicesBy("no such column", b, a), -1);
    EXPECT_EQ(compareDevicesBy("ip", a, a), 0);
}

TEST(SortedDevices, AscendingMacTextEqualKeysKeepScanOrder) {
    const DeviceList list = devicesAt({{"00-11-22-33-44-5a", "10.0.0.1"},
                                       {"00-11-22-33-44-5A", "10.0.0.2"},
                                       {"00.00.00.00.00.00", "10.0.0.3"},
                                       {"00-11-22-33-44-5A", "10.0.0.4"},
                                       {"00-0A-22-33-44-55", "10.0.0.5"}});
    std::vector<std::string> order;
    for (const auto* d : sortedDevices(list)) order.push_back(d->ipAddressText);
    EXPECT_EQ(order, (std::vector<std::string>{"10.0.0.5", "10.0.0.2", "10.0.0.4", "10.0.0.1",
                                               "10.0.0.3"}));
}

TEST(SortedAdapters, AscendingName) {
    const NetBoardList list =
        adaptersAt({{"eth1", "10.0.0.1"}, {"Eth9", "10.0.0.2"}, {"eth", "10.0.0.3"}});
    std::vector<std::string> order;
    for (const auto* a : sortedAdapters(list)) order.push_back(a->name);
    EXPECT_EQ(order, (std::vector<std::string>{"Eth9", "eth", "eth1"}));
}

// The window's order, also where the names' UTF-8 bytes would order them otherwise.
TEST(SortedAdapters, InTheWindowsOrder) {
    std::vector<std::pair<std::string, std::string>> adapters;
    for (auto name = kNamesInListOrder.rbegin(); name != kNamesInListOrder.rend(); ++name)
        adapters.emplace_back(*name, "10.0.0.1");
    const NetBoardList list = adaptersAt(adapters);
    std::vector<std::string> order;
    for (const auto* a : sortedAdapters(list)) order.push_back(a->name);
    EXPECT_EQ(order, kNamesInListOrder);
}
