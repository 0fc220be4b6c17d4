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
#include "FirewallCheck.h"
#include "HostCheck.h"
#include "NetPlatformFake.h"
#include "ScratchFolder.h"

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
      {"data", set(json::array({json::array({"invalid", verdict("drop")}),
                                json::array({"established", verdict("accept")})}))}}}};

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

// ---- what a rule does, not what it might do

// A base chain at any hook (ingress chains on their devices), or a regular chain.
struct HookChain {
    std::string name;
    std::string hook;  // empty: a regular chain
    std::string policy = "accept";
    std::vector<std::vector<json>> rules;
    std::string family = "inet";
    std::vector<std::string> devices{};
};

std::string hookRuleset(const std::vector<HookChain>& chains, const json& sets = json::array()) {
    json items = json::array({{{"metainfo", {{"json_schema_version", 1}}}}});
    for (const auto& c : chains) {
        json chain = {{"family", c.family}, {"table", "t"}, {"name", c.name}};
        if (!c.hook.empty()) {
            chain.update({{"type", "filter"}, {"hook", c.hook}, {"prio", 0}, {"policy", c.policy}});
            if (c.devices.size() == 1) chain["dev"] = c.devices[0];
            if (c.devices.size() > 1) chain["dev"] = c.devices;
        }
        items.push_back({{"chain", chain}});
    }
    for (const auto& set : sets) items.push_back({{"set", set}});
    for (const auto& c : chains) {
        for (const auto& expr : c.rules) {
            items.push_back(
                {{"rule",
                  {{"family", c.family}, {"table", "t"}, {"chain", c.name}, {"expr", expr}}}});
        }
    }
    return json{{"nftables", items}}.dump();
}

json namedSet(const std::string& name, const std::string& type, json elements) {
    return {{"family", "inet"}, {"table", "t"}, {"name", name}, {"type", type}, {"elem", elements}};
}

const json kXtMatch = {{"xt", {{"type", "match"}, {"name", "recent"}}}};
const json kSaddrBlocklist = match(payload("ip", "saddr"), "@blocklist");
const json kBlocklist = namedSet("blocklist", "ipv4_addr", {"192.0.2.7", "192.0.2.9"});
const json kIifWg0 = match(meta("iifname"), "wg0");

enum class Verdict { Ok, EveryReplyDropped, SomeAdaptersDropped, SomeSources, CannotTell };

struct RuleCase {
    const char* what;
    std::vector<HookChain> chains;
    json sets;
    Verdict verdict;
    // With SomeAdaptersDropped: adapters named as dropped; whether every adapter the
    // ruleset does not name is.
    std::vector<std::string> dropping{};
    bool otherAdapters = false;
};

class RuleEffects : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleEffects, JudgedByWhatTheyDo) {
    const RuleCase& c = GetParam();
    // The adapters a scan sends through.
    const FirewallJudgement j = judgeRuleset(hookRuleset(c.chains, c.sets), {"lab0", "eth0"});
    ASSERT_TRUE(j.parsed) << j.error;
    Verdict got = Verdict::Ok;
    if (!j.someSources.empty()) got = Verdict::SomeSources;
    if (!j.cannotTell.empty()) got = Verdict::CannotTell;
    if (!j.partlyBlocking.empty()) got = Verdict::SomeAdaptersDropped;
    if (!j.blockingChains.empty()) got = Verdict::EveryReplyDropped;
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.verdict)) << c.what;
    if (c.verdict == Verdict::SomeAdaptersDropped && !j.partlyBlocking.empty()) {
        EXPECT_EQ(j.partlyBlocking[0].droppingAdapters, c.dropping) << c.what;
        EXPECT_EQ(j.partlyBlocking[0].otherAdapters, c.otherAdapters) << c.what;
    }
}

// Accepts by interface: lab0 and eth0.
const json kIifVerdictMap = {
    {"vmap",
     {{"key", meta("iifname")},
      {"data", set(json::array({json::array({"lab0", verdict("accept")}),
                                json::array({"eth0", verdict("accept")})}))}}}};

