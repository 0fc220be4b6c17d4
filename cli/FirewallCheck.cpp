/*
 * Works out what may become of one packet, a UDP reply from source port 7010, in an nftables
 * ruleset given as JSON. judgeRuleset first gathers the chains and their rules into a map, then
 * sends a Walker through the input filter chains of the families ip and inet. The Walker asks
 * matchReply about a rule's matches and merges the possible verdicts into an Outcome, following
 * jumps by recursion. Answers are three-valued: a rule that only may match adds its verdict
 * without ending the walk. The Walker holds the map by reference, so the chains must be complete
 * before it starts.
 */
#include "FirewallCheck.h"

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <tuple>

namespace vcli {

namespace {

using nlohmann::json;

constexpr int kReplySourcePort = 7010;
// Linux's default net.ipv4.ip_local_port_range: the port the scan's socket gets,
// and so the reply's destination port.
constexpr int kEphemeralFirst = 32768;
constexpr int kEphemeralLast = 60999;
// Bounds the recursion of walk, which chains that jump to each other would otherwise keep going
// without end.
constexpr int kMaxJumpDepth = 32;

// ---------------------------------------------------------------------------
// Three-valued matching: the reply matches, does not, or may.

enum class Tri { No, Yes, Maybe };

// Maybe stays Maybe: not knowing whether a match holds is also not knowing whether its opposite
// does.
Tri negate(Tri t) {
    if (t == Tri::Yes) return Tri::No;
    if (t == Tri::No) return Tri::Yes;
    return Tri::Maybe;
}

// No wins over Maybe, so one match that surely fails rules out the whole rule, whatever is unknown
// about its other matches.
Tri allOf(Tri a, Tri b) {
    if (a == Tri::No || b == Tri::No) return Tri::No;
    if (a == Tri::Maybe || b == Tri::Maybe) return Tri::Maybe;
    return Tri::Yes;
}

// Yes wins over Maybe: in a set, one element that surely equals the reply's value is enough, even
// beside elements that cannot be judged.
Tri anyOf(Tri a, Tri b) {
    if (a == Tri::Yes || b == Tri::Yes) return Tri::Yes;
    if (a == Tri::Maybe || b == Tri::Maybe) return Tri::Maybe;
    return Tri::No;
}

// The elements of a right-hand side: a set, a flag list, or one value.
std::vector<json> elementsOf(const json& right) {
    // An empty set gives no elements, so the callers' loops end in No. A missing right-hand side
    // arrives as null and is returned as one element, which elementHolds answers with Maybe.
    if (right.is_object() && right.contains("set") && right["set"].is_array()) {
        std::vector<json> out;
        for (const auto& e : right["set"]) {
            // A set element may carry a timeout or a comment around its value.
            if (e.is_object() && e.contains("elem") && e["elem"].is_object())
                out.push_back(e["elem"].value("val", json()));
            else
                out.push_back(e);
        }
        return out;
    }
    if (right.is_array()) return right.get<std::vector<json>>();
    return {right};
}

// Does one element equal one of the reply's values (texts or numbers)?
Tri elementHolds(const json& element, const std::vector<json>& values) {
    if (element.is_object() && element.contains("range") && element["range"].is_array() &&
        element["range"].size() == 2 && element["range"][0].is_number() &&
        element["range"][1].is_number()) {
        // Both ends belong to the range: 7000-7010 holds for source port 7010, 7011-7100 does not.
        for (const auto& v : values) {
            if (v.is_number() && element["range"][0].get<double>() <= v.get<double>() &&
                v.get<double>() <= element["range"][1].get<double>())
                return Tri::Yes;
        }
        return Tri::No;
    }
    if (element.is_string() || element.is_number()) {
        for (const auto& v : values)
            if (v == element) return Tri::Yes;
        // A text and a number may name the same thing ("udp" and 17): only
        // values of the element's own kind decide.
        for (const auto& v : values)
            if (v.is_string() == element.is_string()) return Tri::No;
        // Reached when no value is of the element's kind. With the values "udp" and 17 both kinds
        // are there, so "tcp" and 6 each give No; with the value "new" alone, a number gives
        // Maybe.
        return Tri::Maybe;
    }
    return Tri::Maybe;
}

// True of the right-hand side as a whole when one element is: {53, 7010} against 7010 goes from No
// to Yes.
Tri holds(const json& right, const std::vector<json>& values) {
    Tri result = Tri::No;
    for (const auto& e : elementsOf(right)) result = anyOf(result, elementHolds(e, values));
    return result;
}

// The reply's destination port is one of the ephemeral ports, which one is not known.
Tri destinationPortHolds(const json& right) {
    // The answer is No or Maybe, as the port is known only as a range: 53 gives No, 40000 gives
    // Maybe.
    Tri result = Tri::No;
    for (const auto& e : elementsOf(right)) {
        if (e.is_number()) {
            const int port = e.get<int>();
            if (port >= kEphemeralFirst && port <= kEphemeralLast) result = Tri::Maybe;
        } else if (e.is_object() && e.contains("range") && e["range"].is_array() &&
                   e["range"].size() == 2 && e["range"][0].is_number() &&
                   e["range"][1].is_number()) {
            // Two ranges overlap when each begins no later than the other ends: 60000-61000 gives
            // Maybe, 1-1023 stays No.
            if (e["range"][0].get<int>() <= kEphemeralLast &&
                e["range"][1].get<int>() >= kEphemeralFirst)
                result = Tri::Maybe;
        } else {
            // A service name or another form that is not a number cannot be compared with the port
            // range, so the whole set becomes undecided.
            return Tri::Maybe;
        }
    }
    return result;
}

// The reply is sent to this PC's own unicast address: never to a multicast or
// broadcast one.
Tri destinationAddressHolds(const json& right) {
    for (const auto& e : elementsOf(right)) {
        std::string address;
        if (e.is_string()) address = e.get<std::string>();
        if (e.is_object() && e.contains("prefix") && e["prefix"].is_object())
            address = e["prefix"].value("addr", "");
        const int firstOctet = std::atoi(address.c_str());
        if (address.empty() || (firstOctet < 224 && address != "255.255.255.255"))
            return Tri::Maybe;
    }
    return Tri::No;
}

bool isFlags(const json& left, const char* key) {
    return left.contains("ct") && left["ct"].is_object() && left["ct"].value("key", "") == key;
}

// One match expression against the reply.
Tri matchReply(const json& match) {
    if (!match.is_object()) return Tri::Maybe;
    const std::string op = match.value("op", "==");
    // When the key is there the conditional makes a copy, otherwise a null; the reference keeps
    // that temporary alive to the end of the function.
    const json& left = match.contains("left") ? match["left"] : json();
    const json& right = match.contains("right") ? match["right"] : json();
    if (!left.is_object()) return Tri::Maybe;

    // Turns the answer to "is it equal" into the answer for the rule's operator. "sport != 53"
    // finds 53 unequal to 7010, No, and negates it to Yes. An ordering such as "<" is not worked
    // out and gives Maybe.
    auto compare = [&](Tri equal) {
        if (op == "==" || op == "in") return equal;
        if (op == "!=") return negate(equal);
        return Tri::Maybe;
    };

    if (left.contains("payload") && left["payload"].is_object()) {
        const std::string protocol = left["payload"].value("protocol", "");
        const std::string field = left["payload"].value("field", "");
        if (protocol == "udp" || protocol == "th") {
            // Also taken for "th", the transport header whatever the protocol, since the reply's
            // transport header is the UDP one.
            if (field == "sport") return compare(holds(right, {json(kReplySourcePort)}));
            if (field == "dport") return compare(destinationPortHolds(right));
            return Tri::Maybe;
        }
        if (protocol == "ip") {
            if (field == "protocol") return compare(holds(right, {json("udp"), json(17)}));
            if (field == "daddr") return compare(destinationAddressHolds(right));
            if (field == "saddr") return Tri::Maybe;
            return Tri::Maybe;
        }
        // Any other header: the kernel looks for it only in packets that have
        // it (an implied protocol match), which a UDP reply over IPv4 is not.
        static const std::set<std::string> otherHeaders = {
            "tcp", "icmp", "icmpv6", "ip6", "sctp", "dccp", "esp", "ah", "comp", "igmp", "udplite"};
        // Returned without compare, because the operator does not matter: "tcp dport != 22" fails
        // for a UDP packet as well, its implied protocol match having failed first.
        if (otherHeaders.count(protocol) != 0) return Tri::No;
        return Tri::Maybe;
    }
    if (left.contains("meta") && left["meta"].is_object()) {
        const std::string key = left["meta"].value("key", "");
        if (key == "l4proto") return compare(holds(right, {json("udp"), json(17)}));
        if (key == "nfproto") return compare(holds(right, {json("ipv4"), json(2)}));
        if (key == "protocol") return compare(holds(right, {json("ip"), json(0x0800)}));
        if (key == "pkttype") return compare(holds(right, {json("host"), json(0)}));
        if (key == "iifname" || key == "iif") {
            // A device's reply never comes in on loopback; any other name may be its.
            Tri onLoopback = holds(right, {json("lo")});
            // The match on "lo" becomes No, so the usual rule that accepts loopback does not count
            // for the reply, while "iifname != lo" becomes Yes. Another name, such as "eth0",
            // stays Maybe under either operator.
            return compare(onLoopback == Tri::Yes ? Tri::No : Tri::Maybe);
        }
        if (key == "iiftype") {
            Tri loopback = holds(right, {json("loopback"), json(772)});
            return compare(loopback == Tri::Yes ? Tri::No : Tri::Maybe);
        }
        return Tri::Maybe;
    }
    if (isFlags(left, "state")) {
        // "in" on flags: any of them set; the reply's only state is "new".
        return compare(holds(right, {json("new")}));
    }
    if (isFlags(left, "status")) {
        // No status bit of a new, untranslated connection is set (dnat, snat, ...).
        return compare(Tri::No);
    }
    if (isFlags(left, "direction")) return compare(holds(right, {json("original")}));
    if (left.contains("fib") && left["fib"].is_object() &&
        left["fib"].value("result", "") == "type") {
        const json& flags = left["fib"].contains("flags") ? left["fib"]["flags"] : json();
        // Only a lookup on the destination address can be answered: the reply goes to this PC, so
        // its type is "local", and "broadcast" or "multicast" gives No.
        if (holds(flags, {json("daddr")}) == Tri::Yes)
            return compare(holds(right, {json("local")}));
        return Tri::Maybe;
    }
    return Tri::Maybe;
}

// ---------------------------------------------------------------------------
// Chains

struct Chain {
    // Together the key of the chain. A jump names only its target, which is looked up in the
    // family and table of the chain it stands in.
    std::string family, table, name;
    // Set when the chain has a hook, so that packets enter it from the kernel; others are reached
    // only by jump or goto.
    bool base = false;
    std::string type, hook, policy = "accept";
    std::vector<json> rules;  // the expr arrays, in order
};

using ChainKey = std::tuple<std::string, std::string, std::string>;

// What may become of the reply in a chain.
struct Outcome {
    bool accept = false;
    bool drop = false;
    bool leaves = false;             // reaches the chain's end or a return
    bool acceptsSourcePort = false;  // an accept decided by UDP source port 7010 is on its way
};

// Follows the reply through chains and collects everything that may happen to it, not one single
// path. It changes nothing in the chains, so one Walker serves all base chains.
class Walker {
  public:
    explicit Walker(const std::map<ChainKey, Chain>& chains) : chains_(chains) {}

