// doctor's checks of this PC for what keeps devices from showing, one line each:
// the broadcast routes and the adapters' links, the right to send ICMP echo, the
// host firewall, the receive buffers, the journal folder. Nothing here sends
// anything on the network.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FirewallCheck.h"

namespace doctor {

// One check's line: ok, a note, cannot tell, or the problem and its fix.
struct CheckLine {
    bool problem = false;
    std::string text;
};

// Every check, in its order. readFirewall reads the host firewall's ruleset; home is
// $HOME as the journal's start-up takes it.
std::vector<CheckLine> checkThisPc(const std::function<RulesetRead()>& readFirewall,
                                   const char* home);

// The firewall's line, from what was read.
// adapters: the names of the adapters a scan sends through, judged each by name.
CheckLine firewallLine(const RulesetRead& ruleset, const std::vector<std::string>& adapters = {});

}  // namespace doctor
