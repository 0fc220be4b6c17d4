/*
 * Turns each probe of this PC into one line of text for a person, with a flag that is set when the
 * line names a problem. Each check tries its cases from worst to mildest and returns at the first
 * that applies, so the order of the tests is the order of importance. The checks share no changing
 * state; the one link between them is that the adapters found on the broadcast routes are handed
 * to the firewall check, which judges the ruleset for each by name.
 */
#include "DoctorChecks.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AdapterNetwork.h"
#include "DataFolder.h"
#include "Frame.h"
#include "HostCheck.h"
#include "ScanTarvikModule.h"

namespace doctor {

namespace {

// What shows the adapters, and the variable that names the profile folder.
#ifdef _WIN32
const char* const kAdapterTool = "ipconfig";
const char* const kProfileVariable = "USERPROFILE";
#else
const char* const kAdapterTool = "ip -br addr";
const char* const kProfileVariable = "HOME";
#endif

// The devices' port, which their replies come from.
const std::string kPort = std::to_string(TARVIK_UDP_PORT);

// The firewall's fix, up to the chain that its nft example names.
std::string firewallFix() {
    // The text stops in the middle of a command, so a caller must append the chain and then the
    // match and verdict. For the chain "inet filter input" the example ends "nft insert rule inet
    // filter input udp sport", the port and "accept." The word insert matters: it puts the rule at
    // the head of the chain, while add would put it after an existing drop.
    return "Fix: let in UDP from source port " + kPort +
           ": with firewalld, firewall-cmd --permanent --add-service=velmora && firewall-cmd "
           "--reload; with ufw, ufw allow proto udp from any port " +
           kPort + "; with nftables, a rule on udp sport " + kPort +
           " in that chain, before any drop, e.g. nft insert rule ";
}

CheckLine routesLine() {
    std::vector<BroadcastRoute> routes;
    std::vector<netplat::Adapter> adapters;
    if (!listBroadcastRoutes(routes) || netplat::readAdapters(adapters) != 0) {
        return {true,
                "broadcast routes: problem: the routing table or the adapters could not be "
                "read."};
    }
    std::string list;
    for (const auto& route : routes) {
        if (!list.empty()) list += ", ";
        list += route.localAddress + " (" + (route.adapter.empty() ? "?" : route.adapter) + ")";
    }
    // An adapter up without a link keeps its network from every scan.
    if (const auto withoutLink = adaptersWithoutLink(adapters); !withoutLink.empty()) {
        // A problem even when other routes work, since the scan then misses a network without
        // saying so. It comes before the test for no routes at all, so that a missing link is
        // named as the cause rather than a missing address.
        return {true, "broadcast routes: problem: " + withoutLinkText(withoutLink) +
                          (routes.empty() ? std::string("; so a scan sends nothing.")
                                          : "; a scan sends from " + list + " only.")};
    }
    if (routes.empty()) {
        return {true, std::string("broadcast routes: problem: none, so a scan sends nothing. "
                                  "Fix: connect this PC to the devices' network and give that "
                                  "adapter an IPv4 address (") +
                          kAdapterTool + " shows the adapters)."};
    }
    return {false, "broadcast routes: ok: " + list};
}

// The adapters a scan sends through, for the firewall's rules on interfaces.
std::vector<std::string> adapterNames() {
    std::vector<BroadcastRoute> routes;
    std::vector<std::string> names;
    // A failed read and a PC without routes both give an empty list. The firewall is then judged
    // only for the adapters its ruleset names and for "any other"; routesLine reports the failed
    // read itself.
    if (!listBroadcastRoutes(routes)) return names;
    for (const auto& route : routes) {
        if (!route.adapter.empty()) names.push_back(route.adapter);
    }
    return names;
}

CheckLine icmpLine() {
    const IcmpPermission permission = checkIcmpPermission();
    // Tested before plain permission, because being allowed to send echoes is only half of the
    // probe: a host may ignore them and still show in the neighbour table.
    if (permission.allowed && permission.neighbourTableError != 0) {
        return {true, "ICMP echo: problem: the neighbour table cannot be read (system error " +
                          std::to_string(permission.neighbourTableError) +
                          "), so the probe before an address change cannot tell whether an "
                          "address that gets no echo reply is free."};
    }
    if (permission.allowed) return {false, "ICMP echo: ok: " + permission.how};
#ifdef _WIN32
    // The ICMP helper needs no privilege: there is no setting to name.
    if (!permission.opens) {
        return {true,
                "ICMP echo: problem: the ICMP helper (IcmpCreateFile) cannot be opened; the "
                "probe before an address change cannot tell whether the address is in use."};
    }
    return {true, "ICMP echo: problem: " + permission.reason +
                      "; the probe before an address change cannot tell whether the address "
                      "is in use."};
#else
    // The range in the fix is one of group ids, and 0 to 2147483647 takes in every group, so the
    // user's own need not be looked up.
    return {true,
            "ICMP echo: problem: this user may not send ICMP echo: " + permission.reason +
                "; the probe before an address change cannot tell whether the address is in "
                "use. Fix: sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\" (to keep it, "
                "put net.ipv4.ping_group_range = 0 2147483647 in a file under /etc/sysctl.d/), or "
                "run velmora-cli as root."};
#endif
}

// Whether a scan's receive buffers hold the replies of a large site on one network. A
// small cap is a note, not a problem: most sites are far smaller.
CheckLine receiveBufferLine() {
    const ReceiveRoomCheck room = Exchange::checkReceiveRoom();
    // Tested before enough, so that an unknown limit is not reported as a small one.
    if (!room.known) return {false, "receive buffers: cannot tell (the system does not say)"};
    if (!room.enough) return {false, "receive buffers: note: " + room.advice};
    return {false, "receive buffers: ok: net.core.rmem_max is " + std::to_string(room.capBytes) +
                       " bytes, room for about " + std::to_string(room.replies) +
                       " replies at once on one network"};
}

// "4.1 kB", "512 bytes": room on a disk, for a person.
std::string roomText(uint64_t bytes) {
    // Units are decimal: 999 gives "999 bytes", 1000 gives "1.0 kB". Even the largest uint64_t
    // needs only 22 characters as kB, so the buffer of 32 holds any value.
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1000.0);
    return text;
}

// Written to (an entry's worth), and with room for more: a full or nearly full disk
// loses the entries to come.
CheckLine journalLine(const char* home) {
    const DataFolderChoice choice = chooseDataFolder(home, executablePath());
    // Opens with a comma because it continues the sentence of a fix. Another profile folder is
    // suggested only when choice.create is set.
    const std::string otherFolder =
        choice.create ? std::string(", or set ") + kProfileVariable + " to a folder of this user"
                      : std::string();
    std::string why;
    if (!dataFolderWritable(choice, why)) {
        return {true, "journal folder: problem: " + choice.folder + " cannot be written (" + why +
                          "), so failures go unrecorded. Fix: make it writable for this user" +
                          (choice.create ? otherFolder + "." : std::string("."))};
    }
    uint64_t room = 0;
    // If the free room cannot be read, the line stays ok on the strength of the write that has
    // just succeeded.
    if (dataFolderRoom(choice.folder, room, why) && room < DATA_FOLDER_LOW_ROOM_BYTES) {
        return {true, "journal folder: problem: " + choice.folder + " has only " + roomText(room) +
                          " free on its disk, so failures soon go unrecorded. Fix: make room "
                          "there" +
                          otherFolder + " on another disk."};
    }
    return {false, "journal folder: ok: " + choice.folder + " can be written"};
}

std::string joined(const std::vector<std::string>& items, const std::string& separator = ", ") {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

// "the input chain "inet filter input"", for each chain.
std::string chainsText(const std::vector<std::string>& chains,
                       const std::vector<std::string>& hooks) {
    // The two lists run in parallel: hooks must have an entry for each chain, as nothing checks
    // its length. judgeRuleset fills blockingChains and blockingHooks under the same condition,
    // which keeps them in step.
    std::vector<std::string> named;
    for (size_t i = 0; i < chains.size(); ++i)
        named.push_back("the " + hooks[i] + " chain \"" + chains[i] + "\"");
    return joined(named, " and ");
}

}  // namespace

// Only a drop that is certain, on all adapters or on some, sets the problem flag; whatever cannot
// be read or judged says "cannot tell" and leaves it clear.
CheckLine firewallLine(const RulesetRead& ruleset, const std::vector<std::string>& adapters) {
    if (!ruleset.read) {
        if (ruleset.notRead) return {false, "firewall: cannot tell (" + ruleset.error + ")"};
        if (ruleset.permissionDenied)
            return {false, "firewall: cannot tell (run as root to check the firewall)"};
        return {false, "firewall: cannot tell (the nftables ruleset could not be read: " +
                           ruleset.error + ")"};
    }
    const FirewallJudgement judgement = judgeRuleset(ruleset.json, adapters);
    if (!judgement.parsed) return {false, "firewall: cannot tell (" + judgement.error + ")"};
    // A packet has to pass every base chain on its way, so an accept in one does not undo a drop
    // in another. All the blocking chains are therefore named, while the example command shows the
    // first.
    if (!judgement.blockingChains.empty()) {
        return {
            true,
            "firewall: problem: " + chainsText(judgement.blockingChains, judgement.blockingHooks) +
                " drops UDP that belongs to no connection and accepts none from source port " +
                kPort + ", so every device's reply to a scan is dropped. " + firewallFix() +
                judgement.blockingChains.front() + " udp sport " + kPort + " accept."};
    }
    if (!judgement.partlyBlocking.empty()) {
        // One chain is reported at a time; a second shows once the first no longer drops.
        const ChainJudgement& chain = judgement.partlyBlocking.front();
        // With otherAdapters set, the chain drops on adapters it never names, so the passing ones
        // are the exception. That list cannot be empty here, or the chain would count as blocking
        // everywhere. If eth0 passes and wlan0 drops, the text becomes "any adapter but eth0
        // (wlan0 among them)".
        std::string where = chain.otherAdapters
                                ? "any adapter but " + joined(chain.passingAdapters, " and ")
                                : joined(chain.droppingAdapters, " and ");
        if (chain.otherAdapters && !chain.droppingAdapters.empty())
            where += " (" + joined(chain.droppingAdapters) + " among them)";
        // Replaces the text built above, which is empty in this case because judgeRuleset clears
        // both adapter lists.
        if (chain.unnamedDevice) where = "the device it is bound to (nft -j does not name it)";
        return {true, "firewall: problem: " + chainsText({chain.chain}, {chain.hook}) +
                          " drops every device's reply to a scan that comes in on " + where + ". " +
                          firewallFix() + chain.chain + " udp sport " + kPort + " accept."};
    }
    if (!judgement.cannotTell.empty()) {
        const ChainJudgement& chain = judgement.cannotTell.front();
        return {false, "firewall: cannot tell (" + chainsText({chain.chain}, {chain.hook}) +
                           " holds iptables rules that nftables cannot show; iptables-save "
                           "lists them)"};
    }
    // The nftables JSON says nothing of these tables, so this must come before the note and the ok
    // line, which would otherwise speak for rules nobody has looked at.
    if (!ruleset.legacyTables.empty()) {
        return {false, "firewall: cannot tell (iptables-legacy tables are in use (" +
                           joined(ruleset.legacyTables) +
                           "), whose rules nftables cannot show; iptables-legacy-save lists "
                           "them)"};
    }
    if (!judgement.someSources.empty()) {
        std::vector<std::string> chains, hooks;
        for (const auto& chain : judgement.someSources) {
            chains.push_back(chain.chain);
            hooks.push_back(chain.hook);
        }
        return {false, "firewall: note: " + chainsText(chains, hooks) +
                           " drops the replies of some sources only (a set, a rate limit or an "
                           "address range): a device among them does not show in a scan"};
    }
    // The count may be 0, as for a ruleset without filter chains on these hooks; that is ok too,
    // since nothing there drops a reply.
    return {false, "firewall: ok: no chain drops UDP replies from source port " + kPort +
                       " (input, prerouting and ingress chains looked at: " +
                       std::to_string(judgement.chainsLookedAt) + ")"};
}

std::vector<CheckLine> checkThisPc(const std::function<RulesetRead()>& readFirewall,
                                   const char* home) {
    // A braced list is evaluated from left to right, so the checks run in the order of their
    // lines. Within the firewall's entry, readFirewall and adapterNames may run in either order
    // and must not depend on each other. An empty readFirewall is not called; a default
    // RulesetRead takes its place.
    return {
        routesLine(),
        icmpLine(),
        firewallLine(readFirewall ? readFirewall() : RulesetRead{}, adapterNames()),
        receiveBufferLine(),
        journalLine(home),
    };
}

}  // namespace doctor