    // Goes through the rules in order and adds up the verdicts of those that match or may match.
    // It ends early only at a rule that surely matches and whose verdict does not come back to
    // this chain.
    Outcome walk(const Chain& chain, int depth) {
        Outcome out;
        if (depth > kMaxJumpDepth) {
            // Past the limit the result is unknown, so accept, drop and leaving all count as
            // possible; no accept by source port is claimed.
            out.accept = out.drop = out.leaves = true;
            return out;
        }
        for (const json& expr : chain.rules) {
            Tri matched = Tri::Yes;
            bool bySourcePort = false;
            std::optional<Outcome> verdict;
            bool continues = true;  // the verdict lets the walk go on in this chain
            for (const json& item : expr) {
                if (!item.is_object() || item.empty()) continue;
                const std::string kind = item.begin().key();
                const json& body = item.begin().value();
                if (kind == "match") {
                    const Tri t = matchReply(body);
                    matched = allOf(matched, t);
                    if (t == Tri::Yes && body.contains("left") && body["left"].is_object() &&
                        body["left"].contains("payload") &&
                        body["left"]["payload"].value("field", "") == "sport")
                        bySourcePort = true;
                } else if (kind == "xt" && body.is_object() && body.value("type", "") == "match") {
                    matched = allOf(matched, Tri::Maybe);  // an iptables match nft cannot show
                } else if (kind == "limit" || kind == "quota") {
                    matched = allOf(matched, Tri::Maybe);
                } else if (kind == "accept") {
                    // Takes the source port matches seen so far in this rule, which relies on nft
                    // listing matches before the verdict.
                    verdict = Outcome{true, false, false, bySourcePort};
                    continues = false;
                } else if (kind == "drop" || kind == "reject") {
                    verdict = Outcome{false, true, false, false};
                    continues = false;
                } else if (kind == "return") {
                    verdict = Outcome{false, false, true, false};
                    continues = false;
                } else if ((kind == "jump" || kind == "goto") && body.is_object()) {
                    verdict = enter(chain, body.value("target", ""), depth);
                    // Must be worked out before the next line clears leaves. Coming back from a
                    // jump means going on in this chain, not leaving it; after a goto there is no
                    // way back, so the target's leaves stays and counts as this chain's own.
                    continues = kind == "jump" && verdict->leaves;
                    if (kind == "jump") verdict->leaves = false;
                } else if (kind == "vmap" && body.is_object()) {
                    verdict = mapped(chain, body, depth, continues);
                }
                // After a sure No the rest of the rule cannot matter, and nothing after a verdict
                // is reached. Statements such as counter or log fall through here and change
                // nothing.
                if (matched == Tri::No || verdict) break;
            }
            if (matched == Tri::No || !verdict) continue;
            out.accept |= verdict->accept;
            out.drop |= verdict->drop;
            out.leaves |= verdict->leaves;
            out.acceptsSourcePort |= verdict->acceptsSourcePort;
            if (matched == Tri::Yes && !continues) return out;
        }
        // No sure verdict ended the walk, so the reply may run off the end: the policy decides in
        // a base chain, the caller goes on after a jump.
        out.leaves = true;
        return out;
    }

