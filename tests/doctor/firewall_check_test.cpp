// The firewall's judgement of nftables rulesets (JSON as `nft -j list ruleset` gives
// it) against a device's reply: UDP from source port 7010, in connection-tracking
// state "new"; and the firewall's line in doctor's words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DoctorChecks.h"
#include "FirewallCheck.h"
#include "NftRulesets.h"

using namespace doctor;
using namespace testsupport;

namespace {

// One ruleset and whether it blocks. When blocks is true the expected chain is "inet filter input"
// and no other, so the chain that drops has to be the input chain of the default table. A chain
// with an empty policy is no entry point: it is reached by a jump or goto from another chain.
struct FirewallCase {
    const char* what;
    std::vector<Chain> chains;
    bool blocks;
};

// A case is listed by what it is, so that its test's name is the same in every build.
void PrintTo(const FirewallCase& c, std::ostream* out) { *out << c.what; }

class FirewallRulesets : public ::testing::TestWithParam<FirewallCase> {};

TEST_P(FirewallRulesets, BlockOnlyWhereAReplyMayBeDroppedAndSourcePort7010IsNotLetIn) {
    const FirewallCase& c = GetParam();
    FirewallJudgement j = judgeRuleset(ruleset(c.chains));
    ASSERT_TRUE(j.parsed) << j.error;
    if (c.blocks) {
        EXPECT_EQ(j.blockingChains, std::vector<std::string>{"inet filter input"}) << c.what;
    } else {
        // front() is evaluated only when the expectation has failed, and then the list has an
        // entry.
        EXPECT_TRUE(j.blockingChains.empty()) << c.what << ": " << j.blockingChains.front();
    }
}

// A rule with no match in front, so it takes each packet that reaches it; for a reply a reject
// counts as much as a drop.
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
    // A ruleset with nothing in it is not the same as text that is none: it parses and has no
    // input chain that could block. The object above is JSON too, but has "tables" where
    // "nftables" is needed.
    FirewallJudgement empty = judgeRuleset(R"({"nftables": [{"metainfo": {}}]})");
    EXPECT_TRUE(empty.parsed);
    EXPECT_EQ(empty.inputChains, 0);
}

TEST(FirewallCheck, AFirewallThisVersionDoesNotReadIsCannotTellWithWhy) {
    // Not being able to tell is kept apart from a problem: the line's problem flag stays false and
    // the reason in error goes between the brackets.
    RulesetRead notRead;
    notRead.notRead = true;
    notRead.error = "the Windows Firewall is not read by this version";
    CheckLine line = firewallLine(notRead);
    EXPECT_FALSE(line.problem);
    EXPECT_EQ(line.text,
              "firewall: cannot tell (the Windows Firewall is not read by this version)");
#ifdef _WIN32
    // On Windows the reader itself has to lead to the same text as the struct filled by hand
    // above.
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

    // The first two values say that the ruleset was read and that permission was not denied; then
    // come the JSON and an empty error. The chain lets in established traffic only, so a reply in
    // state new falls to the drop policy.
    RulesetRead blocked{true, false,
                        ruleset({{"input", "drop", {{kEstablished, verdict("accept")}}}}), ""};
    line = firewallLine(blocked);
    EXPECT_TRUE(line.problem);
    // The parts cover the chain, the port and one fix each for firewalld, ufw and plain nft. The
    // nft command repeats the family, table and name of the blocking chain, so it changes with the
    // ruleset above.
    for (const char* part : {"problem", "\"inet filter input\"", "source port 7010",
                             "firewall-cmd --permanent --add-service=velmora",
                             "ufw allow proto udp from any port 7010",
                             "nft insert rule inet filter input udp sport 7010 accept"}) {
        EXPECT_NE(line.text.find(part), std::string::npos) << part << " in " << line.text;
    }
}

// ---- what a rule does, not what it might do

const json kXtMatch = {{"xt", {{"type", "match"}, {"name", "recent"}}}};
// The @ refers to a set defined apart from the rule, under the same name. Cases pass kBlocklist
// beside the rule or leave it out, and both expect SomeSources: whatever the set holds, a match on
// the source address picks replies by their sender.
const json kSaddrBlocklist = match(payload("ip", "saddr"), "@blocklist");
const json kBlocklist = namedSet("blocklist", "ipv4_addr", {"192.0.2.7", "192.0.2.9"});
// wg0 is not one of the adapters the test passes as the scan's, lab0 and eth0, so a rule on it
// leaves both of those to the rest of the chain.
const json kIifWg0 = match(meta("iifname"), "wg0");

enum class Verdict { Ok, EveryReplyDropped, SomeAdaptersDropped, SomeSources, CannotTell };

