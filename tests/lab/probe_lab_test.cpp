// The address-in-use probe of velmora-cli against the kernel's ICMP and ARP, in the
// PC namespace of a private lab: through the raw socket (root, where the namespace's
// ping group range refuses ping sockets, and whose own ARP probes go out beside the
// echo) and through a ping socket (an ordinary user, who waits for the kernel's
// resolution). The segment's own end holds an address whose host drops echo requests
// but answers ARP, as a host firewall makes it; nft rules in the segment lose the
// first ARP request, or a share of every packet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "LabCli.h"

using nlohmann::json;

namespace {

using lab::CliRun;

constexpr uid_t kUser = 1500;  // an unused uid and gid for the ordinary user

// Who probes: root through the raw socket, or the ordinary user through a ping socket.
enum class Prober { RootRawSocket, UserPingSocket };

class ProbeLab : public lab::HomeFolderTest {
  protected:
    // velmora-cli with args in the PC namespace, as prober; the namespace's ping group
    // range is set to make it use the socket its name says.
    CliRun cli(const lab::LabFixture& lab, Prober prober, const std::vector<std::string>& args) {
        const bool user = prober == Prober::UserPingSocket;
        const std::string range = user ? "0 2147483647" : "1 0";
        if (lab.runInPc({"sysctl", "-qw", "net.ipv4.ping_group_range=" + range}) != 0) return {};
        if (!giveHomeAndJournalTo(kUser)) return {};
        return runProgramInPc(lab, VELMORA_CLI, args, {.user = user ? kUser : 0});
    }

    // An address of the segment's own end, whose host drops every echo request; ARP
    // it still answers.
    static bool addQuietHost(const lab::LabFixture& lab, const std::string& address) {
        const std::string range = lab.range(0);
        const std::string prefix = range.substr(range.find('/'));
        return lab.runInSegment(0, {"ip", "addr", "add", address + prefix, "dev", "lan"}) == 0 &&
               lab.runInSegment(0, {"nft", "add table ip quiet"}) == 0 &&
               lab.runInSegment(0, {"nft",
                                    "add chain ip quiet in { type filter hook input "
                                    "priority 0; }"}) == 0 &&
               lab.runInSegment(0, {"nft", "add rule ip quiet in icmp type echo-request drop"}) ==
                   0;
    }

    // The PC forgets what it knew of address: the next echo makes it ask anew.
    static bool forget(const lab::LabFixture& lab, const std::string& address) {
        return lab.runInPc({"ip", "neigh", "flush", "to", address}) == 0;
    }

    // The MAC of the segment's end, which answers ARP for every address it holds, in
    // the record's form.
    static std::string segmentMac(const lab::LabFixture& lab) {
        std::string text;
        if (lab.runInSegment(0, {"cat", "/sys/class/net/lan/address"}, &text) != 0) return {};
        std::string mac;
        for (char c : text) {
            if (c == '\n') break;
            mac += c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return mac;
    }

    // The segment drops the next ARP request for address, and no other (an nft ARP
    // rule whose counter starts anew).
    static bool loseFirstArpRequest(const lab::LabFixture& lab, const std::string& address) {
        lab.runInSegment(0, {"nft", "delete table arp first"});
        return lab.runInSegment(0, {"nft", "add table arp first"}) == 0 &&
               lab.runInSegment(0, {"nft",
                                    "add chain arp first in { type filter hook input "
                                    "priority 0; }"}) == 0 &&
               lab.runInSegment(0, {"nft",
                                    "add rule arp first in arp operation request arp "
                                    "daddr ip " +
                                        address + " numgen inc mod 1000 0 drop"}) == 0;
    }
};

class ProbeLabBySocket : public ProbeLab, public ::testing::WithParamInterface<Prober> {};

TEST_P(ProbeLabBySocket, HostThatDropsEchoButAnswersArpIsInUse) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    const std::string quiet = lab::addressPlus(lab.pcAddress(0), 76);
    ASSERT_TRUE(addQuietHost(lab, quiet));

    // Each probe finds the PC knowing nothing of the address: its echo makes the PC ask.
    ASSERT_TRUE(forget(lab, quiet));
    CliRun text = cli(lab, GetParam(), {"probe", quiet});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out, "in use (answers ARP, not ICMP echo)\n");
    ASSERT_TRUE(forget(lab, quiet));
    CliRun asJson = cli(lab, GetParam(), {"probe", quiet, "--json"});
    EXPECT_EQ(asJson.code, 0) << asJson.err;
    EXPECT_EQ(
        json::parse(asJson.out),
        (json{{"address", quiet}, {"answered", true}, {"reason", "answers ARP, not ICMP echo"}}));

