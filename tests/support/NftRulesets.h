// nftables rulesets as JSON, as `nft -j list ruleset` gives them, built from their
// pieces: matches, verdicts, chains at their hooks, named sets. For the tests of the
// firewall's judgement (tests/doctor) and of doctor on the command line (tests/cli).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testsupport {

using nlohmann::json;

inline json match(json left, json right, const std::string& op = "==") {
    return {{"match", {{"op", op}, {"left", left}, {"right", right}}}};
}
inline json payload(const std::string& protocol, const std::string& field) {
    return {{"payload", {{"protocol", protocol}, {"field", field}}}};
}
inline json meta(const std::string& key) { return {{"meta", {{"key", key}}}}; }
inline json ct(const std::string& key) { return {{"ct", {{"key", key}}}}; }
inline json verdict(const std::string& kind) { return {{kind, nullptr}}; }
inline json jumpTo(const std::string& kind, const std::string& target) {
    return {{kind, {{"target", target}}}};
}
inline json set(json elements) { return {{"set", elements}}; }

inline const json kEstablished = match(ct("state"), {"established", "related"}, "in");
inline const json kSport7010 = match(payload("udp", "sport"), 7010);

// A base chain at any hook (ingress chains on their devices), or a regular chain.
struct HookChain {
    std::string name;
    std::string hook;  // empty: a regular chain
    std::string policy = "accept";
    std::vector<std::vector<json>> rules;
    std::string family = "inet";
    std::vector<std::string> devices{};
};

// The chains and sets of one table ("t" unless named).
inline std::string hookRuleset(const std::vector<HookChain>& chains,
                               const json& sets = json::array(), const std::string& table = "t") {
    json items = json::array({{{"metainfo", {{"json_schema_version", 1}}}}});
    for (const auto& c : chains) {
        json chain = {{"family", c.family}, {"table", table}, {"name", c.name}};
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
                  {{"family", c.family}, {"table", table}, {"chain", c.name}, {"expr", expr}}}});
        }
    }
    return json{{"nftables", items}}.dump();
}

// An input base chain (with its policy) or a regular chain (without one), in table
// "filter".
struct Chain {
    std::string name;
    std::string policy;  // empty: a regular chain; else an input base chain
    std::vector<std::vector<json>> rules;
    std::string family = "inet";
};

inline std::string ruleset(const std::vector<Chain>& chains) {
    std::vector<HookChain> hooked;
    for (const auto& c : chains) {
        hooked.push_back({c.name, c.policy.empty() ? "" : "input",
                          c.policy.empty() ? "accept" : c.policy, c.rules, c.family});
    }
    return hookRuleset(hooked, json::array(), "filter");
}

inline json namedSet(const std::string& name, const std::string& type, json elements) {
    return {{"family", "inet"}, {"table", "t"}, {"name", name}, {"type", type}, {"elem", elements}};
}

}  // namespace testsupport
