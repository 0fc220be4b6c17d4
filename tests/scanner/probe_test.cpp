// The address-in-use probe over the scripted platform.
#include <system_error>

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
        script().echo.reply = {*Ipv4Address::fromText("192.168.1.50"), status, 3};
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

// Only an echo that went out and found no answer is "free"; every probe that could not
// be made says why.
TEST_F(ProbeTest, OutcomeAndReasonOfEveryProbe) {
    using netplat::IcmpFailure;
    struct Case {
        const char* what;
        std::string address = "192.168.1.50";
        bool openFails = false;
        IcmpFailure failure = IcmpFailure::None;  // of the open, or else of the send
        int systemError = 0;
        uint32_t replies = 0;
        uint32_t error = netplat::IP_REQ_TIMED_OUT_CODE;
        ProbeOutcome outcome = ProbeOutcome::NotChecked;
        std::vector<std::string> reasonHas;
    };
    const Case cases[] = {
        {.what = "answered", .replies = 1, .outcome = ProbeOutcome::Answered, .reasonHas = {}},
        {.what = "timed out", .outcome = ProbeOutcome::NoAnswer, .reasonHas = {}},
        {.what = "refused socket",
         .openFails = true,
         .failure = IcmpFailure::NotPermitted,
         .systemError = 13,
#ifdef _WIN32
         .reasonHas = {"may not open an ICMP socket", "refuses this program the ICMP helper"}},
#else
         .reasonHas = {"may not open an ICMP socket", "net.ipv4.ping_group_range", "cap_net_raw"}},
#endif
        {.what = "no socket otherwise",
         .openFails = true,
         .failure = IcmpFailure::Local,
         .systemError = 24,
         // The system's own words follow the number.
         .reasonHas = {"no ICMP socket could be opened (system error 24: " +
                       std::system_category().message(24) + ")"}},
        {.what = "malformed",
         .address = "192.168.1.256",
         .replies = 1,
         .reasonHas = {"the address 192.168.1.256 is not valid"}},
        {.what = "no route",
         .failure = IcmpFailure::NoRoute,
         .systemError = 101,
         .error = 11002,
         .reasonHas = {"there is no route to 192.168.1.50"}},
        {.what = "local send error",
         .failure = IcmpFailure::Local,
         .systemError = 1,
         .error = 1,
         .reasonHas = {"the echo could not be sent (system error 1: " +
                       std::system_category().message(1) + ")"}},
        {.what = "host unreachable came back",
         .error = 11003,
         .reasonHas = {"the echo failed with error 11003 (destination host unreachable)"}},
        {.what = "general failure",
         .error = 11050,
         .reasonHas = {"the echo failed with error 11050"}},
    };
    for (const Case& c : cases) {
        netfake::reset();
        reports.clear();
        auto& echo = script().echo;
        echo.openFails = c.openFails;
        if (c.openFails) {
            echo.openFailure = c.failure;
            echo.openSystemError = c.systemError;
        } else {
            echo.sendFailure = c.failure;
            echo.sendSystemError = c.systemError;
        }
        echo.replies = c.replies;
        echo.reply = {Ipv4Address::fromText(c.address).value_or(Ipv4Address()), 0, 1};
        echo.error = c.error;
        TRKCScanTarvikDevice scanner(500);
        // A reason left from an earlier probe must not stay.
        scanner.lastProbeReason = "stale";
        EXPECT_EQ(scanner.testPing(c.address), c.outcome == ProbeOutcome::Answered) << c.what;
        EXPECT_EQ(scanner.lastProbeOutcome, c.outcome) << c.what;
        if (c.outcome == ProbeOutcome::NotChecked) {
            for (const auto& part : c.reasonHas) {
                EXPECT_NE(scanner.lastProbeReason.find(part), std::string::npos)
                    << c.what << ": " << scanner.lastProbeReason;
            }
        } else {
            EXPECT_EQ(scanner.lastProbeReason, "") << c.what;
        }
        EXPECT_EQ(log().openIcmpHandles, 0) << c.what;
    }
}

