#include "HostCheck.h"

#include "Ipv4Address.h"
#include "ScanTarvikModule.h"

bool listBroadcastRoutes(std::vector<BroadcastRoute>& routes) {
    routes.clear();
    std::vector<Ipv4Address> localAddresses;
    if (!TRKCScanTarvikDevice::usableBroadcastRoutes(localAddresses)) return false;
    std::vector<netplat::Adapter> adapters;
    if (netplat::readAdapters(adapters) != 0) return false;
    for (const Ipv4Address local : localAddresses) {
        BroadcastRoute route{local.text(), {}};
        for (const auto& adapter : adapters) {
            for (const auto& unicast : adapter.unicast) {
                if (unicast.address == local && route.adapter.empty())
                    route.adapter = adapter.friendlyName;
            }
        }
        routes.push_back(std::move(route));
    }
    return true;
}

std::string icmpRefusalReason(const std::string& pingGroupRange) {
#ifdef _WIN32
    // Windows has no such setting: the ICMP helper needs no privilege.
    (void)pingGroupRange;
    return "the system refuses this program the ICMP helper (IcmpCreateFile)";
#else
    // An empty range is shown as unknown without quotes, so it can't be mistaken for text the
    // system gave.
    const std::string range = pingGroupRange.empty() ? "unknown" : "\"" + pingGroupRange + "\"";
    return "net.ipv4.ping_group_range (" + range +
           ") holds none of this user's groups and the process has no cap_net_raw";
#endif
}

IcmpPermission checkIcmpPermission() {
    IcmpPermission permission;
    switch (netplat::icmpAccess()) {
        case netplat::IcmpAccess::PingSocket:
            permission.allowed = true;
            permission.how =
                "ping socket (net.ipv4.ping_group_range \"" + netplat::pingGroupRange() + "\")";
            break;
        case netplat::IcmpAccess::RawSocket:
            permission.allowed = true;
            permission.how = "raw socket (cap_net_raw)";
            break;
        case netplat::IcmpAccess::IcmpHelper:
            permission.allowed = true;
            permission.how = "the ICMP helper (IcmpSendEcho), which needs no privilege";
            break;
        case netplat::IcmpAccess::None:
            permission.reason = icmpRefusalReason(netplat::pingGroupRange());
            break;
    }
    // Reading the entry of the loopback address sends nothing.
    netplat::Neighbour neighbour;
    permission.neighbourTableError = netplat::readNeighbour(
        Ipv4Address::fromText("127.0.0.1").value_or(Ipv4Address()), neighbour);
    return permission;
}
