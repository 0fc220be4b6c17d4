// velmora-cli doctor: the doctor's checks of this PC (doctor/DoctorChecks.h), one line
// per check, and the exit code; it sends nothing on the network.
#pragma once

#include <functional>
#include <iosfwd>

#include "DoctorChecks.h"

namespace vcli {

// Prints one line per check (the broadcast routes, the right to send ICMP echo,
// the host firewall, the receive buffers, the journal folder): ok, or the problem
// and its fix. Returns 0 when no problem was found, 1 otherwise. home is $HOME as
// the journal's start-up takes it.
int commandDoctor(std::ostream& out, const std::function<doctor::RulesetRead()>& readFirewall,
                  const char* home);

}  // namespace vcli
