// doctor's checks over the scripted platform: each check's line, ok or the problem
// and its fix, and that nothing is sent on the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DoctorFixture.h"
#include "NetPlatformFake.h"

using testsupport::Doctor;
using testsupport::readOnlyFolderKeepsOut;

namespace {

TEST_F(Doctor, AllWellIsOkLinesAndExitZeroWithNothingSent) {
    netfake::script().receiveRoomReplies = 70000;
    std::string out;
    EXPECT_EQ(run(out), 0) << out;
    EXPECT_EQ(out,
              "broadcast routes: ok: 192.168.1.10 (eth0), 10.0.0.5 (wlan0)\n"
              "ICMP echo: ok: ping socket (net.ipv4.ping_group_range \"0 2147483647\")\n"
              "firewall: ok: no chain drops UDP replies from source port 7010 (input, "
              "prerouting and ingress chains looked at: 0)\n"
              "receive buffers: ok: net.core.rmem_max is 212992 bytes, room for about 70000 "
              "replies at once on one network\n"
              "journal folder: ok: " +
                  (home_ / "Tarvik_Data").string() + " can be written\n");
    EXPECT_TRUE(netfake::log().sent.empty());
    EXPECT_TRUE(netfake::log().echoTargets.empty());
    EXPECT_EQ(netfake::log().exchanges, 0);
}

TEST_F(Doctor, EachProblemMakesItsLineAndExitOne) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"no usable route",
         [] { netfake::script().forwardRows = {netfake::broadcastRow("127.0.0.1")}; },
         "broadcast routes: problem: none"},
        {"an adapter without link",
         [] {
             netfake::script().adapters.push_back(
                 netfake::adapterWithoutLink("lab1", {"198.18.64.1"}));
         },
         "broadcast routes: problem: lab1 (198.18.64.1): no link (cable?); a scan sends from "
         "192.168.1.10 (eth0), 10.0.0.5 (wlan0) only.\n"},
        {"the only adapters without link",
         [] {
             netfake::script().forwardRows = {netfake::broadcastRow("127.0.0.1")};
             netfake::script().adapters = {netfake::adapterWithoutLink("lab0", {"198.18.0.1"}),
                                           netfake::adapterWithoutLink("lab1", {"198.18.64.1"})};
         },
         "broadcast routes: problem: lab0 (198.18.0.1): no link (cable?); lab1 (198.18.64.1): no "
         "link (cable?); so a scan sends nothing.\n"},
        {"no ICMP",
         [] {
             netfake::script().icmpAccess = netplat::IcmpAccess::None;
             netfake::script().pingGroupRange = "1 0";
         },
#ifdef _WIN32
         "ICMP echo: problem: the ICMP helper (IcmpCreateFile) cannot be opened; the probe "
         "before an address change cannot tell whether the address is in use."},
#else
         "ICMP echo: problem: this user may not send ICMP echo: net.ipv4.ping_group_range (\"1 "
         "0\") holds none of this user's groups and the process has no cap_net_raw"},
#endif
        {"neighbour table unreadable", [] { netfake::script().neighbourResult = 13; },
         "ICMP echo: problem: the neighbour table cannot be read (system error 13), so the probe "
         "before an address change cannot tell whether an address that gets no echo reply is "
         "free."},
        {"journal folder not writable",
         [this] {
             std::filesystem::create_directories(home_ / "Tarvik_Data");
             std::filesystem::permissions(
                 home_ / "Tarvik_Data",
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         },
         "journal folder: problem: "},
        {"journal folder is a file",
         [this] { std::ofstream(home_ / "Tarvik_Data") << "not a folder"; },
         "journal folder: problem: "},
    };
    for (const auto& c : cases) {
        SetUp();
        c.spoil();
        std::string out;
        // Root writes anywhere: the folder case says nothing there.
        if (std::string(c.what) == "journal folder not writable" && !readOnlyFolderKeepsOut())
            continue;
        EXPECT_EQ(run(out), 1) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;
    }
}

TEST_F(Doctor, ReceiveBuffersTooSmallForALargeSiteAreANoteNotAProblem) {
    netfake::script().receiveRoomReplies = 26624;
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_NE(out.find("receive buffers: note: net.core.rmem_max is 212992 bytes: a scan by an "
                       "ordinary user holds about 26624 replies at once on one network, too few "
                       "for a site of 60000 devices. Raise it: sudo sysctl -w "
                       "net.core.rmem_max=8388608"),
              std::string::npos)
        << out;
    netfake::script().receiveRoomResult = 2;
    EXPECT_EQ(run(out), 0);
    EXPECT_NE(out.find("receive buffers: cannot tell (the system does not say)\n"),
              std::string::npos)
        << out;
}

TEST_F(Doctor, ARawSocketServesWhenPingSocketsAreRefused) {
    netfake::script().icmpAccess = netplat::IcmpAccess::RawSocket;
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_NE(out.find("ICMP echo: ok: raw socket (cap_net_raw)"), std::string::npos) << out;
}

TEST_F(Doctor, TheIcmpHelperNeedsNoPrivilege) {
    netfake::script().icmpAccess = netplat::IcmpAccess::IcmpHelper;
    netfake::script().echo.answers = [](const std::string& target) {
        return target == "127.0.0.1";
    };
    std::string out;
    EXPECT_EQ(run(out), 0);
    EXPECT_NE(out.find("ICMP echo: ok: the ICMP helper (IcmpSendEcho), which needs no privilege\n"),
              std::string::npos)
        << out;
    // It is tried with one echo to this PC's own loopback address, and nothing else.
    EXPECT_EQ(netfake::log().echoTargets, std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(netfake::log().sent.empty());
}

TEST_F(Doctor, AnIcmpHelperThatOpensButDoesNotEchoIsAProblem) {
    struct Case {
        const char* what;
        std::function<void(netfake::EchoScript&)> spoil;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no echo back", [](netfake::EchoScript& e) { e.answers = nullptr; },
         "the ICMP helper (IcmpSendEcho) opens, but its echo to 127.0.0.1 failed with error "
         "11010"},
        {"a failure on this host",
         [](netfake::EchoScript& e) {
             e.sendFailure = netplat::IcmpFailure::Local;
             e.sendSystemError = 5;
             e.error = 11050;
         },
         "the ICMP helper (IcmpSendEcho) opens, but its echo to 127.0.0.1 failed with error "
         "11050"},
    };
    for (const auto& c : cases) {
        SetUp();
        netfake::script().icmpAccess = netplat::IcmpAccess::IcmpHelper;
        c.spoil(netfake::script().echo);
        std::string out;
        EXPECT_EQ(run(out), 1) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << c.what << "\n" << out;
#ifdef _WIN32
        EXPECT_NE(out.find(std::string("ICMP echo: problem: ") + c.reason +
                           "; the probe before an address change cannot tell whether the "
                           "address is in use.\n"),
                  std::string::npos)
            << c.what << "\n"
            << out;
#endif
    }
}

TEST_F(Doctor, AFirewallThatCannotBeReadIsNoProblem) {
    std::string out;
    EXPECT_EQ(run(out, {false, true, "", "Operation not permitted"}), 0);
    EXPECT_NE(out.find("firewall: cannot tell (run as root to check the firewall)\n"),
              std::string::npos);
}

}  // namespace
