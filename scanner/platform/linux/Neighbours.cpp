// The neighbour table on Linux: the route to the target names the interface it
// leaves through (RTM_GETROUTE), and the table's entries for that interface
// (RTM_GETNEIGH) hold the target's state. rtnetlink answers both to any user and
// sends nothing on the network.
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "NetPlatform.h"
#include "Netlink.h"

namespace netplat {

namespace {

// The interface the route to target leaves through, and whether it goes through a
// gateway.
int routeTo(RouteLink& link, Ipv4Address target, int& interfaceIndex, bool& viaGateway) {
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    const uint32_t destination = target.networkOrder();
    addAttribute(request, RTA_DST, &destination, sizeof destination);
    interfaceIndex = 0;
    viaGateway = false;
    return link.ask(request.header, [&](const nlmsghdr& answer) {
        if (answer.nlmsg_type != RTM_NEWROUTE) return;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&answer));
        int length = static_cast<int>(RTM_PAYLOAD(&answer));
        for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int))
                std::memcpy(&interfaceIndex, RTA_DATA(attribute), sizeof(int));
            if (attribute->rta_type == RTA_GATEWAY) viaGateway = true;
        }
    });
}

NeighbourState stateOf(uint16_t state) {
    if (state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT))
        return NeighbourState::Resolved;
    if (state & NUD_INCOMPLETE) return NeighbourState::Resolving;
    if (state & NUD_FAILED) return NeighbourState::Failed;
    return NeighbourState::None;  // NUD_NONE, NUD_NOARP
}

}  // namespace

int readNeighbour(Ipv4Address target, Neighbour& neighbour) {
    neighbour = Neighbour{};
    RouteLink link;
    if (link.error() != 0) return link.error();
    int interfaceIndex = 0;
    bool viaGateway = false;
    // No route to the target: nothing on a link of ours was asked for it.
    if (const int error = routeTo(link, target, interfaceIndex, viaGateway); error != 0)
        return error == ENETUNREACH || error == EHOSTUNREACH ? 0 : error;
    if (viaGateway || interfaceIndex == 0) return 0;

    struct {
        nlmsghdr header;
        ndmsg neighbours;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.neighbours.ndm_family = AF_INET;
    request.neighbours.ndm_ifindex = interfaceIndex;  // a filter the kernel may not apply
    const uint32_t wanted = target.networkOrder();
    return link.ask(request.header, [&](const nlmsghdr& answer) {
        if (answer.nlmsg_type != RTM_NEWNEIGH) return;
        const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(&answer));
        if (entry->ndm_family != AF_INET || entry->ndm_ifindex != interfaceIndex) return;
        int length =
            static_cast<int>(answer.nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(ndmsg)));
        bool matches = false;
        std::vector<uint8_t> linkAddress;
        for (auto* attribute = reinterpret_cast<const rtattr*>(
                 reinterpret_cast<const char*>(entry) + NLMSG_ALIGN(sizeof(ndmsg)));
             RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            const auto* data = static_cast<const uint8_t*>(RTA_DATA(attribute));
            if (attribute->rta_type == NDA_DST && RTA_PAYLOAD(attribute) == sizeof wanted)
                matches = std::memcmp(data, &wanted, sizeof wanted) == 0;
            if (attribute->rta_type == NDA_LLADDR)
                linkAddress.assign(data, data + RTA_PAYLOAD(attribute));
        }
        if (!matches) return;
        neighbour.state = stateOf(entry->ndm_state);
        // An entry in a resolved state without a link-layer address resolves nothing.
        if (neighbour.state == NeighbourState::Resolved && linkAddress.empty())
            neighbour.state = NeighbourState::None;
        if (neighbour.state == NeighbourState::Resolved) neighbour.linkAddress = linkAddress;
    });
}

}  // namespace netplat