// The journal says what main's probe said, also when the echo could not leave.
TEST_F(ProbeTest, NoRouteKeepsTheJournalLines) {
    script().echo.sendFailure = netplat::IcmpFailure::NoRoute;
    script().echo.sendSystemError = 101;
    script().echo.error = 11002;
    TRKCScanTarvikDevice scanner(500);
    EXPECT_FALSE(scanner.testPing("203.0.113.5"));
    EXPECT_EQ(infos(),
              (std::vector<std::string>{"Call to IcmpSendEcho return 0.", "GetLastError : 11002"}));
    EXPECT_TRUE(log().echoTargets.empty());
}

TEST(CheckNewAddress, RefusesAddressesNoDeviceCanHold) {
    struct Case {
        std::string address;
        std::string mask;
        bool allowed;
        std::string reasonHas;
    };
    const Case cases[] = {
        {"192.168.1.50", "255.255.255.0", true, ""},
        {"192.168.1.1", "255.255.255.0", true, ""},
        {"192.168.1.254", "255.255.255.0", true, ""},
        {"192.168.1.0", "255.255.255.0", false, "network address"},
        {"192.168.1.255", "255.255.255.0", false, "broadcast address of its network"},
        {"10.0.0.0", "255.0.0.0", false, "network address"},
        {"10.255.255.255", "255.0.0.0", false, "broadcast address of its network"},
        {"10.0.1.0", "255.0.0.0", true, ""},  // only the class mask counts
        {"172.16.255.255", "255.255.0.0", false, "broadcast address of its network"},
        {"172.16.1.255", "255.255.0.0", true, ""},
        {"0.0.0.0", "255.255.255.0", false, "0.0.0.0"},
        {"127.0.0.1", "255.0.0.0", false, "loopback"},
        {"127.1.2.3", "255.255.255.0", false, "loopback"},
        {"224.0.0.1", "255.255.255.0", false, "multicast"},
        {"239.255.255.250", "255.255.255.0", false, "multicast"},
        {"255.255.255.255", "255.255.255.0", false, "limited broadcast"},
        {"192.168.1.256", "255.255.255.0", false, "not valid"},
        {"192.168.1", "255.255.255.0", false, "not valid"},
        {"0000000192.168.1.50", "255.255.255.0", false, "not valid"},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 4> mask{};
        ASSERT_TRUE(TRKCScanTarvikDevice::testIPAddress(c.mask, mask.data()));
        std::string reason;
        EXPECT_EQ(AddressProbe::checkNewAddress(c.address, mask, reason), c.allowed)
            << c.address << " / " << c.mask;
        if (!c.allowed) {
            EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << c.address << ": " << reason;
        }
    }
}

TEST_F(ProbeTest, NoHandleForWantOfTheRightNamesWhatWouldGiveIt) {
    script().echo.openFails = true;
    script().echo.openFailure = netplat::IcmpFailure::NotPermitted;
    script().icmpAccess = netplat::IcmpAccess::None;
    script().pingGroupRange = "1 0";
    TRKCScanTarvikDevice scanner(500);
    EXPECT_FALSE(scanner.testPing("192.168.1.50"));
    EXPECT_EQ(scanner.lastProbeOutcome, ProbeOutcome::NotChecked);
#ifdef _WIN32
    // Windows has no group setting: the ICMP helper needs no privilege.
    EXPECT_EQ(scanner.lastProbeReason,
              "this user may not open an ICMP socket: the system refuses this program the ICMP "
              "helper (IcmpCreateFile)");
#else
    EXPECT_EQ(scanner.lastProbeReason,
              "this user may not open an ICMP socket: net.ipv4.ping_group_range (\"1 0\") holds "
              "none of this user's groups and the "
              "process has no cap_net_raw");
#endif
    EXPECT_TRUE(log().echoTargets.empty());
}

TEST_F(ProbeTest, ScriptedAnswerPerTarget) {
    script().echo.answers = [](const std::string& target) { return target == "198.18.0.9"; };
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.testPing("198.18.0.9"));
    EXPECT_FALSE(scanner.testPing("198.18.0.8"));
}

}  // namespace

