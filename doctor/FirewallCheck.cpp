#include "FirewallCheck.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <tuple>

#include "Frame.h"

namespace doctor {

namespace {

using nlohmann::json;

// A reply comes from the devices' port.
constexpr int kReplySourcePort = TARVIK_UDP_PORT;
// Linux's default net.ipv4.ip_local_port_range: the port the scan's socket gets,
// and so the reply's destination port.
constexpr int kEphemeralFirst = 32768;
constexpr int kEphemeralLast = 60999;
constexpr int kMaxJumpDepth = 32;

// ---------------------------------------------------------------------------
// How a condition holds for the reply: always, never, for some replies only (what the
// reply's source decides: its address, a rate limit, a set filled at run time), or
// unknown (what nftables cannot show).

enum class Cond { No, Yes, Some, Unknown };

Cond negate(Cond c) {
    if (c == Cond::Yes) return Cond::No;
    if (c == Cond::No) return Cond::Yes;
    return c;
}

Cond allOf(Cond a, Cond b) {
    if (a == Cond::No || b == Cond::No) return Cond::No;
    if (a == Cond::Unknown || b == Cond::Unknown) return Cond::Unknown;
    if (a == Cond::Some || b == Cond::Some) return Cond::Some;
    return Cond::Yes;
}

Cond anyOf(Cond a, Cond b) {
    if (a == Cond::Yes || b == Cond::Yes) return Cond::Yes;
    if (a == Cond::Unknown || b == Cond::Unknown) return Cond::Unknown;
    if (a == Cond::Some || b == Cond::Some) return Cond::Some;
    return Cond::No;
}

// The named sets of the ruleset ("@name" in a rule), by family, table and name.
using SetKey = std::tuple<std::string, std::string, std::string>;
using NamedSets = std::map<SetKey, json>;

// The elements of a right-hand side: a set, a flag list, or one value. A named set
// is looked up; one that is not in the ruleset gives nothing (known is cleared).
std::vector<json> elementsOf(const json& right, const NamedSets* sets = nullptr,
                             const std::string* family = nullptr,
                             const std::string* table = nullptr, bool* known = nullptr) {
    if (right.is_string() && right.get<std::string>().rfind('@', 0) == 0) {
        if (sets != nullptr && family != nullptr && table != nullptr) {
            auto it = sets->find({*family, *table, right.get<std::string>().substr(1)});
            if (it != sets->end()) return elementsOf(json{{"set", it->second}});
        }
        if (known != nullptr) *known = false;
        return {};
    }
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

bool isRange(const json& e) {
    return e.is_object() && e.contains("range") && e["range"].is_array() &&
           e["range"].size() == 2 && e["range"][0].is_number() && e["range"][1].is_number();
}

// Does one element equal one of the reply's values (texts or numbers)?
Cond elementHolds(const json& element, const std::vector<json>& values) {
    if (isRange(element)) {
        for (const auto& v : values) {
            if (v.is_number() && element["range"][0].get<double>() <= v.get<double>() &&
                v.get<double>() <= element["range"][1].get<double>())
                return Cond::Yes;
        }
        return Cond::No;
    }
    if (element.is_string() || element.is_number()) {
        for (const auto& v : values)
            if (v == element) return Cond::Yes;
        // A text and a number may name the same thing ("udp" and 17): only
        // values of the element's own kind decide.
        for (const auto& v : values)
            if (v.is_string() == element.is_string()) return Cond::No;
        return Cond::Unknown;
    }
    return Cond::Unknown;
}

// The reply's destination port is one of the ephemeral ports, which one is not known:
// a rule on some of them holds for some replies.
Cond destinationPortHolds(const std::vector<json>& elements) {
    Cond result = Cond::No;
    for (const auto& e : elements) {
        if (e.is_number()) {
            const int port = e.get<int>();
            if (port >= kEphemeralFirst && port <= kEphemeralLast)
                result = anyOf(result, Cond::Some);
        } else if (isRange(e)) {
            const int first = e["range"][0].get<int>();
            const int last = e["range"][1].get<int>();
            if (first <= kEphemeralFirst && last >= kEphemeralLast) return Cond::Yes;
            if (first <= kEphemeralLast && last >= kEphemeralFirst)
                result = anyOf(result, Cond::Some);
        } else {
            return Cond::Unknown;
        }
    }
    return result;
}

// The reply is sent to this PC's own unicast address: never to a multicast or
// broadcast one; which of the PC's addresses depends on the adapter.
Cond destinationAddressHolds(const std::vector<json>& elements) {
    for (const auto& e : elements) {
        std::string address;
        if (e.is_string()) address = e.get<std::string>();
        if (e.is_object() && e.contains("prefix") && e["prefix"].is_object())
            address = e["prefix"].value("addr", "");
        const int firstOctet = std::atoi(address.c_str());
        if (address.empty() || (firstOctet < 224 && address != "255.255.255.255"))
            return Cond::Some;
    }
    return Cond::No;
}

// Whether an interface name (or a pattern ending in "*") is this adapter's.
Cond interfaceHolds(const std::vector<json>& elements, const std::string& adapter) {
    Cond result = Cond::No;
    for (const auto& e : elements) {
        if (!e.is_string()) {
            result = anyOf(result, Cond::Unknown);
            continue;
        }
        std::string name = e.get<std::string>();
        const bool pattern = !name.empty() && name.back() == '*';
        if (pattern) name.pop_back();
        if (pattern ? adapter.rfind(name, 0) == 0 : adapter == name) return Cond::Yes;
    }
    return result;
}

bool isFlags(const json& left, const char* key) {
    return left.contains("ct") && left["ct"].is_object() && left["ct"].value("key", "") == key;
}

// What the reply is judged as: the adapter it comes in on (a name; kOtherAdapter for
// any adapter the ruleset does not name), and where the rule stands.
const char* const kOtherAdapter = "";

struct Context {
    const NamedSets& sets;
    std::string family, table;
    std::string adapter;
};

// One match expression against the reply.
Cond matchReply(const json& match, const Context& context) {
    if (!match.is_object()) return Cond::Unknown;
    const std::string op = match.value("op", "==");
    const json& left = match.contains("left") ? match["left"] : json();
    const json& right = match.contains("right") ? match["right"] : json();
    if (!left.is_object()) return Cond::Unknown;
    bool known = true;
    const std::vector<json> elements =
        elementsOf(right, &context.sets, &context.family, &context.table, &known);

    auto compare = [&](Cond equal) {
        if (op == "==" || op == "in") return equal;
        if (op == "!=") return negate(equal);
        // An order (<, >=, ...) on a value the reply fixes is judged as a range would
        // be; on one it does not fix it holds for some replies.
        return equal == Cond::Yes || equal == Cond::No ? Cond::Unknown : equal;
    };
    auto holds = [&](const std::vector<json>& values) {
        if (!known) return Cond::Unknown;
        Cond result = Cond::No;
        for (const auto& e : elements) result = anyOf(result, elementHolds(e, values));
        return result;
    };

    if (left.contains("payload") && left["payload"].is_object()) {
        const std::string protocol = left["payload"].value("protocol", "");
        const std::string field = left["payload"].value("field", "");
        if (protocol == "udp" || protocol == "th") {
            if (field == "sport") return compare(holds({json(kReplySourcePort)}));
            if (field == "dport")
                return compare(known ? destinationPortHolds(elements) : Cond::Unknown);
            return Cond::Some;
        }
        if (protocol == "ip") {
            if (field == "protocol") return compare(holds({json("udp"), json(17)}));
            if (field == "daddr") return compare(destinationAddressHolds(elements));
            // The source address and the rest of the header are the device's own.
            return Cond::Some;
        }
        if (protocol == "ether" || protocol == "vlan") return Cond::Some;
        // Any other header: the kernel looks for it only in packets that have
        // it (an implied protocol match), which a UDP reply over IPv4 is not.
        static const std::set<std::string> otherHeaders = {
            "tcp", "icmp", "icmpv6", "ip6", "sctp", "dccp", "esp", "ah", "comp", "igmp", "udplite"};
        if (otherHeaders.count(protocol) != 0) return Cond::No;
        return Cond::Unknown;
    }
    if (left.contains("meta") && left["meta"].is_object()) {
        const std::string key = left["meta"].value("key", "");
        if (key == "l4proto") return compare(holds({json("udp"), json(17)}));
        if (key == "nfproto") return compare(holds({json("ipv4"), json(2)}));
        if (key == "protocol") return compare(holds({json("ip"), json(0x0800)}));
        if (key == "pkttype") return compare(holds({json("host"), json(0)}));
        if (key == "iifname" || key == "iif") {
            if (!known) return Cond::Unknown;
            return compare(interfaceHolds(elements, context.adapter));
        }
        if (key == "iiftype") {
            // A device's reply never comes in on loopback.
            const Cond loopback = holds({json("loopback"), json(772)});
            return compare(loopback == Cond::Yes ? Cond::No : Cond::Some);
        }
        if (key == "length" || key == "random") return Cond::Some;
        return Cond::Unknown;
    }
    if (isFlags(left, "state")) {
        // "in" on flags: any of them set; the reply's only state is "new".
        return compare(holds({json("new")}));
    }
    if (isFlags(left, "status")) {
        // No status bit of a new, untranslated connection is set (dnat, snat, ...).
        return compare(Cond::No);
    }
    if (isFlags(left, "direction")) return compare(holds({json("original")}));
    if (left.contains("fib") && left["fib"].is_object() &&
        left["fib"].value("result", "") == "type") {
        const json& flags = left["fib"].contains("flags") ? left["fib"]["flags"] : json();
        bool flagsKnown = true;
        for (const auto& f : elementsOf(flags, nullptr, nullptr, nullptr, &flagsKnown)) {
            if (f == "daddr") return compare(holds({json("local")}));
        }
        return Cond::Unknown;
    }
    return Cond::Unknown;
}

// ---------------------------------------------------------------------------
// Chains

struct Chain {
    std::string family, table, name;
    bool base = false;
    std::string type, hook, policy = "accept";
    std::vector<std::string> devices;  // of an ingress chain
    std::vector<json> rules;           // the expr arrays, in order
};

using ChainKey = std::tuple<std::string, std::string, std::string>;

// What becomes of the reply in a chain: it is accepted or dropped there for certain,
// or leaves it (its end or a return) to go on; and on its way, what rules decide for
// some replies only, or in a way that nftables cannot show.
struct Walk {
    enum class End { Leaves, Accepted, Dropped };
    End end = End::Leaves;
    bool someDropped = false;    // a drop that holds for some sources only
    bool unknownDrop = false;    // a drop (or an opaque verdict) that may hold
    bool unknownAccept = false;  // an accept (or an opaque verdict) that may hold
    bool opaque = false;         // a rule nftables cannot show (an iptables match or target)
};

class Walker {
  public:
    Walker(const std::map<ChainKey, Chain>& chains, const NamedSets& sets)
        : chains_(chains), sets_(sets) {}

    // The reply from the adapter through chain, from its first rule.
    Walk walk(const Chain& chain, const std::string& adapter, int depth) {
        Walk out;
        if (depth > kMaxJumpDepth) {
            out.unknownDrop = out.unknownAccept = true;
            return out;
        }
        const Context context{sets_, chain.family, chain.table, adapter};
        for (const json& expr : chain.rules) {
            Cond matched = Cond::Yes;
            std::optional<Walk> verdict;  // the rule's verdict, when it has one
            bool leaves = false;          // a return, or a goto: its end is this chain's
            for (const json& item : expr) {
                if (!item.is_object() || item.empty()) continue;
                const std::string kind = item.begin().key();
                const json& body = item.begin().value();
                if (kind == "match") {
                    matched = allOf(matched, matchReply(body, context));
                } else if (kind == "xt") {
                    // An iptables match or target that nftables cannot show.
                    out.opaque = true;
                    if (body.is_object() && body.value("type", "") == "match") {
                        matched = allOf(matched, Cond::Unknown);
                    } else if (matched != Cond::No) {
                        out.unknownDrop = out.unknownAccept = true;
                    }
                } else if (kind == "limit" || kind == "quota" || kind == "meter" ||
                           kind == "ct count" || kind == "numgen") {
                    matched = allOf(matched, Cond::Some);
                } else if (kind == "accept") {
                    verdict = Walk{Walk::End::Accepted};
                } else if (kind == "drop" || kind == "reject") {
                    verdict = Walk{Walk::End::Dropped};
                } else if (kind == "return") {
                    verdict = Walk{};
                    leaves = true;
                } else if ((kind == "jump" || kind == "goto") && body.is_object()) {
                    verdict = enter(chain, body.value("target", ""), adapter, depth);
                    leaves = kind == "goto";
                } else if (kind == "vmap" && body.is_object()) {
                    verdict = mapped(chain, body, context, depth);
                    if (!verdict) matched = Cond::No;
                }
                if (matched == Cond::No || verdict) break;
            }
            if (matched == Cond::No || !verdict) continue;
            if (apply(out, *verdict, matched, leaves)) return out;
        }
        return out;
    }

  private:
    // Takes in what a rule's verdict does under its match; true when the walk ends here.
    static bool apply(Walk& out, const Walk& verdict, Cond matched, bool leavesHere) {
        out.opaque |= verdict.opaque;
        out.unknownDrop |= verdict.unknownDrop;
        out.unknownAccept |= verdict.unknownAccept;
        out.someDropped |= verdict.someDropped;
        switch (matched) {
            case Cond::Yes:
                if (verdict.end != Walk::End::Leaves) {
                    out.end = verdict.end;
                    return true;
                }
                return leavesHere;
            case Cond::Some:
                if (verdict.end == Walk::End::Dropped) out.someDropped = true;
                return false;
            case Cond::Unknown:
                if (verdict.end == Walk::End::Dropped) out.unknownDrop = true;
                if (verdict.end == Walk::End::Accepted) out.unknownAccept = true;
                return false;
            case Cond::No:
                break;
        }
        return false;
    }

    Walk enter(const Chain& from, const std::string& target, const std::string& adapter,
               int depth) {
        auto it = chains_.find({from.family, from.table, target});
        if (it == chains_.end()) return Walk{};
        return walk(it->second, adapter, depth + 1);
    }

    // A verdict map: the verdict of the key the reply surely has, with what the keys it
    // may have do to some replies; nullopt when its key is surely none of them.
    std::optional<Walk> mapped(const Chain& chain, const json& body, const Context& context,
                               int depth) {
        if (!body.contains("key") || !body.contains("data")) {
            Walk unknown;
            unknown.unknownDrop = unknown.unknownAccept = true;
            return unknown;
        }
        std::optional<Walk> sure;
        Walk maybe;
        bool anyMaybe = false;
        for (const auto& pair : elementsOf(body["data"], &sets_, &chain.family, &chain.table)) {
            if (!pair.is_array() || pair.size() != 2 || !pair[1].is_object() || pair[1].empty())
                continue;
            const json match = {{"op", "=="}, {"left", body["key"]}, {"right", pair[0]}};
            const Cond t = matchReply(match, context);
            if (t == Cond::No) continue;
            const std::string kind = pair[1].begin().key();
            const json& target = pair[1].begin().value();
            Walk w;
            if (kind == "accept") w.end = Walk::End::Accepted;
            if (kind == "drop" || kind == "reject") w.end = Walk::End::Dropped;
            if ((kind == "jump" || kind == "goto") && target.is_object())
                w = enter(chain, target.value("target", ""), context.adapter, depth);
            if (t == Cond::Yes && !sure) {
                sure = w;
            } else {
                anyMaybe = true;
                apply(maybe, w, t == Cond::Yes ? Cond::Some : t, false);
            }
        }
        if (!sure && !anyMaybe) return std::nullopt;
        Walk out = sure.value_or(Walk{});
        out.opaque |= maybe.opaque;
        out.someDropped |= maybe.someDropped;
        out.unknownDrop |= maybe.unknownDrop;
        out.unknownAccept |= maybe.unknownAccept;
        return out;
    }

    const std::map<ChainKey, Chain>& chains_;
    const NamedSets& sets_;
};

// Every interface name that the ruleset's rules and ingress chains name, patterns
// made into a name they match.
void collectAdapters(const json& node, std::set<std::string>& names) {
    if (node.is_object()) {
        if (node.contains("match") && node["match"].is_object()) {
            const json& m = node["match"];
            if (m.contains("left") && m["left"].is_object() && m["left"].contains("meta") &&
                m["left"]["meta"].is_object()) {
                const std::string key = m["left"]["meta"].value("key", "");
                if ((key == "iifname" || key == "iif") && m.contains("right")) {
                    for (const auto& e : elementsOf(m["right"])) {
                        if (!e.is_string()) continue;
                        std::string name = e.get<std::string>();
                        if (!name.empty() && name.back() == '*') name.back() = '0';
                        if (name != "lo" && name.rfind('@', 0) != 0) names.insert(name);
                    }
                }
            }
        }
        for (const auto& item : node.items()) collectAdapters(item.value(), names);
    } else if (node.is_array()) {
        for (const auto& item : node) collectAdapters(item, names);
    }
}

}  // namespace

FirewallJudgement judgeRuleset(const std::string& text, const std::vector<std::string>& adapters) {
    FirewallJudgement judgement;
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("nftables") ||
        !document["nftables"].is_array()) {
        judgement.error = "the ruleset is not the JSON that nft gives";
        return judgement;
    }
    judgement.parsed = true;

