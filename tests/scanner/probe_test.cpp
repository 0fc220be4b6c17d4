// The address-in-use probe over the scripted platform.
#include "ScannerTestSupport.h"

namespace {

using netfake::log;
using netfake::script;

using ProbeTest = ScannerTest;

TEST_F(ProbeTest, ReplyGivesSixLinesAndTrue) {
    for (uint32_t status : {netplat::IP_SUCCESS_CODE, netplat::IP_DEST_HOST_UNREACHABLE_CODE}) {
        netfake::reset();
        reports.clear();
        script().echo.replies = 1;
        script().echo.reply = {netfake::address("192.168.1.50"), status, 3};
        TRKCScanTarvikDevice scanner(500);
        EXPECT_TRUE(scanner.testPing("192.168.1.50"));
        EXPECT_EQ(
            infos(),
            (std::vector<std::string>{
                "Sent icmp message", "\tReceived 1 icmp message responses",
                "\tInformation from the first response:", "\t Received from 192.168.1.50",
                "\t Status = " + std::to_string(status), "\t Roundtrip time 3 milliseconds"}));
        EXPECT_TRUE(errors().empty());
        for (const auto& r : reports) {
            EXPECT_EQ(r.function, "TRKCScanTarvikDevice::testPing");
            EXPECT_EQ(r.sourceFile, "ScanTarvikModule");
            EXPECT_EQ(r.outputs, 255);
        }
        EXPECT_EQ(log().echoTargets, (std::vector<std::string>{"192.168.1.50"}));
        ByteArray data(32, 0);
        std::string text = "Data Buffer";
        std::copy(text.begin(), text.end(), data.begin());
        ASSERT_EQ(log().echoData.size(), 1u);
        EXPECT_EQ(log().echoData[0], data);
        EXPECT_EQ(log().echoTimeouts, (std::vector<uint32_t>{1000}));
        EXPECT_EQ(log().openIcmpHandles, 0);
    }
}

TEST_F(ProbeTest, NoReply) {
    struct Case {
        uint32_t error;
        std::string second;
    };
    for (const Case& c : {Case{11010, "Request timeout."}, Case{11050, "GetLastError : 11050"},
                          Case{11003, "GetLastError : 11003"}}) {
        netfake::reset();
        reports.clear();
        script().echo.error = c.error;
        TRKCScanTarvikDevice scanner(500);
        EXPECT_FALSE(scanner.testPing("198.18.0.7"));
        EXPECT_EQ(infos(), (std::vector<std::string>{"Call to IcmpSendEcho return 0.", c.second}));
        EXPECT_TRUE(errors().empty());
        EXPECT_EQ(log().openIcmpHandles, 0);
    }
}

TEST_F(ProbeTest, TextThatIsNoAddressSendsNoEcho) {
    script().echo.replies = 1;
    TRKCScanTarvikDevice scanner(500);
    for (std::string text : {"192.168.1.256", "1.2.3.4.5", "10..1.2", "", "192.168.a.1",
                             "0000000192.168.1.50", "255.255.255.255x"}) {
        reports.clear();
        EXPECT_FALSE(scanner.testPing(text)) << text;
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, "IP Address bad format : " + text);
        EXPECT_EQ(reports[0].level, 0);
        EXPECT_EQ(reports[0].function, "TRKCScanTarvikDevice::testPing");
    }
    EXPECT_TRUE(log().echoTargets.empty());
    EXPECT_EQ(log().openIcmpHandles, 0);
}

TEST_F(ProbeTest, NumbersAreDecimal) {
    TRKCScanTarvikDevice scanner(500);
    scanner.testPing("10.1.2.010");
    scanner.testPing("192.168.001.050");  // 15 characters: still an address
    EXPECT_EQ(log().echoTargets, (std::vector<std::string>{"10.1.2.10", "192.168.1.50"}));
}

TEST_F(ProbeTest, NoHandle) {
    script().echo.openFails = true;
    TRKCScanTarvikDevice scanner(500);
    EXPECT_FALSE(scanner.testPing("192.168.1.50"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "\tUnable to open handle.\n");
    EXPECT_EQ(reports[0].level, -1);
    EXPECT_TRUE(log().echoTargets.empty());
}

TEST_F(ProbeTest, NoHandleForWantOfTheRightNamesWhatWouldGiveIt) {
    script().echo.openFails = true;
    script().icmpAccess = netplat::IcmpAccess::None;
    script().pingGroupRange = "1 0";
    TRKCScanTarvikDevice scanner(500);
    EXPECT_FALSE(scanner.testPing("192.168.1.50"));
    EXPECT_EQ(scanner.lastProbeOutcome, ProbeOutcome::NotChecked);
    EXPECT_EQ(scanner.lastProbeReason,
              "net.ipv4.ping_group_range (\"1 0\") holds none of this user's groups and the "
              "process has no cap_net_raw");
    EXPECT_TRUE(log().echoTargets.empty());
}

TEST_F(ProbeTest, ScriptedAnswerPerTarget) {
    script().echo.answers = [](const std::string& target) { return target == "198.18.0.9"; };
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.testPing("198.18.0.9"));
    EXPECT_FALSE(scanner.testPing("198.18.0.8"));
}

}  // namespace
