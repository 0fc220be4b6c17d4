#include "CliDoctor.h"

#include <ostream>
#include <string>
#include <vector>

#include "DataFolder.h"
#include "HostCheck.h"
#include "ScanTarvikModule.h"

namespace vcli {

namespace {

// What shows the adapters, and the variable that names the profile folder.
#ifdef _WIN32
const char* const kAdapterTool = "ipconfig";
const char* const kProfileVariable = "USERPROFILE";
#else
const char* const kAdapterTool = "ip -br addr";
const char* const kProfileVariable = "HOME";
#endif

const char* const kFirewallFix =
    "Fix: let in UDP from source port 7010: with firewalld, firewall-cmd --permanent "
    "--add-service=velmora && firewall-cmd --reload; with ufw, ufw allow proto udp from any "
    "port 7010; with nftables, a rule on udp sport 7010 in the input chain, e.g. nft insert "
    "rule ";

CheckLine routesLine() {
    std::vector<BroadcastRoute> routes;
    if (!listBroadcastRoutes(routes)) {
        return {true,
                "broadcast routes: problem: the routing table or the adapters could not be "
                "read."};
    }
    if (routes.empty()) {
        return {true, std::string("broadcast routes: problem: none, so a scan sends nothing. "
                                  "Fix: connect this PC to the devices' network and give that "
                                  "adapter an IPv4 address (") +
                          kAdapterTool + " shows the adapters)."};
    }
    std::string list;
    for (const auto& route : routes) {
        if (!list.empty()) list += ", ";
        list += route.localAddress + " (" + (route.adapter.empty() ? "?" : route.adapter) + ")";
    }
    return {false, "broadcast routes: ok: " + list};
}

CheckLine icmpLine() {
    const IcmpPermission permission = checkIcmpPermission();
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
    const ReceiveRoomCheck room = TRKCScanTarvikDevice::checkReceiveRoom();
    if (!room.known) return {false, "receive buffers: cannot tell (the system does not say)"};
    if (!room.enough) return {false, "receive buffers: note: " + room.advice};
    return {false, "receive buffers: ok: net.core.rmem_max is " + std::to_string(room.capBytes) +
                       " bytes, room for about " + std::to_string(room.replies) +
                       " replies at once on one network"};
}

CheckLine journalLine(const char* home) {
    const DataFolderChoice choice = chooseDataFolder(home, executablePath());
    std::string why;
    if (dataFolderWritable(choice, why)) {
        return {false, "journal folder: ok: " + choice.folder + " can be written"};
    }
    return {true, "journal folder: problem: " + choice.folder + " cannot be written (" + why +
                      "), so failures go unrecorded. Fix: make it writable for this user" +
                      (choice.create ? std::string(", or set ") + kProfileVariable +
                                           " to a folder of this user."
                                     : std::string("."))};
}

}  // namespace

CheckLine firewallLine(const RulesetRead& ruleset) {
    if (!ruleset.read) {
        if (ruleset.notRead) return {false, "firewall: cannot tell (" + ruleset.error + ")"};
        if (ruleset.permissionDenied)
            return {false, "firewall: cannot tell (run as root to check the firewall)"};
        return {false, "firewall: cannot tell (the nftables ruleset could not be read: " +
                           ruleset.error + ")"};
    }
    const FirewallJudgement judgement = judgeRuleset(ruleset.json);
    if (!judgement.parsed) return {false, "firewall: cannot tell (" + judgement.error + ")"};
    if (judgement.blockingChains.empty()) {
        return {false,
                "firewall: ok: no input chain drops UDP replies from source port 7010 (input "
                "chains looked at: " +
                    std::to_string(judgement.inputChains) + ")"};
    }
    std::string chains;
    for (const auto& chain : judgement.blockingChains) {
        if (!chains.empty()) chains += ", ";
        chains += "\"" + chain + "\"";
    }
    return {true, std::string("firewall: problem: the input chain ") + chains +
                      " drops UDP that belongs to no connection and accepts none from source "
                      "port 7010, so every device's reply to a scan is dropped. " +
                      kFirewallFix + judgement.blockingChains.front() + " udp sport 7010 accept."};
}

int commandDoctor(std::ostream& out, const std::function<RulesetRead()>& readFirewall,
                  const char* home) {
    const CheckLine lines[] = {
        routesLine(),
        icmpLine(),
        firewallLine(readFirewall ? readFirewall() : RulesetRead{}),
        receiveBufferLine(),
        journalLine(home),
    };
    bool problem = false;
    for (const auto& line : lines) {
        out << line.text << "\n";
        problem = problem || line.problem;
    }
    return problem ? 1 : 0;
}

}  // namespace vcli
