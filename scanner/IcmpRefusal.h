// Why this user may not send ICMP echo, in words: the probe's reason when it cannot
// open its socket, and doctor's.
#pragma once

#include <string>

// The sysctl and the capability that would allow it, with the ping group range as
// the system shows it (on Windows, that the system refuses the ICMP helper).
std::string icmpRefusalReason(const std::string& pingGroupRange);