// Unlike in FirewallCase, a chain here also gives its hook, so prerouting and ingress can be
// tried, and it may carry a family and the devices it is bound to. Sets are given apart from the
// chains; an empty array beside a rule on an @ name means that the ruleset does not show that set.
struct RuleCase {
    const char* what;
    std::vector<HookChain> chains;
    json sets;
    Verdict verdict;
    // With SomeAdaptersDropped: adapters named as dropped; whether every adapter the
    // ruleset does not name is.
    std::vector<std::string> dropping{};
    // False together with an empty dropping list is a result of its own: a chain drops on some
    // adapter, but the ruleset does not say on which.
    bool otherAdapters = false;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.what; }

class RuleEffects : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleEffects, JudgedByWhatTheyDo) {
    const RuleCase& c = GetParam();
    // The adapters a scan sends through.
    const FirewallJudgement j = judgeRuleset(hookRuleset(c.chains, c.sets), {"lab0", "eth0"});
    ASSERT_TRUE(j.parsed) << j.error;
    Verdict got = Verdict::Ok;
    // The order of these lines is a ranking, since a later one overwrites an earlier: a chain that
    // drops every reply comes first, then drops on some adapters, then what cannot be told, then
    // dropped sources. A judgement with both a sure drop and a doubtful rule thus counts as the
    // drop.
    if (!j.someSources.empty()) got = Verdict::SomeSources;
    if (!j.cannotTell.empty()) got = Verdict::CannotTell;
    if (!j.partlyBlocking.empty()) got = Verdict::SomeAdaptersDropped;
    if (!j.blockingChains.empty()) got = Verdict::EveryReplyDropped;
    // Compared as numbers, so a failure shows the place in the enum: 0 is Ok, 4 is CannotTell.
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.verdict)) << c.what;
    // The check above does not end the test on a mismatch, so the list may be empty here; without
    // the second condition [0] would read past its end.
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

// inv turns the limit round: the rule matches what goes beyond 10 per second, so a drop after it
// takes the excess while replies within the rate pass.
const json kLimitOver = {{"limit", {{"rate", 10}, {"per", "second"}, {"inv", true}}}};

// With a drop policy and port 7010 let in on wg0 only, both scan adapters drop and so does an
// adapter not named: eth0, lab0 and true. Let in on lab0 and eth0, the list is empty but others
// still drop. A set that is not shown matters by what it matches: on the port it decides the
// verdict, so CannotTell; on the source it picks senders, so SomeSources. An iptables match counts
// only where the reply can still reach it. An accept in the input hook does not undo a drop in
// prerouting.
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
    // Dropping the replies of some sources is a note and not a problem, so the flag stays false
    // although the chain does drop.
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

    // The rule accepts on wg0 and leaves other adapters to the drop policy. The scan adapter
    // passed below is lab0, so the line has to name it among those that drop.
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

    // The wording follows the hook: the line speaks of a prerouting chain. Its policy is accept,
    // so it is the single rule on port 7010 that makes this a problem.
    RulesetRead prerouting{
        true, false,
        hookRuleset({{"pre", "prerouting", "accept", {{kSport7010, verdict("drop")}}}}), ""};
    line = firewallLine(prerouting, {"lab0"});
    EXPECT_TRUE(line.problem);
    EXPECT_EQ(
        line.text.rfind("firewall: problem: the prerouting chain \"inet t pre\" drops UDP", 0), 0u)
        << line.text;

    // The rule drops, but its match is an iptables one whose condition the JSON does not give. It
    // may or may not take a reply, so the line gives no verdict and points to the tool that lists
    // such rules.
    RulesetRead opaque{true, false,
                       hookRuleset({{"input", "input", "accept", {{kXtMatch, verdict("drop")}}}}),
                       ""};
    EXPECT_EQ(firewallLine(opaque).text,
              "firewall: cannot tell (the input chain \"inet t input\" holds iptables rules that "
              "nftables cannot show; iptables-save lists them)");
}

TEST(FirewallCheck, IptablesLegacyTablesMakeAnOkRulesetCannotTell) {
    // The nftables side is empty and would be ok on its own. The last list holds the legacy tables
    // in use, and they turn that ok into cannot tell, because rules there may drop a reply too.
    RulesetRead legacy{true, false, R"({"nftables": []})", "", false, {"filter", "nat"}};
    CheckLine line = firewallLine(legacy);
    EXPECT_FALSE(line.problem);
    EXPECT_EQ(line.text,
              "firewall: cannot tell (iptables-legacy tables are in use (filter, nat), whose "
              "rules nftables cannot show; iptables-legacy-save lists them)");
    // What nftables shows to drop every reply is a problem all the same.
    legacy.json = hookRuleset({{"input", "input", "drop", {}}});
    // The chain has no rules, so each reply meets the drop policy. An accept in the legacy tables
    // could not undo that, which is why the problem outranks the doubt.
    EXPECT_TRUE(firewallLine(legacy).problem);
}

}  // namespace