    // set-ip does not hand the address out.
    ASSERT_TRUE(forget(lab, quiet));
    CliRun setIp = cli(lab, GetParam(), {"set-ip", lab::generatedMac(0, 0), quiet});
    EXPECT_EQ(setIp.code, 3) << setIp.err;
    EXPECT_NE(setIp.err.find("This IP Address is already used in your network.\nvelmora-cli: " +
                             quiet + " answers ARP, not ICMP echo.\n"),
              std::string::npos)
        << setIp.err;
    EXPECT_TRUE(lab.recordLines(0, "set-address").empty()) << "an address change was sent";

    // An address nothing holds is still free.
    CliRun free = cli(lab, GetParam(), {"probe", lab::addressPlus(lab.pcAddress(0), 60)});
    EXPECT_EQ(free.code, 0) << free.err;
    EXPECT_EQ(free.out, "free\n");
}

// Probed again while the PC's entry from the last probe is still there, but was not
// confirmed since this echo: no answer either way. Root asks by ARP itself; an ordinary
// user cannot tell, and says which device the entry names. Never free.
TEST_P(ProbeLabBySocket, AQuietHostWhoseEntryIsOldIsNeverFree) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    const std::string quiet = lab::addressPlus(lab.pcAddress(0), 76);
    ASSERT_TRUE(addQuietHost(lab, quiet));
    const std::string mac = segmentMac(lab);
    ASSERT_FALSE(mac.empty());
    ASSERT_EQ(cli(lab, GetParam(), {"probe", quiet}).out, "in use (answers ARP, not ICMP echo)\n");
    for (int again = 0; again < 2; ++again) {
        CliRun r = cli(lab, GetParam(), {"probe", quiet});
        if (GetParam() == Prober::RootRawSocket) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.out, "in use (answers ARP, not ICMP echo)\n");
        } else {
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_EQ(r.out.rfind("cannot tell: an old neighbour entry (REACHABLE, confirmed ", 0),
                      0u)
                << r.out;
            EXPECT_NE(r.out.find("names " + mac + " at " + quiet + ", and nothing answered"),
                      std::string::npos)
                << r.out;
        }
    }
    CliRun setIp = cli(lab, GetParam(), {"set-ip", lab::generatedMac(0, 0), quiet});
    EXPECT_EQ(setIp.code, GetParam() == Prober::RootRawSocket ? 3 : 1) << setIp.err;
    EXPECT_TRUE(lab.recordLines(0, "set-address").empty()) << "an address change was sent";
}

// A host that answers echo and ARP, but whose first ARP answer is lost: the kernel's
// next request, about a second in, is answered, just as the echo's wait ends. The
// probe waits for the resolution (or asks by ARP itself): in use, every time.
TEST_P(ProbeLabBySocket, AHostWhoseFirstArpAnswerIsLostIsInUse) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    const std::string device = lab::addressPlus(lab.pcAddress(0), 1);
    int inUse = 0;
    constexpr int kProbes = 3;
    for (int n = 0; n < kProbes; ++n) {
        ASSERT_TRUE(forget(lab, device));
        ASSERT_TRUE(loseFirstArpRequest(lab, device));
        CliRun r = cli(lab, GetParam(), {"probe", device});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.rfind("in use", 0), 0u) << r.out;
        inUse += r.out.rfind("in use", 0) == 0;
    }
    std::printf("[ figures  ] first ARP request lost: %d of %d probes in use\n", inUse, kProbes);
}

