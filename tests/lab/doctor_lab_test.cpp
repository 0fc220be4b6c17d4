// velmora-cli doctor in the PC namespace of a private lab: a clean namespace, a
// stateful firewall that drops the devices' replies (and a scan that finds
// nothing behind it), the same firewall with source port 7010 let in, and an
// ordinary user with and without the right to ping sockets. Firewall rules and
// sysctls are set inside the lab's PC namespace only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "LabCli.h"

namespace {

constexpr uid_t kUser = 1500;  // an unused uid and gid for the ordinary user

using lab::CliRun;

class DoctorLab : public lab::HomeFolderTest {
  protected:
    void SetUp() override {
        HomeFolderTest::SetUp();
        if (IsSkipped()) return;
        // The ordinary user's home is the user's own.
        if (::chown(home_.c_str(), kUser, kUser) != 0) FAIL() << "chown " << home_;
    }

    // velmora-cli with args in the PC namespace, as root or as the ordinary user;
    // stdout and stderr together.
    CliRun cli(const lab::LabFixture& lab, const std::vector<std::string>& args,
               bool asUser = false) {
        return runProgramInPc(lab, VELMORA_CLI, args,
                              {.user = asUser ? kUser : 0, .errorsInOut = true});
    }

    // A command in the PC namespace that must succeed (nft, sysctl).
    void inPc(const lab::LabFixture& lab, const std::vector<std::string>& argv) {
        std::string output;
        ASSERT_EQ(lab.runInPc(argv, &output), 0) << output;
    }

    // The PC's firewall drops what comes in (an input chain "inet filter input" of
    // policy drop), for rules that let some of it in.
    void dropIncoming(const lab::LabFixture& lab) {
        inPc(lab, {"nft", "add table inet filter"});
        inPc(lab,
             {"nft",
              "add chain inet filter input { type filter hook input priority 0; policy drop; }"});
    }
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(DoctorLab, RootInACleanNamespaceFindsNoProblem) {
    LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 1});

    CliRun r = cli(lab, {"doctor"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "broadcast routes: ok: " + lab.pcAddress(0) + " (lab0), " +
                               lab.pcAddress(1) + " (lab1)\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "ICMP echo: ok: ")) << r.out;
    EXPECT_TRUE(has(r.out, "firewall: ok: ")) << r.out;
    EXPECT_TRUE(has(r.out, "journal folder: ok: " + (home_ / "Tarvik_Data").string())) << r.out;
    // Doctor sends nothing: the simulators heard nothing.
    EXPECT_TRUE(lab.recordLines(0, "rx ").empty());
    EXPECT_TRUE(lab.recordLines(1, "rx ").empty());
}

// The cable of one adapter pulled: the far end of its link goes down, so the PC's end
// has no carrier. Doctor calls it a problem and scan names it beside what the other
// network answered; with the link back, all is well again.
TEST_F(DoctorLab, APulledCableIsAProblemAndScanNamesIt) {
    LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 2});
    const std::string lost = "lab1 (" + lab.pcAddress(1) + "): no link (cable?)";
    ASSERT_EQ(lab.runInSegment(1, {"ip", "link", "set", "lan", "down"}), 0);

    CliRun doctor = cli(lab, {"doctor"});
    EXPECT_EQ(doctor.code, 1) << doctor.out;
    EXPECT_TRUE(has(doctor.out, "broadcast routes: problem: " + lost + "; a scan sends from " +
                                    lab.pcAddress(0) + " (lab0) only.\n"))
        << doctor.out;
    CliRun scan = cli(lab, {"scan"});
    EXPECT_EQ(scan.code, 0) << scan.out;
    EXPECT_TRUE(has(scan.out, "velmora-cli: " + lost + "\n")) << scan.out;
    EXPECT_TRUE(has(scan.out, lab::generatedMac(0, 1))) << scan.out;
    EXPECT_FALSE(has(scan.out, lab::generatedMac(1, 0))) << scan.out;
    EXPECT_TRUE(lab.recordLines(1, "rx ").empty()) << "a request reached the unplugged network";

