// velmora-cli doctor over the scripted platform, and its reading of nftables
// rulesets (JSON as `nft -j list ruleset` gives it) against a device's reply:
// UDP from source port 7010, in connection-tracking state "new".
#include <gtest/gtest.h>
#include <stdlib.h>  // setenv, _putenv_s
#include <unistd.h>  // geteuid

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliApp.h"
#include "CliDoctor.h"
#include "CliTestSupport.h"
#include "FirewallCheck.h"
#include "HostCheck.h"
#include "NetPlatformFake.h"

using namespace vcli;
using nlohmann::json;

namespace {

// ---- Ruleset pieces

json match(json left, json right, const std::string& op = "==") {
    return {{"match", {{"op", op}, {"left", left}, {"right", right}}}};
}
json payload(const std::string& protocol, const std::string& field) {
    return {{"payload", {{"protocol", protocol}, {"field", field}}}};
}
json meta(const std::string& key) { return {{"meta", {{"key", key}}}}; }
json ct(const std::string& key) { return {{"ct", {{"key", key}}}}; }
json verdict(const std::string& kind) { return {{kind, nullptr}}; }
json jumpTo(const std::string& kind, const std::string& target) {
    return {{kind, {{"target", target}}}};
}
json set(json elements) { return {{"set", elements}}; }

const json kEstablished = match(ct("state"), {"established", "related"}, "in");
const json kSport7010 = match(payload("udp", "sport"), 7010);

struct Chain {
    std::string name;
    std::string policy;  // empty: a regular chain; else an input base chain
    std::vector<std::vector<json>> rules;
    std::string family = "inet";
};

std::string ruleset(const std::vector<Chain>& chains) {
    json items = json::array({{{"metainfo", {{"json_schema_version", 1}}}}});
    for (const auto& c : chains) {
        json chain = {{"family", c.family}, {"table", "filter"}, {"name", c.name}};
        if (!c.policy.empty()) {
            chain.update(
                {{"type", "filter"}, {"hook", "input"}, {"prio", 0}, {"policy", c.policy}});
        }
        items.push_back({{"chain", chain}});
    }
    for (const auto& c : chains) {
        for (const auto& expr : c.rules) {
            items.push_back(
                {{"rule",
                  {{"family", c.family}, {"table", "filter"}, {"chain", c.name}, {"expr", expr}}}});
        }
    }
    return json{{"nftables", items}}.dump();
}

struct FirewallCase {
    const char* what;
    std::vector<Chain> chains;
    bool blocks;
};

class FirewallRulesets : public ::testing::TestWithParam<FirewallCase> {};

TEST_P(FirewallRulesets, BlockOnlyWhereAReplyMayBeDroppedAndSourcePort7010IsNotLetIn) {
    const FirewallCase& c = GetParam();
    FirewallJudgement j = judgeRuleset(ruleset(c.chains));
    ASSERT_TRUE(j.parsed) << j.error;
    if (c.blocks) {
        EXPECT_EQ(j.blockingChains, std::vector<std::string>{"inet filter input"}) << c.what;
    } else {
        EXPECT_TRUE(j.blockingChains.empty()) << c.what << ": " << j.blockingChains.front();
    }
}

const json kReject = {{"reject", {{"type", "icmpx"}, {"expr", "admin-prohibited"}}}};
// Invalid packets dropped, established ones let in, by a verdict map on the state.
const json kStateVerdictMap = {
    {"vmap",
     {{"key", ct("state")},
      {"data", set({{"invalid", verdict("drop")}, {"established", verdict("accept")}})}}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, FirewallRulesets,
    ::testing::Values(
        FirewallCase{"no rules, policy accept", {{"input", "accept", {}}}, false},
        FirewallCase{"stateful, policy drop",
                     {{"input", "drop", {{kEstablished, verdict("accept")}}}},
                     true},
        FirewallCase{"stateful, policy drop, sport 7010 accepted",
                     {{"input",
                       "drop",
                       {{kEstablished, verdict("accept")}, {kSport7010, verdict("accept")}}}},
                     false},
        FirewallCase{
            "th sport in a range",
            {{"input",
              "drop",
              {{match(payload("th", "sport"), {{"range", {7000, 7020}}}), verdict("accept")}}}},
            false},
        FirewallCase{
            "sport 7010 accepted in a jumped chain",
            {{"input", "drop", {{kEstablished, verdict("accept")}, {jumpTo("jump", "allow")}}},
             {"allow",
              "",
              {{match(payload("udp", "sport"), set({9, 7010})), verdict("accept")},
               {verdict("return")}}}},
            false},
        FirewallCase{
            "sport 7010 accepted only after an unconditional reject",
            {{"input",
              "accept",
              {{kEstablished, verdict("accept")}, {kReject}, {kSport7010, verdict("accept")}}}},
            true},
        FirewallCase{
            "another source port",
            {{"input", "drop", {{match(payload("udp", "sport"), 7011), verdict("accept")}}}},
            true},
        FirewallCase{"loopback and tcp only",
                     {{"input",
                       "drop",
                       {{match(meta("iifname"), "lo"), verdict("accept")},
                        {match(payload("tcp", "dport"), 22), verdict("accept")}}}},
                     true},
        FirewallCase{
            "a source network may be let in, the rest is dropped",
            {{"input",
              "drop",
              {{match(payload("ip", "saddr"), {{"prefix", {{"addr", "10.0.0.0"}, {"len", 8}}}}),
                verdict("accept")}}}},
            true},
        FirewallCase{"new connections dropped by a rule",
                     {{"input", "accept", {{match(ct("state"), "new", "in"), verdict("drop")}}}},
                     true},
        FirewallCase{
            "only invalid ones dropped",
            {{"input", "accept", {{match(ct("state"), "invalid", "in"), verdict("drop")}}}},
            false},
        FirewallCase{
            "state verdict map, policy drop", {{"input", "drop", {{kStateVerdictMap}}}}, true},
        FirewallCase{"state verdict map, then sport 7010",
                     {{"input", "drop", {{kStateVerdictMap}, {kSport7010, verdict("accept")}}}},
                     false},
        FirewallCase{"an IPv6-only table", {{"input", "drop", {}, "ip6"}}, false},
        FirewallCase{"firewalld-like: zones by interface, default zone, final reject",
                     {{"input",
                       "accept",
                       {{kEstablished, verdict("accept")}, {jumpTo("jump", "zones")}, {kReject}}},
                      {"zones",
                       "",
                       {{match(meta("iifname"), "eth0"), jumpTo("goto", "public")},
                        {jumpTo("goto", "public")}}},
                      {"public",
                       "",
                       {{match(payload("udp", "sport"), 7010),
                         match(ct("state"), set({"new", "untracked"}), "in"), verdict("accept")}}}},
                     false}));

TEST(FirewallCheck, TextThatIsNoRulesetCannotBeJudged) {
    EXPECT_FALSE(judgeRuleset("not json").parsed);
    EXPECT_FALSE(judgeRuleset("{\"tables\": []}").parsed);
    FirewallJudgement empty = judgeRuleset(R"({"nftables": [{"metainfo": {}}]})");
    EXPECT_TRUE(empty.parsed);
    EXPECT_EQ(empty.inputChains, 0);
}

TEST(FirewallCheck, AFirewallThisVersionDoesNotReadIsCannotTellWithWhy) {
    RulesetRead notRead;
    notRead.notRead = true;
    notRead.error = "the Windows Firewall is not read by this version";
    CheckLine line = firewallLine(notRead);
    EXPECT_FALSE(line.problem);
    EXPECT_EQ(line.text,
              "firewall: cannot tell (the Windows Firewall is not read by this version)");
#ifdef _WIN32
    const RulesetRead windows = readNftRuleset();
    EXPECT_FALSE(windows.read);
    EXPECT_EQ(firewallLine(windows).text, line.text);
#endif
}

TEST(FirewallCheck, LinesNameThePortAndTheFixesOrSayCannotTell) {
    RulesetRead denied;
    denied.permissionDenied = true;
    CheckLine line = firewallLine(denied);
    EXPECT_FALSE(line.problem);
    EXPECT_EQ(line.text, "firewall: cannot tell (run as root to check the firewall)");

    RulesetRead blocked{true, false,
                        ruleset({{"input", "drop", {{kEstablished, verdict("accept")}}}}), ""};
    line = firewallLine(blocked);
    EXPECT_TRUE(line.problem);
    for (const char* part : {"problem", "\"inet filter input\"", "source port 7010",
                             "firewall-cmd --permanent --add-service=velmora",
                             "ufw allow proto udp from any port 7010",
                             "nft insert rule inet filter input udp sport 7010 accept"}) {
        EXPECT_NE(line.text.find(part), std::string::npos) << part << " in " << line.text;
    }
}

// ---- doctor over the scripted platform

// Points the profile the journal's start-up takes ($HOME; %USERPROFILE% on
// Windows) at a folder.
void setProfile(const std::filesystem::path& folder) {
#ifdef _WIN32
    ::_putenv_s("USERPROFILE", folder.string().c_str());
#else
    ::setenv("HOME", folder.c_str(), 1);
#endif
}

// Whether a folder without write permission keeps this user out: not for root,
// and not on Windows, where a folder's read-only attribute does not.
bool readOnlyFolderKeepsOut() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() != 0;
#endif
}

class Doctor : public ::testing::Test {
  protected:
    void SetUp() override {
        netfake::reset();
        scratch_.makeAfresh();
        auto& s = netfake::script();
        s.forwardRows = {netfake::broadcastRow("192.168.1.10"), netfake::broadcastRow("10.0.0.5")};
        s.forwardRows.push_back(netfake::broadcastRow("127.0.0.1"));
        s.adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                      netfake::adapter("wlan0", {"10.0.0.5"})};
    }
    void TearDown() override {
        netfake::reset();
        scratch_.remove();
    }