namespace {

using netfake::log;
using netfake::script;
using netplat::Neighbour;
using netplat::NeighbourState;

// An echo without an answer asks the neighbour table: an address that answered the ARP
// request the echo made is in use; one that neither answers the echo nor resolves is
// free. An unreachable counts as "nothing there" only from this PC's own stack.
TEST_F(ProbeTest, NeighbourTableDecidesAnEchoWithoutAnswer) {
    const Neighbour resolved{NeighbourState::Resolved, {0x02, 0x56, 0x4C, 0x00, 0x00, 0x07}};
    struct Case {
        const char* what;
        uint32_t replies = 0;
        uint32_t error = netplat::IP_REQ_TIMED_OUT_CODE;
        std::string errorFrom{};  // who said unreachable
        std::optional<Neighbour> neighbour{};
        int neighbourResult = 0;
        ProbeOutcome outcome = ProbeOutcome::NotChecked;
        std::string reason{};
        bool looksUp = true;
    };
    const Case cases[] = {
        {.what = "timed out, no entry", .outcome = ProbeOutcome::NoAnswer},
        // The resolution that never ends within the system's time tells nothing.
        {.what = "timed out, still resolving",
         .neighbour = Neighbour{NeighbourState::Resolving, {}},
         .outcome = ProbeOutcome::NotChecked,
         .reason = "the neighbour resolution of 192.168.1.50 did not end within 3.3 s"},
        {.what = "timed out, resolution failed",
         .neighbour = Neighbour{NeighbourState::Failed, {}},
         .outcome = ProbeOutcome::NoAnswer},
        {.what = "timed out, answers ARP",
         .neighbour = resolved,
         .outcome = ProbeOutcome::Answered,
         .reason = "answers ARP, not ICMP echo"},
        {.what = "own stack gave up",
         .error = netplat::IP_DEST_HOST_UNREACHABLE_CODE,
         .errorFrom = "192.168.1.1",
         .neighbour = Neighbour{NeighbourState::Failed, {}},
         .outcome = ProbeOutcome::NoAnswer},
        {.what = "own stack gave up, entry resolved since",
         .error = netplat::IP_DEST_HOST_UNREACHABLE_CODE,
         .errorFrom = "192.168.1.1",
         .neighbour = resolved,
         .outcome = ProbeOutcome::Answered,
         .reason = "answers ARP, not ICMP echo"},
        {.what = "router's unreachable",
         .error = netplat::IP_DEST_HOST_UNREACHABLE_CODE,
         .errorFrom = "192.168.1.254",
         .outcome = ProbeOutcome::NotChecked,
         .reason = "the echo failed with error 11003 (destination host unreachable)",
         .looksUp = false},
        {.what = "unreachable from nobody known",
         .error = netplat::IP_DEST_HOST_UNREACHABLE_CODE,
         .outcome = ProbeOutcome::NotChecked,
         .reason = "the echo failed with error 11003 (destination host unreachable)",
         .looksUp = false},
        {.what = "own address, but another unreachable",
         .error = 11005,
         .errorFrom = "192.168.1.1",
         .outcome = ProbeOutcome::NotChecked,
         .reason = "the echo failed with error 11005 (destination port unreachable)",
         .looksUp = false},
        {.what = "table unreadable",
         .neighbourResult = 105,
         .outcome = ProbeOutcome::NotChecked,
         .reason = "the neighbour table could not be read (system error 105: " +
                   std::system_category().message(105) + ")"},
        {.what = "echo answered",
         .replies = 1,
         .outcome = ProbeOutcome::Answered,
         .looksUp = false},
    };
    for (const Case& c : cases) {
        netfake::reset();
        reports.clear();
        script().adapters = {netfake::adapter("eth0", {"192.168.1.1"})};
        script().echo.replies = c.replies;
        script().echo.reply = {*Ipv4Address::fromText("192.168.1.50"), 0, 1};
        script().echo.error = c.error;
        script().echo.errorFrom = c.errorFrom;
        if (c.neighbour) script().neighbours = {{"192.168.1.50", *c.neighbour}};
        script().neighbourResult = c.neighbourResult;
        TRKCScanTarvikDevice scanner(500);
        EXPECT_EQ(scanner.testPing("192.168.1.50"), c.outcome == ProbeOutcome::Answered) << c.what;
        EXPECT_EQ(scanner.lastProbeOutcome, c.outcome) << c.what;
        EXPECT_EQ(scanner.lastProbeReason, c.reason) << c.what;
        EXPECT_EQ(log().neighbourLookups,
                  c.looksUp ? std::vector<std::string>{"192.168.1.50"} : std::vector<std::string>{})
            << c.what;
        EXPECT_TRUE(errors().empty()) << c.what;
    }
}

// The journal keeps the echo's own lines and adds what the neighbour table said.
TEST_F(ProbeTest, AnswerByArpKeepsTheEchoLinesAndAddsItsOwn) {
    script().neighbours = {{"198.18.0.7", {NeighbourState::Resolved, {0x02, 0, 0, 0, 0, 0x0A}}}};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.testPing("198.18.0.7"));
    EXPECT_EQ(infos(), (std::vector<std::string>{
                           "Call to IcmpSendEcho return 0.", "Request timeout.",
                           "198.18.0.7 answers ARP, not ICMP echo (02-00-00-00-00-0A)"}));
    // Other addresses are not taken for it.
    EXPECT_FALSE(scanner.testPing("198.18.0.8"));
    EXPECT_EQ(scanner.lastProbeOutcome, ProbeOutcome::NoAnswer);
    EXPECT_EQ(scanner.lastProbeReason, "");
}

}  // namespace

