#include "HostCheck.h"

#include <arpa/inet.h>

namespace {

std::string dottedQuad(uint32_t networkOrder) {
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

}  // namespace

bool isUsableBroadcastRoute(const netplat::ForwardRow& row) {
    const uint32_t allOnes = 0xFFFFFFFFu;
    return row.destination == allOnes && row.mask == allOnes &&
           row.type == netplat::ROUTE_TYPE_DIRECT && row.nextHop != htonl(INADDR_LOOPBACK);
}

bool listBroadcastRoutes(std::vector<BroadcastRoute>& routes, int& error) {
    routes.clear();
    std::vector<netplat::ForwardRow> rows;
    if ((error = netplat::readForwardTable(rows)) != 0) return false;
    std::vector<netplat::Adapter> adapters;
    if ((error = netplat::readAdapters(adapters)) != 0) return false;
    for (const auto& row : rows) {
        if (!isUsableBroadcastRoute(row)) continue;
        BroadcastRoute route{dottedQuad(row.nextHop), {}};
        for (const auto& adapter : adapters) {
            for (const auto& unicast : adapter.unicast) {
                if (unicast.address == row.nextHop && route.adapter.empty())
                    route.adapter = adapter.friendlyName;
            }
        }
        routes.push_back(std::move(route));
    }
    return true;
}

std::string icmpRefusalReason(const std::string& pingGroupRange) {
    const std::string range = pingGroupRange.empty() ? "unknown" : "\"" + pingGroupRange + "\"";
    return "net.ipv4.ping_group_range (" + range +
           ") holds none of this user's groups and the process has no cap_net_raw";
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
        case netplat::IcmpAccess::None:
            permission.reason = icmpRefusalReason(netplat::pingGroupRange());
            break;
    }
    return permission;
}