    int run(std::string& out, RulesetRead ruleset = {true, false, R"({"nftables": []})", ""}) {
        std::ostringstream text;
        int code = commandDoctor(
            text, [&] { return ruleset; }, home_.string().c_str());
        out = text.str();
        return code;
    }

    const ScratchFolder scratch_{"velmora-doctor-test"};
    const std::filesystem::path& home_ = scratch_.path;
};

TEST_F(Doctor, AllWellIsOkLinesAndExitZeroWithNothingSent) {
    netfake::script().receiveRoomReplies = 70000;
    std::string out;
    EXPECT_EQ(run(out), 0) << out;
    EXPECT_EQ(out,
              "broadcast routes: ok: 192.168.1.10 (eth0), 10.0.0.5 (wlan0)\n"
              "ICMP echo: ok: ping socket (net.ipv4.ping_group_range \"0 2147483647\")\n"
              "firewall: ok: no input chain drops UDP replies from source port 7010 (input "
              "chains looked at: 0)\n"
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

TEST_F(Doctor, RunsFromTheCommandLine) {
    std::vector<const char*> argv = {"velmora-cli", "doctor"};
    std::ostringstream out, err;
    CliEnvironment environment;
    environment.setUpJournal = [] { FAIL() << "doctor sets up no journal"; };
    environment.readFirewall = [] {
        return RulesetRead{true, false,
                           ruleset({{"input", "drop", {{kEstablished, verdict("accept")}}}}), ""};
    };
    setProfile(home_);
    EXPECT_EQ(runCli(2, argv.data(), out, err, environment), 1);
    EXPECT_NE(out.str().find("firewall: problem"), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), "");
}

}  // namespace