const json kLimitOver = {{"limit", {{"rate", 10}, {"per", "second"}, {"inv", true}}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RuleEffects,
    ::testing::Values(
        RuleCase{"policy accept, a blocklist's sources dropped",
                 {{"input", "input", "accept", {{kSaddrBlocklist, verdict("drop")}}}},
                 json::array({kBlocklist}),
                 Verdict::SomeSources},
        RuleCase{"a blocklist set that is not in the ruleset",
                 {{"input", "input", "accept", {{kSaddrBlocklist, verdict("drop")}}}},
                 json::array(),
                 Verdict::SomeSources},
        RuleCase{"an address range dropped",
                 {{"input",
                   "input",
                   "accept",
                   {{match(payload("ip", "saddr"), {{"range", {"10.0.0.1", "10.0.0.9"}}}),
                     verdict("drop")}}}},
                 json::array(),
                 Verdict::SomeSources},
        RuleCase{"a rate limit's excess dropped",
                 {{"input", "input", "accept", {{kSport7010, kLimitOver, verdict("drop")}}}},
                 json::array(),
                 Verdict::SomeSources},
        RuleCase{"policy drop, sport 7010 let in on wg0 only",
                 {{"input", "input", "drop", {{kIifWg0, kSport7010, verdict("accept")}}}},
                 json::array(),
                 Verdict::SomeAdaptersDropped,
                 {"eth0", "lab0"},
                 true},
        RuleCase{
            "policy drop, sport 7010 let in on lab0 and eth0",
            {{"input",
              "input",
              "drop",
              {{match(meta("iifname"), set({"lab0", "eth0"})), kSport7010, verdict("accept")}}}},
            json::array(),
            Verdict::SomeAdaptersDropped,
            {},
            true},
        RuleCase{"policy drop, sport 7010 let in on eth*",
                 {{"input",
                   "input",
                   "drop",
                   {{match(meta("iifname"), "eth*"), kSport7010, verdict("accept")},
                    {match(meta("iifname"), "lab0"), kSport7010, verdict("accept")}}}},
                 json::array(),
                 Verdict::SomeAdaptersDropped,
                 {},
                 true},
        RuleCase{"everything from wg0 dropped",
                 {{"input", "input", "accept", {{kIifWg0, verdict("drop")}}}},
                 json::array(),
                 Verdict::SomeAdaptersDropped,
                 {"wg0"},
                 false},
        RuleCase{"a prerouting chain drops sport 7010",
                 {{"pre", "prerouting", "accept", {{kSport7010, verdict("drop")}}}},
                 json::array(),
                 Verdict::EveryReplyDropped},
        RuleCase{"an accepting input chain does not undo a prerouting drop",
                 {{"pre", "prerouting", "drop", {{kEstablished, verdict("accept")}}},
                  {"input", "input", "accept", {{kSport7010, verdict("accept")}}}},
                 json::array(),
                 Verdict::EveryReplyDropped},
        RuleCase{"an ingress chain on lab0 drops everything",
                 {{"in0", "ingress", "drop", {}, "netdev", {"lab0"}}},
                 json::array(),
                 Verdict::SomeAdaptersDropped,
                 {"lab0"},
                 false},
        RuleCase{"an ingress chain on a device nftables does not name",
                 {{"in0", "ingress", "accept", {{kSport7010, verdict("drop")}}, "netdev"}},
                 json::array(),
                 Verdict::SomeAdaptersDropped,
                 {},
                 false},
        RuleCase{"an ingress chain on lab0 drops only tcp",
                 {{"in0",
                   "ingress",
                   "accept",
                   {{match(meta("l4proto"), "tcp"), verdict("drop")}},
                   "netdev",
                   {"lab0"}}},
                 json::array(),
                 Verdict::Ok},
        RuleCase{"sport 7010 by a named set",
                 {{"input",
                   "input",
                   "drop",
                   {{match(payload("udp", "sport"), "@ports"), verdict("accept")}}}},
                 json::array({namedSet("ports", "inet_service", {53, 7010})}),
                 Verdict::Ok},
        RuleCase{"sport by a set nftables did not show",
                 {{"input",
                   "input",
                   "drop",
                   {{match(payload("udp", "sport"), "@ports"), verdict("accept")}}}},
                 json::array(),
                 Verdict::CannotTell},
        RuleCase{"an iptables match that may drop",
                 {{"input", "input", "accept", {{kXtMatch, verdict("drop")}}}},
                 json::array(),
                 Verdict::CannotTell},
        RuleCase{"an iptables match that may accept before policy drop",
                 {{"input", "input", "drop", {{kXtMatch, verdict("accept")}}}},
                 json::array(),
                 Verdict::CannotTell},
        RuleCase{"an iptables match on what is accepted anyway",
                 {{"input",
                   "input",
                   "drop",
                   {{kSport7010, verdict("accept")}, {kXtMatch, verdict("drop")}}}},
                 json::array(),
                 Verdict::Ok},
        RuleCase{"a jump on the source address into a dropping chain",
                 {{"input", "input", "accept", {{kSaddrBlocklist, jumpTo("jump", "bad")}}},
                  {"bad", "", "accept", {{verdict("drop")}}}},
                 json::array({kBlocklist}),
                 Verdict::SomeSources},
        RuleCase{"an interface verdict map",
                 {{"input", "input", "drop", {{kIifVerdictMap}}}},
                 json::array(),
                 Verdict::SomeAdaptersDropped,
                 {},
                 true}));

TEST(FirewallCheck, TheIssuesRulesetsInWords) {
    RulesetRead blocklist{
        true, false,
        hookRuleset({{"input", "input", "accept", {{kSaddrBlocklist, verdict("drop")}}}},
                    json::array({kBlocklist})),
        ""};
    CheckLine line = firewallLine(blocklist, {"lab0"});
    EXPECT_FALSE(line.problem) << line.text;
    EXPECT_EQ(line.text,
              "firewall: note: the input chain \"inet t input\" drops the replies of some sources "
              "only (a set, a rate limit or an address range): a device among them does not show "
              "in a scan");

    RulesetRead wg0{
        true, false,
        hookRuleset({{"input", "input", "drop", {{kIifWg0, kSport7010, verdict("accept")}}}}), ""};
    line = firewallLine(wg0, {"lab0"});
    EXPECT_TRUE(line.problem);
    EXPECT_EQ(line.text.rfind("firewall: problem: the input chain \"inet t input\" drops every "
                              "device's reply to a scan that comes in on any adapter but wg0 "
                              "(lab0 among them). Fix: ",
                              0),
              0u)
        << line.text;
    EXPECT_NE(line.text.find("nft insert rule inet t input udp sport 7010 accept."),
              std::string::npos)
        << line.text;

    RulesetRead prerouting{
        true, false,
        hookRuleset({{"pre", "prerouting", "accept", {{kSport7010, verdict("drop")}}}}), ""};
    line = firewallLine(prerouting, {"lab0"});
    EXPECT_TRUE(line.problem);
    EXPECT_EQ(
        line.text.rfind("firewall: problem: the prerouting chain \"inet t pre\" drops UDP", 0), 0u)
        << line.text;

    RulesetRead opaque{true, false,
                       hookRuleset({{"input", "input", "accept", {{kXtMatch, verdict("drop")}}}}),
                       ""};
    EXPECT_EQ(firewallLine(opaque).text,
              "firewall: cannot tell (the input chain \"inet t input\" holds iptables rules that "
              "nftables cannot show; iptables-save lists them)");
}

TEST(FirewallCheck, IptablesLegacyTablesMakeAnOkRulesetCannotTell) {
    RulesetRead legacy{true, false, R"({"nftables": []})", "", false, {"filter", "nat"}};
    CheckLine line = firewallLine(legacy);
    EXPECT_FALSE(line.problem);
    EXPECT_EQ(line.text,
              "firewall: cannot tell (iptables-legacy tables are in use (filter, nat), whose "
              "rules nftables cannot show; iptables-legacy-save lists them)");
    // What nftables shows to drop every reply is a problem all the same.
    legacy.json = hookRuleset({{"input", "input", "drop", {}}});
    EXPECT_TRUE(firewallLine(legacy).problem);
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
        // Empty again where a table's cases call SetUp anew.
        ASSERT_TRUE(scratch_.clear());
        auto& s = netfake::script();
        s.forwardRows = {netfake::broadcastRow("192.168.1.10"), netfake::broadcastRow("10.0.0.5")};
        s.forwardRows.push_back(netfake::broadcastRow("127.0.0.1"));
        s.adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                      netfake::adapter("wlan0", {"10.0.0.5"})};
    }
    void TearDown() override { netfake::reset(); }

    int run(std::string& out, RulesetRead ruleset = {true, false, R"({"nftables": []})", ""}) {
        std::ostringstream text;
        int code = commandDoctor(
            text, [&] { return ruleset; }, home_.string().c_str());
        out = text.str();
        return code;
    }

    testsupport::ScratchFolder scratch_{"velmora-doctor-test"};
    const std::filesystem::path& home_ = scratch_.path();
};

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