    ASSERT_EQ(lab.runInSegment(1, {"ip", "link", "set", "lan", "up"}), 0);
    CliRun back = cli(lab, {"doctor"});
    EXPECT_EQ(back.code, 0) << back.out;
    EXPECT_TRUE(has(back.out, "broadcast routes: ok: " + lab.pcAddress(0) + " (lab0), " +
                                  lab.pcAddress(1) + " (lab1)\n"))
        << back.out;
    scan = cli(lab, {"scan"});
    EXPECT_FALSE(has(scan.out, "no link")) << scan.out;
    EXPECT_TRUE(has(scan.out, lab::generatedMac(1, 1))) << scan.out;
}

TEST_F(DoctorLab, AStatefulFirewallDropsTheRepliesUntilSourcePort7010IsLetIn) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 2});

    // The usual "deny incoming" set-up of a desktop firewall.
    ASSERT_NO_FATAL_FAILURE(dropIncoming(lab));
    inPc(lab, {"nft", "add rule inet filter input ct state established,related accept"});

    CliRun scan = cli(lab, {"scan"});
    EXPECT_EQ(scan.code, 0);
    EXPECT_TRUE(has(scan.out, "no device answered the scan request sent from")) << scan.out;
    EXPECT_FALSE(has(scan.out, lab::generatedMac(0, 0))) << scan.out;

    CliRun blocked = cli(lab, {"doctor"});
    EXPECT_EQ(blocked.code, 1) << blocked.out;
    EXPECT_TRUE(has(blocked.out, "firewall: problem: the input chain \"inet filter input\""))
        << blocked.out;
    EXPECT_TRUE(has(blocked.out, "source port 7010")) << blocked.out;
    EXPECT_TRUE(has(blocked.out, "ufw allow proto udp from any port 7010")) << blocked.out;
    EXPECT_TRUE(has(blocked.out, "broadcast routes: ok: ")) << blocked.out;

    inPc(lab, {"nft", "add rule inet filter input udp sport 7010 accept"});
    CliRun open = cli(lab, {"doctor"});
    EXPECT_EQ(open.code, 0) << open.out;
    EXPECT_TRUE(has(open.out, "firewall: ok: ")) << open.out;

    scan = cli(lab, {"scan"});
    EXPECT_EQ(scan.code, 0);
    EXPECT_TRUE(has(scan.out, lab::generatedMac(0, 0))) << scan.out;
    EXPECT_TRUE(has(scan.out, lab::generatedMac(0, 1))) << scan.out;
}