  private:
    Outcome enter(const Chain& from, const std::string& target, int depth) {
        auto it = chains_.find({from.family, from.table, target});
        // A target that is not in the map is treated like an empty chain: the reply simply comes
        // out of it.
        if (it == chains_.end()) return Outcome{false, false, true, false};
        return walk(it->second, depth + 1);
    }

    // A verdict map: the verdicts of the keys the reply may have.
    std::optional<Outcome> mapped(const Chain& chain, const json& body, int depth,
                                  bool& continues) {
        if (!body.contains("key") || !body.contains("data")) return std::nullopt;
        Outcome out;
        Tri anyKey = Tri::No;
        continues = true;
        for (const auto& pair : elementsOf(body["data"])) {
            if (!pair.is_array() || pair.size() != 2 || !pair[1].is_object() || pair[1].empty())
                continue;
            // Rewrites the map entry as an ordinary match, so that matchReply judges both alike:
            // "ct state vmap { established : accept, new : drop }" gives No for the first key and
            // Yes for the second, and only drop is added.
            json match = {{"op", "=="}, {"left", body["key"]}, {"right", pair[0]}};
            const Tri t = matchReply(match);
            if (t == Tri::No) continue;
            anyKey = anyOf(anyKey, t);
            const std::string kind = pair[1].begin().key();
            const json& target = pair[1].begin().value();
            if (kind == "accept") out.accept = true;
            if (kind == "drop" || kind == "reject") out.drop = true;
            if (kind == "return") out.leaves = true;
            if ((kind == "jump" || kind == "goto") && target.is_object()) {
                Outcome sub = enter(chain, target.value("target", ""), depth);
                out.accept |= sub.accept;
                out.drop |= sub.drop;
                out.acceptsSourcePort |= sub.acceptsSourcePort;
                if (kind == "goto") out.leaves |= sub.leaves;
            }
        }
        // With a key that surely is in the map, the map decides; otherwise the
        // walk may go on past it.
        if (anyKey == Tri::Yes && !out.leaves) continues = false;
        // No key can be the reply's, so the map gives no verdict and the walk goes on as if it
        // were not there.
        if (anyKey == Tri::No) return std::nullopt;
        return out;
    }

