// The adapter walk over the scripted platform.
#include "ScannerTestSupport.h"

namespace {

using netfake::adapter;
using netfake::log;
using netfake::script;

using AdaptersTest = ScannerTest;

TEST_F(AdaptersTest, ClassMasks) {
    struct Case {
        std::string address, mask;
        std::array<uint8_t, 4> maskBytes;
    };
    const Case cases[] = {
        {"0.1.2.3", "255.0.0.0", {255, 0, 0, 0}},
        {"10.1.2.3", "255.0.0.0", {255, 0, 0, 0}},
        {"127.0.0.2", "255.0.0.0", {255, 0, 0, 0}},
        {"128.0.0.1", "255.255.0.0", {255, 255, 0, 0}},
        {"169.254.10.20", "255.255.0.0", {255, 255, 0, 0}},
        {"172.16.0.5", "255.255.0.0", {255, 255, 0, 0}},
        {"191.255.0.1", "255.255.0.0", {255, 255, 0, 0}},
        {"192.168.5.7", "255.255.255.0", {255, 255, 255, 0}},
        {"224.0.0.1", "255.255.255.0", {255, 255, 255, 0}},
        {"255.255.255.254", "255.255.255.0", {255, 255, 255, 0}},
    };
    std::vector<std::string> addresses;
    for (const auto& c : cases) addresses.push_back(c.address);
    script().adapters = {adapter("eth0", addresses)};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.scanNetworkBoard());
    ASSERT_EQ(scanner.netBoardList.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& b = *scanner.netBoardList[i];
        EXPECT_EQ(b.ipAddressText, cases[i].address);
        EXPECT_EQ(b.maskText, cases[i].mask) << cases[i].address;
        EXPECT_EQ(b.mask, cases[i].maskBytes) << cases[i].address;
    }
}

// Six adapters give four boards: eth0 counts twice for its two addresses, while lo, the down eth1
// and tun0, which has no address, give none.
TEST_F(AdaptersTest, WalkKeepsSystemOrderAndSkipsLoopbackAndDownAdapters) {
    script().adapters = {
        adapter("lo", {"127.0.0.1"}, {}, true, "loopback"),
        adapter("eth0", {"10.1.2.3", "192.168.5.7"}, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}),
        adapter("eth1", {"172.16.0.5"}, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, false),
        adapter("wlan0", {"198.18.0.2"}, {0xAA, 0xBB}, true, "wireless"),
        adapter("tun0", {}, {}),
        adapter("ib0", {"198.19.0.2"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
    };
    TRKCScanTarvikDevice scanner(500);
    // The scan must rebuild the list rather than append to it, or the second round would find
    // eight boards.
    for (int call = 0; call < 2; ++call) {  // a second call gives the same list
        EXPECT_TRUE(scanner.scanNetworkBoard());
        ASSERT_EQ(scanner.netBoardList.size(), 4u);
        const auto& a = *scanner.netBoardList[0];
        const auto& b = *scanner.netBoardList[1];
        EXPECT_EQ(a.name, "eth0");
        EXPECT_EQ(a.description, "Fake Ethernet");
        EXPECT_EQ(a.ipAddressText, "10.1.2.3");
        EXPECT_EQ(a.ipAddress, (std::array<uint8_t, 4>{10, 1, 2, 3}));
        EXPECT_EQ(a.macAddressText, "00-1A-2B-3C-4D-5E");
        EXPECT_EQ(a.macAddress, (std::array<uint8_t, 6>{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
        EXPECT_EQ(b.name, "eth0");
        EXPECT_EQ(b.ipAddressText, "192.168.5.7");
        EXPECT_EQ(b.macAddressText, a.macAddressText);
        EXPECT_EQ(b.description, a.description);
        // A short physical address is padded with zeros; a long one gives its first six bytes.
        EXPECT_EQ(scanner.netBoardList[2]->macAddressText, "AA-BB-00-00-00-00");
        EXPECT_EQ(scanner.netBoardList[2]->description, "wireless");
        EXPECT_EQ(scanner.netBoardList[3]->macAddressText, "01-02-03-04-05-06");
    }
    // Leaving out an adapter is normal and must not be journaled.
    EXPECT_TRUE(reports.empty());
}

// An empty list still counts as success, so a caller must look at netBoardList itself to learn
// that no adapter is up.
TEST_F(AdaptersTest, NoAdapterUpGivesAnEmptyList) {
    script().adapters = {adapter("eth0", {"10.1.2.3"}, {}, false)};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.scanNetworkBoard());
    EXPECT_TRUE(scanner.netBoardList.empty());
}

TEST_F(AdaptersTest, Failures) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string report;
        size_t kept;
    };
    const Case cases[] = {
        {"adapters unreadable", [] { script().adaptersResult = 111; },
         "Call to GetAdaptersAddresses failed.", 0},
        {"no numeric text",
         [] {
             script().numericHostFailures = {{"192.168.5.7", -2}};
         },
         "getnameinfo failed for unicast address for adapter :eth1", 1},
        {"text that is no dotted quad",
         [] {
             script().numericHostTexts = {{"192.168.5.7", "host.example"}};
         },
         "testIPAddress failed for adapter :eth1\n IP Add = host.example", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arranged failures stay in the script, so each case starts from a reset one.
        netfake::reset();
        reports.clear();
        script().adapters = {adapter("eth0", {"10.1.2.3"}),
                             adapter("eth1", {"192.168.5.7", "198.18.0.9"})};
        TRKCScanTarvikDevice scanner(500);
        EXPECT_TRUE(scanner.scanNetworkBoard());  // a full list first: the failing call empties it
        ASSERT_EQ(scanner.netBoardList.size(), 3u);
        reports.clear();
        // The failure is set up only after the good scan, so that the second call has a full list
        // to lose.
        c.arrange();
        EXPECT_FALSE(scanner.scanNetworkBoard());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, c.report);
        EXPECT_EQ(reports[0].function, "TRKCScanTarvikDevice::scanNetworkBoard");
        EXPECT_EQ(reports[0].sourceFile, "ScanTarvikModule");
        EXPECT_EQ(reports[0].level, -1);
        // The entry carries outputs 255 although SetUp set both output settings to 0: the tap
        // shows what the entry asks for, not what the settings let through.
        EXPECT_EQ(reports[0].outputs, 255);
        EXPECT_EQ(scanner.netBoardList.size(), c.kept);
    }
}

}  // namespace
