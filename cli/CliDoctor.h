// velmora-cli doctor: checks this PC for what keeps devices from showing, one
// line per check, and sends nothing on the network.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "FirewallCheck.h"

namespace vcli {

// Prints one line per check (the broadcast routes, the right to send ICMP echo,
// the host firewall, the journal folder): ok, or the problem and its fix.
// Returns 0 when no problem was found, 1 otherwise. home is $HOME as the
// journal's start-up takes it.
int commandDoctor(std::ostream& out, const std::function<RulesetRead()>& readFirewall,
                  const char* home);

// The firewall's line, from what was read.
struct CheckLine {
    bool problem = false;
    std::string text;
};
// adapters: the names of the adapters a scan sends through, judged each by name.
CheckLine firewallLine(const RulesetRead& ruleset, const std::vector<std::string>& adapters = {});

}  // namespace vcli
