// The host firewall as velmora-cli doctor judges it: would the nftables ruleset
// (iptables-nft rules included) let in a device's reply to a scan? A reply is a
// unicast UDP datagram from source port 7010 to the port the scan sent from.
// Connection tracking cannot tie it to the broadcast request, so it arrives in
// state "new", and a firewall that lets in only what belongs to a connection
// drops it.
#pragma once

#include <string>
#include <vector>

namespace vcli {

// The ruleset as JSON text (libnftables, "list ruleset"), or why not.
struct RulesetRead {
    bool read = false;
    bool permissionDenied = false;  // this user may not read it: root may
    std::string json;
    std::string error;
    bool notRead = false;  // this system's firewall is not read at all: error says which
};
// The nftables ruleset on Linux; on Windows nothing is read (notRead).
RulesetRead readNftRuleset();

struct FirewallJudgement {
    bool parsed = false;  // false: the text was no ruleset (error says why)
    std::string error;
    // Input chains ("inet filter input") that may drop a reply and hold no
    // accept for UDP source port 7010 on its way.
    std::vector<std::string> blockingChains;
    // Input chains that were looked at.
    int inputChains = 0;
};

// Follows a reply through every IPv4 input base chain of the ruleset, rule by
// rule, into the chains they jump to. What a rule matches on that the reply
// does not fix (its source address, an interface other than lo, an opaque
// iptables match) may go either way. A chain blocks when the reply may be
// dropped or rejected there and no rule on its way accepts UDP from source
// port 7010.
FirewallJudgement judgeRuleset(const std::string& json);

}  // namespace vcli