// Rules judged by what they do to the devices' replies, each ruleset checked against
// a scan through it.
TEST_F(DoctorLab, RulesAreJudgedByWhatTheyDo) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    const std::string device = lab::generatedMac(0, 0);
    struct Case {
        const char* what;
        std::vector<std::string> rules;  // nft commands
        int code;
        std::string line;
        bool scanFinds;
    };
    const Case cases[] = {
        {"a blocklist of sources under policy accept",
         {"add table inet filter",
          "add chain inet filter input { type filter hook input priority 0; policy accept; }",
          "add set inet filter blocklist { type ipv4_addr; elements = { 192.0.2.7, 192.0.2.9 } "
          "}",
          "add rule inet filter input ip saddr @blocklist drop"},
         0,
         "firewall: note: the input chain \"inet filter input\" drops the replies of some "
         "sources only",
         true},
        {"policy drop, source port 7010 let in on wg0 only",
         {"add table inet filter",
          "add chain inet filter input { type filter hook input priority 0; policy drop; }",
          "add rule inet filter input ct state established,related accept",
          "add rule inet filter input iifname \"wg0\" udp sport 7010 accept"},
         1,
         "firewall: problem: the input chain \"inet filter input\" drops every device's reply "
         "to a scan that comes in on any adapter but wg0 (lab0 among them). Fix: ",
         false},
        {"a prerouting chain drops the replies",
         {"add table inet filter",
          "add chain inet filter pre { type filter hook prerouting priority -150; }",
          "add rule inet filter pre udp sport 7010 drop"},
         1,
         "firewall: problem: the prerouting chain \"inet filter pre\" drops UDP",
         false},
        {"an ingress chain on the adapter drops the replies",
         {"add table netdev edge",
          "add chain netdev edge in { type filter hook ingress device lab0 priority 0; }",
          "add rule netdev edge in udp sport 7010 drop"},
         1,
         "firewall: problem: the ingress chain \"netdev edge in\" drops every device's reply to "
         "a scan that comes in on the device it is bound to (nft -j does not name it). Fix: ",
         false},
    };
    for (const Case& c : cases) {
        inPc(lab, {"nft", "flush ruleset"});
        for (const auto& rule : c.rules) inPc(lab, {"nft", rule});
        CliRun r = cli(lab, {"doctor"});
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
        EXPECT_TRUE(has(r.out, c.line)) << c.what << "\n" << r.out;
        CliRun scan = cli(lab, {"scan"});
        EXPECT_EQ(has(scan.out, device), c.scanFinds) << c.what << "\n" << scan.out;
    }
    inPc(lab, {"nft", "flush ruleset"});
}

TEST_F(DoctorLab, AnOrdinaryUserIsToldOfTheMissingPingRightAndCannotReadTheFirewall) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    ASSERT_NO_FATAL_FAILURE(dropIncoming(lab));

    // No group may open a ping socket.
    inPc(lab, {"sysctl", "-q", "-w", "net.ipv4.ping_group_range=1 0"});
    CliRun refused = cli(lab, {"doctor"}, true);
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_TRUE(has(refused.out,
                    "ICMP echo: problem: this user may not send ICMP echo: "
                    "net.ipv4.ping_group_range (\"1 0\")"))
        << refused.out;
    EXPECT_TRUE(has(refused.out, "sysctl -w net.ipv4.ping_group_range=")) << refused.out;
    EXPECT_TRUE(has(refused.out, "firewall: cannot tell (run as root to check the firewall)\n"))
        << refused.out;
    EXPECT_TRUE(has(refused.out, "broadcast routes: ok: " + lab.pcAddress(0) + " (lab0)"))
        << refused.out;
    EXPECT_TRUE(has(refused.out, "journal folder: ok: ")) << refused.out;

    // As on a usual desktop: every group may.
    inPc(lab, {"sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"});
    CliRun allowed = cli(lab, {"doctor"}, true);
    EXPECT_EQ(allowed.code, 0) << allowed.out;
    EXPECT_TRUE(has(allowed.out, "ICMP echo: ok: ping socket")) << allowed.out;
    // One line per check and nothing else: what nftables itself says to a user who may
    // not read the rules stays out of sight, unless -v asks for it.
    EXPECT_FALSE(has(allowed.out, "Operation not permitted")) << allowed.out;
    EXPECT_EQ(std::count(allowed.out.begin(), allowed.out.end(), '\n'), 5) << allowed.out;
    CliRun verbose = cli(lab, {"doctor", "-v"}, true);
    EXPECT_EQ(verbose.code, 0) << verbose.out;
    EXPECT_TRUE(has(verbose.out, "velmora-cli: note: firewall: ")) << verbose.out;
}

TEST_F(DoctorLab, AJournalFolderTheUserCannotWriteIsAProblem) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    inPc(lab, {"sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"});
    std::filesystem::create_directories(home_ / "Tarvik_Data");  // root's, mode 755

    CliRun r = cli(lab, {"doctor"}, true);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(has(r.out, "journal folder: problem: " + (home_ / "Tarvik_Data").string() +
                               " cannot be written (Permission denied)"))
        << r.out;
}

}  // namespace
