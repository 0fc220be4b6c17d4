// The host firewall as velmora-cli doctor judges it: would the nftables ruleset
// (iptables-nft rules included) let in a device's reply to a scan? A reply is a
// unicast UDP datagram from source port 7010 to the port the scan sent from.
// Connection tracking cannot tie it to the broadcast request, so it arrives in
// state "new", and a firewall that lets in only what belongs to a connection
// drops it.
#pragma once

#include <string>
#include <vector>

namespace doctor {

// The ruleset as JSON text (libnftables, "list ruleset"), or why not.
struct RulesetRead {
    bool read = false;
    bool permissionDenied = false;  // this user may not read it: root may
    std::string json;
    std::string error;
    bool notRead = false;  // this system's firewall is not read at all: error says which
    // Tables of the older iptables (iptables-legacy) in use beside nftables, whose rules
    // nftables cannot show (Linux: /proc/net/ip_tables_names).
    std::vector<std::string> legacyTables{};
};
// The nftables ruleset on Linux; on Windows nothing is read (notRead).
RulesetRead readNftRuleset();

// What one base chain does to the replies that reach it.
struct ChainJudgement {
    std::string chain;  // "inet filter input"
    std::string hook;   // input, prerouting or ingress
    // Adapters (by name) on which every reply is dropped, and on which replies pass;
    // otherAdapters: every reply is dropped on the adapters the ruleset does not name.
    std::vector<std::string> droppingAdapters;
    std::vector<std::string> passingAdapters;
    bool otherAdapters = false;
    bool everyAdapter = false;  // dropped on every adapter
    // An ingress chain whose device nftables does not name: every reply that comes in
    // on that device is dropped.
    bool unnamedDevice = false;
    bool someSources = false;  // rules drop the replies of some sources only
    bool cannotTell = false;   // rules nftables cannot show may decide
    bool opaque = false;       // the chain holds such rules
};

struct FirewallJudgement {
    bool parsed = false;  // false: the text was no ruleset (error says why)
    std::string error;
    // Chains ("inet filter input") that drop every reply, on every adapter, and
    // their hooks.
    std::vector<std::string> blockingChains;
    std::vector<std::string> blockingHooks;
    // Chains that drop every reply on some adapters only.
    std::vector<ChainJudgement> partlyBlocking;
    // Chains where rules that nftables cannot show decide.
    std::vector<ChainJudgement> cannotTell;
    // Chains that drop the replies of some sources only (a set, a rate limit, an
    // address range).
    std::vector<ChainJudgement> someSources;
    // Base chains looked at (input, prerouting, ingress), and of them at input.
    int chainsLookedAt = 0;
    int inputChains = 0;
};

// Follows a reply through every IPv4 base chain of type filter at the ingress,
// prerouting and input hooks, rule by rule, into the chains they jump to, once for
// each adapter it may come in on (those given, those the ruleset names, and any
// other). A rule on what the reply fixes (UDP, source port 7010, state "new", a
// destination address of this PC's) holds or not; one on what differs between
// devices (the source address, a set, a rate limit) holds for some replies only, and
// its drop drops only theirs; an iptables match or target that nftables cannot show
// may go either way.
FirewallJudgement judgeRuleset(const std::string& json,
                               const std::vector<std::string>& adapters = {});

}  // namespace doctor