// A device leaves an address for another one; the PC's entry for the old address still
// names its MAC. Probed right after, the address is free: root's own ARP gets no
// answer; an ordinary user's probe scans and hears the device elsewhere. set-ip then
// gives the address to another device.
TEST_P(ProbeLabBySocket, AnAddressADeviceHasJustLeftIsFree) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    const std::string mac = segmentMac(lab);
    ASSERT_FALSE(mac.empty());
    const std::string left = lab::addressPlus(lab.pcAddress(0), 46);
    const std::string now = lab::addressPlus(lab.pcAddress(0), 59);
    std::string output;
    // A device whose MAC is the segment end's own, as a real device's is its interface's.
    ASSERT_EQ(lab.runLab({"sim", "--segment", "0", "control", "--",
                          "add mac=" + mac + ",addr=" + left + "/18,name=Mover"},
                         &output),
              0)
        << output;
    ASSERT_TRUE(forget(lab, left));
    ASSERT_EQ(cli(lab, GetParam(), {"probe", left}).out, "in use\n");
    CliRun moved = cli(lab, GetParam(), {"set-ip", mac, now});
    ASSERT_EQ(moved.code, 0) << moved.err;

    CliRun probe = cli(lab, GetParam(), {"probe", left});
    EXPECT_EQ(probe.code, 0) << probe.err;
    if (GetParam() == Prober::RootRawSocket) {
        EXPECT_EQ(probe.out, "free\n");
    } else {
        EXPECT_EQ(probe.out, "free (its old neighbour entry names " + mac +
                                 ", which now answers at " + now + ")\n");
    }
    CliRun setIp = cli(lab, GetParam(), {"set-ip", lab::generatedMac(0, 0), left});
    EXPECT_EQ(setIp.code, 0) << setIp.err;
    EXPECT_EQ(lab.recordLines(0, "set-address mac=" + lab::generatedMac(0, 0)).size(), 1u);
}

// Under loss of a tenth of the packets that reach the segment (nft numgen: echo
// requests and ARP requests alike), a held address is almost never free: "free" needs
// the echo and three ARP requests lost.
TEST_P(ProbeLabBySocket, UnderLossAHeldAddressIsAlmostNeverFree) {
    constexpr int kDevices = 30;
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = kDevices});
    for (const auto& family : {"ip", "arp"}) {
        const std::string table = std::string(family) + " loss";
        ASSERT_EQ(lab.runInSegment(0, {"nft", "add table " + table}), 0);
        ASSERT_EQ(lab.runInSegment(0, {"nft", "add chain " + table +
                                                  " in { type filter hook input priority -10; }"}),
                  0);
        ASSERT_EQ(
            lab.runInSegment(0, {"nft", "add rule " + table + " in numgen random mod 10 0 drop"}),
            0);
    }
    int inUse = 0;
    int free = 0;
    int cannotTell = 0;
    for (int i = 0; i < kDevices; ++i) {
        const std::string address = lab::addressPlus(lab.pcAddress(0), 1 + i);
        CliRun r = cli(lab, GetParam(), {"probe", address});
        inUse += r.out.rfind("in use", 0) == 0;
        free += r.out.rfind("free", 0) == 0;
        cannotTell += r.out.rfind("cannot tell", 0) == 0;
    }
    std::printf("[ figures  ] 10%% loss: %d held addresses: %d in use, %d free, %d cannot tell\n",
                kDevices, inUse, free, cannotTell);
    EXPECT_LE(free, 1);
    EXPECT_EQ(inUse + free + cannotTell, kDevices);
}

INSTANTIATE_TEST_SUITE_P(Sockets, ProbeLabBySocket,
                         ::testing::Values(Prober::RootRawSocket, Prober::UserPingSocket),
                         [](const auto& instance) {
                             return instance.param == Prober::RootRawSocket ? "RootRawSocket"
                                                                            : "UserPingSocket";
                         });

// A raw socket hears every ICMP message of the host, also the host-unreachable that
// the PC's own stack gives seconds later about an earlier probe's echo: that is not
// taken for the answer to the next one.
TEST_F(ProbeLab, FreeAddressesOneAfterAnotherThroughTheRawSocketAreAllFree) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 0});
    for (uint32_t n = 100; n < 116; ++n) {
        const std::string address = lab::addressPlus(lab.pcAddress(0), n);
        CliRun r = cli(lab, Prober::RootRawSocket, {"probe", address});
        EXPECT_EQ(r.code, 0) << address << ": " << r.err;
        EXPECT_EQ(r.out, "free\n") << address;
    }
}

// The installer's own flow: probe, then set-ip a moment later. The second echo meets
// the PC's own host-unreachable (its ARP request went unanswered): free all the same.
TEST_F(ProbeLab, FreeAddressProbedTwiceAMomentApartByAnOrdinaryUserIsFreeBothTimes) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 0});
    const std::string address = lab::addressPlus(lab.pcAddress(0), 40);
    CliRun before = cli(lab, Prober::UserPingSocket, {"probe", address});
    // 1.2 s after the first probe's end: the kernel still asks for the address, and gives
    // up on it while the second echo waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    CliRun after = cli(lab, Prober::UserPingSocket, {"probe", address});
    EXPECT_EQ(before.code, 0) << before.err;
    EXPECT_EQ(before.out, "free\n");
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(after.out, "free\n");
}

}  // namespace