namespace {

using netfake::log;
using netfake::script;
using netplat::ArpAsking;
using netplat::Neighbour;
using netplat::NeighbourEntry;
using netplat::NeighbourState;

const std::vector<uint8_t> kHolderMac = {0x02, 0x56, 0x4C, 0x00, 0x00, 0x07};

Neighbour entryOf(NeighbourEntry entry, int64_t confirmedMsAgo = -1,
                  const std::vector<uint8_t>& mac = kHolderMac) {
    Neighbour n;
    n.entry = entry;
    n.confirmedMsAgo = confirmedMsAgo;
    switch (entry) {
        case NeighbourEntry::Incomplete:
            n.state = NeighbourState::Resolving;
            break;
        case NeighbourEntry::Failed:
            n.state = NeighbourState::Failed;
            break;
        case NeighbourEntry::None:
        case NeighbourEntry::NoArp:
            break;
        default:
            n.state = NeighbourState::Resolved;
            n.linkAddress = mac;
    }
    return n;
}

// "free" only when the network has had its say: the entry's state and when it was last
// confirmed against the echo, the system's resolution waited for while it runs, and
// the process's own ARP where it may ask.
TEST_F(ProbeTest, NeighbourStatesAndTimes) {
    const char* const oldReason = "an old neighbour entry";
    struct Case {
        const char* what;
        Neighbour entry;
        std::vector<netfake::NeighbourChange> changes{};  // while the probe waits
        uint32_t resolveTimeMs = 0;                       // 0: the system does not say
        ArpAsking asking = ArpAsking::None;
        int arpResult = 0;
        bool arpAnswers = false;
        ProbeOutcome outcome = ProbeOutcome::NotChecked;
        std::string reasonHas{};  // empty: no reason
        bool namesOldEntry = false;
        bool waits = false;
        int64_t clockMs = 0;  // where the probe leaves the clock
        bool asksArp = false;
    };
    const Case cases[] = {
        // Fresh evidence decides at once.
        {.what = "reachable, confirmed since the echo",
         .entry = entryOf(NeighbourEntry::Reachable, 0),
         .outcome = ProbeOutcome::Answered,
         .reasonHas = "answers ARP, not ICMP echo"},
        {.what = "reachable, confirmed just before the echo (within the clock's ticks)",
         .entry = entryOf(NeighbourEntry::Reachable, AddressProbe::kConfirmedSlackMs),
         .outcome = ProbeOutcome::Answered,
         .reasonHas = "answers ARP, not ICMP echo"},
        {.what = "resolved, the system does not say when",
         .entry = entryOf(NeighbourEntry::Reachable, -1),
         .outcome = ProbeOutcome::Answered,
         .reasonHas = "answers ARP, not ICMP echo"},
        {.what = "failed",
         .entry = entryOf(NeighbourEntry::Failed),
         .outcome = ProbeOutcome::NoAnswer},
        {.what = "no entry",
         .entry = entryOf(NeighbourEntry::None),
         .outcome = ProbeOutcome::NoAnswer},
        {.what = "no ARP on the link",
         .entry = entryOf(NeighbourEntry::NoArp),
         .outcome = ProbeOutcome::NoAnswer},
        // An old entry is no answer either way.
        {.what = "reachable from before the echo",
         .entry = entryOf(NeighbourEntry::Reachable, 4000),
         .reasonHas = "(REACHABLE, confirmed 4.0 s before the echo) names 02-56-4C-00-00-07 at "
                      "192.168.1.50",
         .namesOldEntry = true},
        {.what = "stale",
         .entry = entryOf(NeighbourEntry::Stale, 30000),
         .reasonHas = "(STALE, confirmed 30.0 s before the echo)",
         .namesOldEntry = true},
        {.what = "delay",
         .entry = entryOf(NeighbourEntry::Delay, 6000),
         .reasonHas = "DELAY",
         .namesOldEntry = true},
        {.what = "probe",
         .entry = entryOf(NeighbourEntry::Probe, 8000),
         .reasonHas = "PROBE",
         .namesOldEntry = true},
        {.what = "permanent",
         .entry = entryOf(NeighbourEntry::Permanent, 900000),
         .reasonHas = "PERMANENT",
         .namesOldEntry = true},
        // Still asking at the echo's end: the resolution is waited for, within the
        // system's own time (and a little more).
        {.what = "resolving, then failed",
         .entry = entryOf(NeighbourEntry::Incomplete),
         .changes = {{"192.168.1.50", 2000, entryOf(NeighbourEntry::Failed)}},
         .resolveTimeMs = 3000,
         .outcome = ProbeOutcome::NoAnswer,
         .waits = true,
         .clockMs = 2000},
        {.what = "resolving, then answered (the first request was lost)",
         .entry = entryOf(NeighbourEntry::Incomplete),
         .changes = {{"192.168.1.50", 1000, entryOf(NeighbourEntry::Reachable, 0)}},
         .resolveTimeMs = 3000,
         .outcome = ProbeOutcome::Answered,
         .reasonHas = "answers ARP, not ICMP echo",
         .waits = true,
         .clockMs = 1000},
        {.what = "resolving, then the entry is gone",
         .entry = entryOf(NeighbourEntry::Incomplete),
         .changes = {{"192.168.1.50", 3000, entryOf(NeighbourEntry::None)}},
         .resolveTimeMs = 3000,
         .outcome = ProbeOutcome::NoAnswer,
         .waits = true,
         .clockMs = 3000},
        {.what = "resolving past the system's own time",
         .entry = entryOf(NeighbourEntry::Incomplete),
         .changes = {{"192.168.1.50", 4000, entryOf(NeighbourEntry::Failed)}},
         .resolveTimeMs = 3000,
         .reasonHas = "the neighbour resolution of 192.168.1.50 did not end within 3.3 s",
         .waits = true,
         .clockMs = 3300},
        {.what = "a system that asks longer is waited for longer",
         .entry = entryOf(NeighbourEntry::Incomplete),
         .changes = {{"192.168.1.50", 5500, entryOf(NeighbourEntry::Failed)}},
         .resolveTimeMs = 6000,
         .outcome = ProbeOutcome::NoAnswer,
         .waits = true,
         .clockMs = 5500},
        {.what = "resolving, the system does not say how long it asks",
         .entry = entryOf(NeighbourEntry::Incomplete),
         .reasonHas = "did not end within 3.3 s",
         .waits = true,
         .clockMs = 3300},
        // ARP probes of the process's own, beside the echo.
        {.what = "own probes answered",
         .entry = entryOf(NeighbourEntry::Incomplete),
         .asking = ArpAsking::Probes,
         .arpAnswers = true,
         .outcome = ProbeOutcome::Answered,
         .reasonHas = "answers ARP, not ICMP echo",
         .asksArp = true},
        {.what = "own probes unanswered while the system still asks: free sooner",
         .entry = entryOf(NeighbourEntry::Incomplete),
         .asking = ArpAsking::Probes,
         .outcome = ProbeOutcome::NoAnswer,
         .asksArp = true},
        {.what = "own probes unanswered, an old entry: free",
         .entry = entryOf(NeighbourEntry::Stale, 30000),
         .asking = ArpAsking::Probes,
         .outcome = ProbeOutcome::NoAnswer,
         .asksArp = true},
        {.what = "own probes unanswered, but the system's request was",
         .entry = entryOf(NeighbourEntry::Reachable, 0),
         .asking = ArpAsking::Probes,
         .outcome = ProbeOutcome::Answered,
         .reasonHas = "answers ARP, not ICMP echo",
         .asksArp = true},
        {.what = "own probes could not go out: the system's resolution is waited for",
         .entry = entryOf(NeighbourEntry::Incomplete),
         .changes = {{"192.168.1.50", 2000, entryOf(NeighbourEntry::Failed)}},
         .resolveTimeMs = 3000,
         .asking = ArpAsking::Probes,
         .arpResult = 101,
         .outcome = ProbeOutcome::NoAnswer,
         .waits = true,
         .clockMs = 2000,
         .asksArp = true},
        // The system's resolution asked anew (Windows), for an old entry only.
        {.what = "old entry, resolved anew and answered",
         .entry = entryOf(NeighbourEntry::Stale, 30000),
         .asking = ArpAsking::Resolve,
         .arpAnswers = true,
         .outcome = ProbeOutcome::Answered,
         .reasonHas = "answers ARP, not ICMP echo",
         .asksArp = true},
        {.what = "old entry, resolved anew without an answer",
         .entry = entryOf(NeighbourEntry::Stale, 30000),
         .asking = ArpAsking::Resolve,
         .outcome = ProbeOutcome::NoAnswer,
         .asksArp = true},
        {.what = "old entry, the resolution could not be asked for",
         .entry = entryOf(NeighbourEntry::Stale, 30000),
         .asking = ArpAsking::Resolve,
         .arpResult = 50,
         .reasonHas = oldReason,
         .namesOldEntry = true,
         .asksArp = true},
        {.what = "resolving, with a resolution of its own to wait for",
         .entry = entryOf(NeighbourEntry::Incomplete),
         .changes = {{"192.168.1.50", 2500, entryOf(NeighbourEntry::Failed)}},
         .resolveTimeMs = 3000,
         .asking = ArpAsking::Resolve,
         .outcome = ProbeOutcome::NoAnswer,
         .waits = true,
         .clockMs = 2500},
    };
    for (const Case& c : cases) {
        netfake::reset();
        reports.clear();
        Neighbour entry = c.entry;
        entry.resolveTimeMs = c.resolveTimeMs;
        script().neighbours = {{"192.168.1.50", entry}};
        script().neighbourChanges = c.changes;
        script().arp.asking = c.asking;
        script().arp.result = c.arpResult;
        script().arp.answers = [&c](const std::string&) { return c.arpAnswers; };
        TRKCScanTarvikDevice scanner(500);
        const NewAddressProbe found = scanner.probe("192.168.1.50");
        EXPECT_EQ(found.outcome, c.outcome) << c.what << ": " << found.reason;
        if (c.reasonHas.empty()) {
            EXPECT_EQ(found.reason, "") << c.what;
        } else {
            EXPECT_NE(found.reason.find(c.reasonHas), std::string::npos)
                << c.what << ": " << found.reason;
        }
        EXPECT_EQ(found.oldEntryMac, c.namesOldEntry ? "02-56-4C-00-00-07" : "") << c.what;
        EXPECT_EQ(found.address, "192.168.1.50") << c.what;
        EXPECT_EQ(log().neighbourWaits.size(), c.waits ? 1u : 0u) << c.what;
        EXPECT_EQ(netfake::clockMs(), c.clockMs) << c.what;
        EXPECT_EQ(log().arpAsked.size(), c.asksArp ? 1u : 0u) << c.what;
        if (c.asking == ArpAsking::Probes && c.asksArp) {
            EXPECT_EQ(log().arpAsked[0].requests, 3u) << c.what;
            EXPECT_EQ(log().arpAsked[0].withinMs, 1000u) << c.what;
        }
        EXPECT_EQ(log().echoTargets, std::vector<std::string>{"192.168.1.50"}) << c.what;
        EXPECT_TRUE(errors().empty()) << c.what;
    }
}

// The journal keeps main's lines and says why an old entry was not taken for an answer.
TEST_F(ProbeTest, AnOldEntryIsSaidInTheJournal) {
    script().neighbours = {{"198.18.0.47", entryOf(NeighbourEntry::Stale, 12300)}};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_FALSE(scanner.testPing("198.18.0.47"));
    EXPECT_EQ(scanner.lastProbeOutcome, ProbeOutcome::NotChecked);
    EXPECT_EQ(infos(), (std::vector<std::string>{
                           "Call to IcmpSendEcho return 0.", "Request timeout.",
                           "The neighbour entry of 198.18.0.47 (02-56-4C-00-00-07) is old "
                           "(STALE, confirmed 12.3 s before the echo): no answer to this "
                           "probe"}));
    EXPECT_EQ(scanner.lastProbeReason,
              "an old neighbour entry (STALE, confirmed 12.3 s before the echo) names "
              "02-56-4C-00-00-07 at 198.18.0.47, and nothing answered the echo");
}

// What a scan heard settles an old entry: its device gone elsewhere means free, heard
// at the address means in use; anything else stays as the probe left it.
TEST_F(ProbeTest, AScanSettlesAnOldEntry) {
    const NewAddressProbe old{ProbeOutcome::NotChecked, "an old neighbour entry ...",
                              "02-56-4C-00-00-07", "198.18.0.47"};
    struct Case {
        const char* what;
        NewAddressProbe probe;
        std::vector<std::pair<std::string, std::string>> listed;  // MAC, address
        std::vector<OtherAddress> others;
        ProbeOutcome outcome;
        std::string reason;
    };
    const Case cases[] = {
        {"its device answers elsewhere",
         old,
         {{"02-56-4C-00-00-07", "198.18.0.60"}},
         {},
         ProbeOutcome::NoAnswer,
         "its old neighbour entry names 02-56-4C-00-00-07, which now answers at 198.18.0.60"},
        {"its device answers there",
         old,
         {{"02-56-4C-00-00-07", "198.18.0.47"}},
         {},
         ProbeOutcome::Answered,
         "02-56-4C-00-00-07 answers the scan there, not ICMP echo"},
        {"its device answers elsewhere and there too",
         old,
         {{"02-56-4C-00-00-07", "198.18.0.60"}},
         {{"02-56-4C-00-00-07", "198.18.0.47"}},
         ProbeOutcome::Answered,
         "02-56-4C-00-00-07 answers the scan there, not ICMP echo"},
        {"not heard",
         old,
         {{"02-56-4C-00-00-08", "198.18.0.60"}},
         {},
         ProbeOutcome::NotChecked,
         old.reason},
        {"another device at the address, but not the entry's",
         old,
         {{"02-56-4C-00-00-08", "198.18.0.47"}},
         {},
         ProbeOutcome::NotChecked,
         old.reason},
        {"a probe that needs no settling",
         {ProbeOutcome::NotChecked, "the echo failed with error 11050", "", "198.18.0.47"},
         {{"02-56-4C-00-00-07", "198.18.0.60"}},
         {},
         ProbeOutcome::NotChecked,
         "the echo failed with error 11050"},
        {"free already",
         {ProbeOutcome::NoAnswer, "", "", "198.18.0.47"},
         {},
         {},
         ProbeOutcome::NoAnswer,
         ""},
    };
    for (const Case& c : cases) {
        DeviceList devices;
        for (const auto& [mac, address] : c.listed) {
            auto device = std::make_unique<TRKCTarvikDevice>();
            device->macAddressText = mac;
            device->ipAddressText = address;
            devices.push_back(std::move(device));
        }
        ScanResult scan;
        scan.devices = &devices;
        scan.otherAddresses = c.others;
        const NewAddressProbe settled = settleProbe(c.probe, scan);
        EXPECT_EQ(settled.outcome, c.outcome) << c.what;
        EXPECT_EQ(settled.reason, c.reason) << c.what;
        EXPECT_EQ(settled.oldEntryMac.empty(),
                  c.outcome != ProbeOutcome::NotChecked || c.probe.oldEntryMac.empty())
            << c.what;
    }
    // A scan that listed nothing at all settles nothing.
    EXPECT_EQ(settleProbe(old, ScanResult{}).outcome, ProbeOutcome::NotChecked);
}

}  // namespace
