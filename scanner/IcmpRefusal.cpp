#include "IcmpRefusal.h"

#include <string>

std::string icmpRefusalReason(const std::string& pingGroupRange) {
#ifdef _WIN32
    // Windows has no such setting: the ICMP helper needs no privilege.
    (void)pingGroupRange;
    return "the system refuses this program the ICMP helper (IcmpCreateFile)";
#else
    const std::string range = pingGroupRange.empty() ? "unknown" : "\"" + pingGroupRange + "\"";
    return "net.ipv4.ping_group_range (" + range +
           ") holds none of this user's groups and the process has no cap_net_raw";
#endif
}