    // Not owned: the map must outlive the Walker and must not change during a walk, which holds
    // references into it.
    const std::map<ChainKey, Chain>& chains_;
};

}  // namespace

FirewallJudgement judgeRuleset(const std::string& text) {
    FirewallJudgement judgement;
    // The last argument turns exceptions off: bad text gives a discarded value, which the next
    // test catches.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("nftables") ||
        !document["nftables"].is_array()) {
        judgement.error = "the ruleset is not the JSON that nft gives";
        return judgement;
    }
    judgement.parsed = true;

    std::map<ChainKey, Chain> chains;
    // Keeps the chains in the order of the ruleset, which the sorted map loses, so that
    // blockingChains is listed in that order.
    std::vector<ChainKey> order;
    for (const auto& item : document["nftables"]) {
        if (!item.is_object()) continue;
        if (item.contains("chain") && item["chain"].is_object()) {
            const json& c = item["chain"];
            Chain chain;
            chain.family = c.value("family", "");
            chain.table = c.value("table", "");
            chain.name = c.value("name", "");
            chain.base = c.contains("hook");
            chain.type = c.value("type", "");
            chain.hook = c.value("hook", "");
            chain.policy = c.value("policy", "accept");
            ChainKey key{chain.family, chain.table, chain.name};
            // A key seen again is not listed twice, but the later chain replaces the earlier one
            // along with the rules gathered so far.
            if (chains.count(key) == 0) order.push_back(key);
            chains[key] = std::move(chain);
        } else if (item.contains("rule") && item["rule"].is_object()) {
            const json& r = item["rule"];
            ChainKey key{r.value("family", ""), r.value("table", ""), r.value("chain", "")};
            // A rule is attached only to a chain already read, so the chain must come before its
            // rules in the list.
            auto it = chains.find(key);
            if (it != chains.end() && r.contains("expr") && r["expr"].is_array())
                it->second.rules.push_back(r["expr"]);
        }
    }

    Walker walker(chains);
    for (const auto& key : order) {
        const Chain& chain = chains.at(key);
        // Each base chain is judged on its own, because in nftables an accept ends only the chain
        // it is in and another base chain on the hook can still drop the packet.
        if (!chain.base || chain.hook != "input" || chain.type != "filter") continue;
        if (chain.family != "ip" && chain.family != "inet") continue;
        ++judgement.inputChains;
        Outcome out = walker.walk(chain, 0);
        // Leaving the chain counts as a drop only under policy drop. With that policy and only "ct
        // state established accept", the state "new" fails the match, leaves is set and the chain
        // blocks. Adding "udp sport 7010 accept" ends the walk there, with neither drop nor leaves
        // set.
        const bool dropped = out.drop || (out.leaves && chain.policy == "drop");
        if (dropped && !out.acceptsSourcePort)
            judgement.blockingChains.push_back(chain.family + " " + chain.table + " " + chain.name);
    }
    return judgement;
}

}  // namespace vcli
