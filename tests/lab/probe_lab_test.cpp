// The address-in-use probe of velmora-cli against the kernel's ICMP and ARP, in the
// PC namespace of a private lab: through the raw socket (root, where the namespace's
// ping group range refuses ping sockets) and through a ping socket (an ordinary user).
// The segment's own end holds an address whose host drops echo requests but answers
// ARP, as a host firewall makes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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
        std::filesystem::create_directories(home_ / "Tarvik_Data");
        for (const auto& folder : {home_, home_ / "Tarvik_Data"}) {
            if (::chown(folder.c_str(), kUser, kUser) != 0) return {};
        }
        std::vector<std::string> argv = {VELMORA_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return runInPc(lab, argv, {.user = user ? kUser : 0});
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
};

class ProbeLabBySocket : public ProbeLab, public ::testing::WithParamInterface<Prober> {};

TEST_P(ProbeLabBySocket, HostThatDropsEchoButAnswersArpIsInUse) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    const std::string quiet = lab::addressPlus(lab.pcAddress(0), 76);
    ASSERT_TRUE(addQuietHost(lab, quiet));

    CliRun text = cli(lab, GetParam(), {"probe", quiet});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out, "in use (answers ARP, not ICMP echo)\n");
    CliRun asJson = cli(lab, GetParam(), {"probe", quiet, "--json"});
    EXPECT_EQ(asJson.code, 0) << asJson.err;
    EXPECT_EQ(
        json::parse(asJson.out),
        (json{{"address", quiet}, {"answered", true}, {"reason", "answers ARP, not ICMP echo"}}));

    // set-ip does not hand the address out.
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

INSTANTIATE_TEST_SUITE_P(Sockets, ProbeLabBySocket,
                         ::testing::Values(Prober::RootRawSocket, Prober::UserPingSocket),
                         [](const auto& info) {
                             return info.param == Prober::RootRawSocket ? "RootRawSocket"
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
