// The forwarding table on Linux: the kernel's IPv4 routes of the main table, asked
// for over rtnetlink, then the limited-broadcast rows that Windows keeps for every
// adapter.
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "LinuxCommon.h"
#include "NetPlatform.h"
#include "Netlink.h"
#include "SocketAddress.h"

namespace netplat {

namespace {

// The gateway of each next hop of a multipath route (RTA_MULTIPATH), 0 for a hop
// without one.
std::vector<uint32_t> multipathGateways(const void* value, size_t valueSize) {
    std::vector<uint32_t> gateways;
    const auto* bytes = static_cast<const uint8_t*>(value);
    size_t offset = 0;
    // Hops lie one behind another, each a header with its own attributes; fewer bytes left than a
    // header ends the walk.
    while (offset + sizeof(rtnexthop) <= valueSize) {
        const auto* hop = reinterpret_cast<const rtnexthop*>(bytes + offset);
        // A length below the header's would leave the attributes a negative size, and a length of
        // 0 would keep the loop at the same offset for ever. A hop that breaks the bounds ends the
        // walk, and the gateways read before it are kept.
        if (hop->rtnh_len < sizeof(rtnexthop) || offset + hop->rtnh_len > valueSize) break;
        uint32_t gateway = 0;
        // What the hop holds beyond its 8-byte header: a hop of 16 bytes leaves 8, one gateway
        // attribute (4 bytes of header, 4 of address). RTA_NEXT counts this down as it steps.
        int length = static_cast<int>(hop->rtnh_len - RTNH_LENGTH(0));
        for (const rtattr* attribute = RTNH_DATA(hop); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == RTA_GATEWAY && RTA_PAYLOAD(attribute) >= sizeof(uint32_t))
                std::memcpy(&gateway, RTA_DATA(attribute), 4);
        }
        // Pushed even when 0, so that a hop without a gateway still gets its own row in
        // addRouteRows.
        gateways.push_back(gateway);
        offset += RTNH_ALIGN(hop->rtnh_len);
    }
    return gateways;
}

// One route attribute walk over a netlink route message.
void addRouteRows(const nlmsghdr* header, std::vector<ForwardRow>& rows) {
    const auto* route = messagePayload<rtmsg>(*header);
    if (route->rtm_family != AF_INET || route->rtm_type != RTN_UNICAST) return;

    // The header's field has only 8 bits; an RTA_TABLE attribute, when present, replaces it with
    // the full 32-bit number.
    uint32_t table = route->rtm_table;
    uint32_t destination = 0;
    uint32_t gateway = 0;
    uint32_t preferredSource = 0;
    bool hasGateway = false;
    std::vector<uint32_t> pathGateways;
    bool multipath = false;

    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const void* value = RTA_DATA(attribute);
        const size_t valueSize = RTA_PAYLOAD(attribute);
        switch (attribute->rta_type) {
            case RTA_TABLE:
                if (valueSize >= sizeof(uint32_t)) std::memcpy(&table, value, sizeof(uint32_t));
                break;
            case RTA_DST:
                if (valueSize >= sizeof(uint32_t)) std::memcpy(&destination, value, 4);
                break;
            case RTA_GATEWAY:
                if (valueSize >= sizeof(uint32_t)) {
                    std::memcpy(&gateway, value, 4);
                    hasGateway = true;
                }
                break;
            case RTA_PREFSRC:
                if (valueSize >= sizeof(uint32_t)) std::memcpy(&preferredSource, value, 4);
                break;
            case RTA_MULTIPATH: {
                multipath = true;
                const std::vector<uint32_t> hops = multipathGateways(value, valueSize);
                pathGateways.insert(pathGateways.end(), hops.begin(), hops.end());
                break;
            }
            default:
                break;
        }
    }
    // Tested only after the walk, since RTA_TABLE may have changed the number.
    if (table != RT_TABLE_MAIN) return;

    const Ipv4Address mask = Ipv4Address::maskOfPrefix(route->rtm_dst_len);
    auto addRow = [&](uint32_t nextHop, bool indirect) {
        ForwardRow row;
        row.destination = Ipv4Address::fromNetworkOrder(destination) & mask;
        row.mask = mask;
        row.nextHop = Ipv4Address::fromNetworkOrder(indirect ? nextHop : preferredSource);
        row.type = indirect ? 4 : ROUTE_TYPE_DIRECT;
        rows.push_back(row);
    };
    if (multipath && !pathGateways.empty()) {
        for (uint32_t hop : pathGateways) addRow(hop, hop != 0);
    } else {
        addRow(gateway, hasGateway);
    }
}

// The IPv4 unicast routes of the main table, in the kernel's order.
int readKernelRoutes(std::vector<ForwardRow>& rows) {
    RouteLink link;
    if (link.error() != 0) return link.error();
    auto request = linkRequest<rtmsg>(RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP);
    request.message.rtm_family = AF_INET;
    // The kernel may still send routes of other tables, so addRouteRows checks the table of each
    // answer again.
    request.message.rtm_table = RT_TABLE_MAIN;
    return link.ask(request.header, [&](const nlmsghdr& answer) {
        if (answer.nlmsg_type == RTM_NEWROUTE) addRouteRows(&answer, rows);
    });
}

}  // namespace

// The kernel's routes, then one limited-broadcast row per IPv4 address of every
// broadcast-capable interface that is up, and one for loopback with the next hop
// 127.0.0.1.
int readForwardTable(std::vector<ForwardRow>& rows) {
    rows.clear();
    if (const int failure = readKernelRoutes(rows); failure != 0) {
        // A dump can fail after some answers have added their rows; the caller gets an empty table
        // rather than part of one.
        rows.clear();
        return failure;
    }

    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        const int failure = lastErrorOr(EIO);
        rows.clear();
        return failure;
    }
    IfaddrsPtr list(raw);

    // One row serves for the whole loop: only its next hop changes, and push_back stores a copy.
    ForwardRow broadcastRow;
    broadcastRow.destination = LIMITED_BROADCAST;
    broadcastRow.mask = LIMITED_BROADCAST;
    broadcastRow.type = ROUTE_TYPE_DIRECT;
    const Ipv4Address loopback(INADDR_LOOPBACK);

    bool loopbackRow = false;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        // The list has an entry per address, so an interface with two IPv4 addresses gets two
        // rows; entries without an address or of another family are passed over.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        // Up as the adapter list counts it: a disconnected interface keeps no routes.
        if (!(entry->ifa_flags & IFF_UP) || !(entry->ifa_flags & IFF_RUNNING)) continue;
        if (entry->ifa_flags & IFF_LOOPBACK) {
            if (loopbackRow) continue;
            broadcastRow.nextHop = loopback;
            loopbackRow = true;
        } else if (entry->ifa_flags & IFF_BROADCAST) {
            broadcastRow.nextHop = addressOf(entry->ifa_addr);
        } else {
            // Neither loopback nor able to broadcast, such as a point-to-point link: no row.
            continue;
        }
        rows.push_back(broadcastRow);
    }
    // The loopback row is there even when no loopback entry passed the checks above; it then comes
    // last.
    if (!loopbackRow) {
        broadcastRow.nextHop = loopback;
        rows.push_back(broadcastRow);
    }
    return 0;
}

}  // namespace netplat