    std::map<ChainKey, Chain> chains;
    std::vector<ChainKey> order;
    NamedSets sets;
    std::set<std::string> names(adapters.begin(), adapters.end());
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
            for (const char* key : {"dev", "devices"}) {
                if (!c.contains(key)) continue;
                for (const auto& d : elementsOf(c[key])) {
                    if (d.is_string()) chain.devices.push_back(d.get<std::string>());
                }
            }
            names.insert(chain.devices.begin(), chain.devices.end());
            ChainKey key{chain.family, chain.table, chain.name};
            if (chains.count(key) == 0) order.push_back(key);
            chains[key] = std::move(chain);
        } else if (item.contains("set") && item["set"].is_object()) {
            const json& s = item["set"];
            sets[{s.value("family", ""), s.value("table", ""), s.value("name", "")}] =
                s.contains("elem") ? s["elem"] : json::array();
        } else if (item.contains("map") && item["map"].is_object()) {
            const json& s = item["map"];
            sets[{s.value("family", ""), s.value("table", ""), s.value("name", "")}] =
                s.contains("elem") ? s["elem"] : json::array();
        } else if (item.contains("rule") && item["rule"].is_object()) {
            const json& r = item["rule"];
            ChainKey key{r.value("family", ""), r.value("table", ""), r.value("chain", "")};
            auto it = chains.find(key);
            if (it != chains.end() && r.contains("expr") && r["expr"].is_array()) {
                it->second.rules.push_back(r["expr"]);
                collectAdapters(r["expr"], names);
            }
        }
    }
    names.erase("lo");
    names.insert(kOtherAdapter);

    Walker walker(chains, sets);
    for (const auto& key : order) {
        const Chain& chain = chains.at(key);
        if (!chain.base || chain.type != "filter") continue;
        const bool ipHook = (chain.hook == "input" || chain.hook == "prerouting") &&
                            (chain.family == "ip" || chain.family == "inet");
        const bool ingress =
            chain.hook == "ingress" && (chain.family == "netdev" || chain.family == "inet");
        if (!ipHook && !ingress) continue;
        ++judgement.chainsLookedAt;
        if (chain.hook == "input") ++judgement.inputChains;

        ChainJudgement found;
        found.chain = chain.family + " " + chain.table + " " + chain.name;
        found.hook = chain.hook;
        bool droppedOnOther = false;
        for (const auto& adapter : names) {
            // An ingress chain sees only its own devices' packets. Where nftables does
            // not name them (its JSON leaves them out), it is judged for every adapter.
            if (ingress && !chain.devices.empty() &&
                std::find(chain.devices.begin(), chain.devices.end(), adapter) ==
                    chain.devices.end())
                continue;
            Walk w = walker.walk(chain, adapter, 0);
            if (w.end == Walk::End::Leaves)
                w.end = chain.policy == "drop" ? Walk::End::Dropped : Walk::End::Accepted;
            found.opaque |= w.opaque;
            found.someSources |= w.someDropped;
            const bool dropped = w.end == Walk::End::Dropped && !w.unknownAccept;
            if ((w.end == Walk::End::Dropped && w.unknownAccept) ||
                (w.end == Walk::End::Accepted && w.unknownDrop))
                found.cannotTell = true;
            if (!dropped) {
                if (adapter != kOtherAdapter) found.passingAdapters.push_back(adapter);
                continue;
            }
            if (adapter == kOtherAdapter)
                droppedOnOther = true;
            else
                found.droppingAdapters.push_back(adapter);
        }
        // Dropped on every adapter the ruleset does not name, and on all it names.
        found.everyAdapter = droppedOnOther && found.passingAdapters.empty();
        found.otherAdapters = droppedOnOther;
        if (ingress && chain.devices.empty() &&
            (droppedOnOther || !found.droppingAdapters.empty())) {
            // What it drops, it drops on its own device only, which nftables did not name.
            found.everyAdapter = false;
            found.otherAdapters = false;
            found.unnamedDevice = true;
            found.droppingAdapters.clear();
            found.passingAdapters.clear();
        }
        if (found.everyAdapter) {
            judgement.blockingChains.push_back(found.chain);
        } else if (droppedOnOther || !found.droppingAdapters.empty()) {
            judgement.partlyBlocking.push_back(found);
        } else if (found.cannotTell) {
            judgement.cannotTell.push_back(found);
        } else if (found.someSources) {
            judgement.someSources.push_back(found);
        }
        if (found.everyAdapter) judgement.blockingHooks.push_back(found.hook);
    }
    return judgement;
}

}  // namespace doctor