TEST_F(Doctor, TakesVerboseLikeEveryCommandAndThenSaysWhatTheFirewallReaderSaid) {
    CliEnvironment environment;
    environment.setUpJournal = [] { FAIL() << "doctor sets up no journal"; };
    environment.readFirewall = [] {
        return RulesetRead{false, true, "",
                           "Operation not permitted (you must be root); netlink: Error: cache "
                           "initialization failed: Operation not permitted"};
    };
    setProfile(home_);
    for (const char* verbose : {"", "-v", "--verbose"}) {
        std::vector<const char*> argv = {"velmora-cli", "doctor"};
        if (*verbose != '\0') argv.push_back(verbose);
        std::ostringstream out, err;
        EXPECT_EQ(runCli(static_cast<int>(argv.size()), argv.data(), out, err, environment), 0)
            << verbose << err.str();
        EXPECT_NE(out.str().find("firewall: cannot tell (run as root to check the firewall)\n"),
                  std::string::npos);
        if (*verbose == '\0') {
            EXPECT_EQ(err.str(), "");
        } else {
            EXPECT_EQ(err.str(),
                      "velmora-cli: note: firewall: Operation not permitted (you must be root); "
                      "netlink: Error: cache initialization failed: Operation not permitted\n");
        }
    }
}

}  // namespace
