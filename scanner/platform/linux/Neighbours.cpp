// The neighbour table on Linux: the route to the target names the interface it
// leaves through (RTM_GETROUTE), and the table's entries for that interface
// (RTM_GETNEIGH) hold the target's state and when it was last confirmed. rtnetlink
// answers both to any user and sends nothing on the network; the interface's
// resolution settings are read from /proc/sys/net/ipv4/neigh. ARP probes of this
// process's own go out through a packet socket, which needs CAP_NET_RAW.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LinuxCommon.h"
#include "NetPlatform.h"
#include "Netlink.h"

namespace netplat {

namespace {

// The interface the route to target leaves through, and whether it goes through a
// gateway.
int routeTo(RouteLink& link, Ipv4Address target, int& interfaceIndex, bool& viaGateway) {
    auto request = linkRequest<rtmsg>(RTM_GETROUTE, NLM_F_REQUEST);
    request.message.rtm_family = AF_INET;
    request.message.rtm_dst_len = 32;
    const uint32_t destination = target.networkOrder();
    addAttribute(request, RTA_DST, &destination, sizeof destination);
    interfaceIndex = 0;
    viaGateway = false;
    return link.ask(request.header, [&](const nlmsghdr& answer) {
        if (answer.nlmsg_type != RTM_NEWROUTE) return;
        const auto* route = messagePayload<rtmsg>(answer);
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

NeighbourEntry entryOf(uint16_t state) {
    if (state & NUD_INCOMPLETE) return NeighbourEntry::Incomplete;
    if (state & NUD_REACHABLE) return NeighbourEntry::Reachable;
    if (state & NUD_STALE) return NeighbourEntry::Stale;
    if (state & NUD_DELAY) return NeighbourEntry::Delay;
    if (state & NUD_PROBE) return NeighbourEntry::Probe;
    if (state & NUD_FAILED) return NeighbourEntry::Failed;
    if (state & NUD_PERMANENT) return NeighbourEntry::Permanent;
    if (state & NUD_NOARP) return NeighbourEntry::NoArp;
    return NeighbourEntry::None;
}

// One number of the interface's neighbour settings; -1 when it cannot be read.
long neighbourSetting(const std::string& interfaceName, const char* setting) {
    const std::string text =
        readFirstLine("/proc/sys/net/ipv4/neigh/" + interfaceName + "/" + setting);
    if (text.empty()) return -1;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && value >= 0 ? value : -1;
}

// How long the kernel asks for an unresolved address on the interface: one broadcast
// request per retrans_time_ms, mcast_solicit of them (and app_solicit asked of a
// user-space helper), then the entry fails. 0 when the settings cannot be read.
uint32_t resolveTimeOf(int interfaceIndex) {
    char name[IF_NAMESIZE] = {};
    if (::if_indextoname(static_cast<unsigned>(interfaceIndex), name) == nullptr) return 0;
    const long multicast = neighbourSetting(name, "mcast_solicit");
    const long application = neighbourSetting(name, "app_solicit");
    const long retransmit = neighbourSetting(name, "retrans_time_ms");
    if (multicast < 0 || retransmit < 0) return 0;
    const long total = (multicast + std::max(0L, application)) * retransmit;
    return static_cast<uint32_t>(std::min(total, 600000L));
}

// The interface that reaches target on a link of its own: 0 when it is reached
// through a gateway or not at all, else the error number of the route's reading.
int linkInterface(RouteLink& link, Ipv4Address target, int& interfaceIndex) {
    bool viaGateway = false;
    const int error = routeTo(link, target, interfaceIndex, viaGateway);
    if (error == ENETUNREACH || error == EHOSTUNREACH) {
        interfaceIndex = 0;
        return 0;
    }
    if (error != 0) return error;
    if (viaGateway) interfaceIndex = 0;
    return 0;
}

}  // namespace

int readNeighbour(Ipv4Address target, Neighbour& neighbour) {
    neighbour = Neighbour{};
    RouteLink link;
    if (link.error() != 0) return link.error();
    int interfaceIndex = 0;
    // No route to the target: nothing on a link of ours was asked for it.
    if (const int error = linkInterface(link, target, interfaceIndex); error != 0) return error;
    if (interfaceIndex == 0) return 0;
    neighbour.resolveTimeMs = resolveTimeOf(interfaceIndex);
    // The cache's times are in the clock ticks of times(2).
    const long ticksPerSecond = std::max(1L, ::sysconf(_SC_CLK_TCK));

    auto request = linkRequest<ndmsg>(RTM_GETNEIGH, NLM_F_REQUEST | NLM_F_DUMP);
    request.message.ndm_family = AF_INET;
    request.message.ndm_ifindex = interfaceIndex;  // a filter the kernel may not apply
    const uint32_t wanted = target.networkOrder();
    return link.ask(request.header, [&](const nlmsghdr& answer) {
        if (answer.nlmsg_type != RTM_NEWNEIGH) return;
        const auto* entry = messagePayload<ndmsg>(answer);
        if (entry->ndm_family != AF_INET || entry->ndm_ifindex != interfaceIndex) return;
        int length =
            static_cast<int>(answer.nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(ndmsg)));
        bool matches = false;
        std::vector<uint8_t> linkAddress;
        int64_t confirmedMsAgo = -1;
        for (auto* attribute = reinterpret_cast<const rtattr*>(
                 reinterpret_cast<const char*>(entry) + NLMSG_ALIGN(sizeof(ndmsg)));
             RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            const auto* data = static_cast<const uint8_t*>(RTA_DATA(attribute));
            if (attribute->rta_type == NDA_DST && RTA_PAYLOAD(attribute) == sizeof wanted)
                matches = std::memcmp(data, &wanted, sizeof wanted) == 0;
            if (attribute->rta_type == NDA_LLADDR)
                linkAddress.assign(data, data + RTA_PAYLOAD(attribute));
            if (attribute->rta_type == NDA_CACHEINFO &&
                RTA_PAYLOAD(attribute) >= sizeof(nda_cacheinfo)) {
                nda_cacheinfo times{};
                std::memcpy(&times, data, sizeof times);
                confirmedMsAgo = int64_t{times.ndm_confirmed} * 1000 / ticksPerSecond;
            }
        }
        if (!matches) return;
        neighbour.entry = entryOf(entry->ndm_state);
        neighbour.confirmedMsAgo = confirmedMsAgo;
        neighbour.state = stateOf(entry->ndm_state);
        // An entry in a resolved state without a link-layer address resolves nothing.
        if (neighbour.state == NeighbourState::Resolved && linkAddress.empty())
            neighbour.state = NeighbourState::None;
        if (neighbour.state == NeighbourState::Resolved) neighbour.linkAddress = linkAddress;
    });
}

int awaitNeighbour(Ipv4Address target, Clock::time_point deadline, Neighbour& neighbour) {
    // The kernel changes the entry at its own retransmission times; a look every few
    // milliseconds sees the end of the resolution soon after it comes.
    constexpr auto kLook = std::chrono::milliseconds(20);
    for (;;) {
        if (const int error = readNeighbour(target, neighbour); error != 0) return error;
        const auto now = Clock::now();
        if (neighbour.state != NeighbourState::Resolving || now >= deadline) return 0;
        std::this_thread::sleep_for(std::min<Clock::duration>(kLook, deadline - now));
    }
}

namespace {

// An ARP packet over Ethernet for IPv4, as it stands after the link-layer header.
struct __attribute__((packed)) ArpPacket {
    uint16_t hardwareType;
    uint16_t protocolType;
    uint8_t hardwareLength;
    uint8_t protocolLength;
    uint16_t operation;
    uint8_t senderHardware[6];
    uint8_t senderAddress[4];
    uint8_t targetHardware[6];
    uint8_t targetAddress[4];
};

// Opens a packet socket for ARP on the interface; fills in its hardware address.
int openArpSocket(int interfaceIndex, Fd& socket, std::array<uint8_t, 6>& ownHardware) {
    socket = Fd(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ARP)));
    if (!socket.valid()) return lastErrorOr(EPERM);
    ifreq request{};
    if (::if_indextoname(static_cast<unsigned>(interfaceIndex), request.ifr_name) == nullptr)
        return lastErrorOr(ENODEV);
    if (::ioctl(socket.get(), SIOCGIFHWADDR, &request) != 0) return lastErrorOr(EIO);
    // ARP as asked here is Ethernet's.
    if (request.ifr_hwaddr.sa_family != ARPHRD_ETHER) return EOPNOTSUPP;
    std::memcpy(ownHardware.data(), request.ifr_hwaddr.sa_data, ownHardware.size());
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_ARP);
    local.sll_ifindex = interfaceIndex;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return lastErrorOr(EIO);
    return 0;
}

// Whether a received packet is ARP from target (a request or a reply): its sender's
// hardware address then goes into answer.
bool fromTarget(const uint8_t* bytes, size_t length, uint32_t target, ArpAnswer& answer) {
    if (length < sizeof(ArpPacket)) return false;
    ArpPacket packet{};
    std::memcpy(&packet, bytes, sizeof packet);
    if (ntohs(packet.hardwareType) != ARPHRD_ETHER || ntohs(packet.protocolType) != ETH_P_IP ||
        packet.hardwareLength != 6 || packet.protocolLength != 4)
        return false;
    if (std::memcmp(packet.senderAddress, &target, 4) != 0) return false;
    answer.answered = true;
    answer.linkAddress.assign(packet.senderHardware, packet.senderHardware + 6);
    return true;
}

}  // namespace

ArpAsking arpAsking() {
    // What the probes need, opened and at once closed: nothing is sent.
    const Fd probe(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    return probe.valid() ? ArpAsking::Probes : ArpAsking::None;
}

int askArp(Ipv4Address target, uint32_t requests, uint32_t withinMs,
           const std::function<bool()>& stop, ArpAnswer& answer) {
    answer = ArpAnswer{};
    int interfaceIndex = 0;
    {
        RouteLink link;
        if (link.error() != 0) return link.error();
        if (const int error = linkInterface(link, target, interfaceIndex); error != 0) return error;
    }
    if (interfaceIndex == 0) return ENETUNREACH;
    Fd socket;
    std::array<uint8_t, 6> ownHardware{};
    if (const int error = openArpSocket(interfaceIndex, socket, ownHardware); error != 0)
        return error;

    // A probe: who has target, from this adapter's hardware address and the address
    // 0.0.0.0, so that no neighbour table takes this host's address from it.
    ArpPacket probe{};
    probe.hardwareType = htons(ARPHRD_ETHER);
    probe.protocolType = htons(ETH_P_IP);
    probe.hardwareLength = 6;
    probe.protocolLength = 4;
    probe.operation = htons(ARPOP_REQUEST);
    std::memcpy(probe.senderHardware, ownHardware.data(), 6);
    const uint32_t wanted = target.networkOrder();
    std::memcpy(probe.targetAddress, &wanted, 4);
    sockaddr_ll everyone{};
    everyone.sll_family = AF_PACKET;
    everyone.sll_protocol = htons(ETH_P_ARP);
    everyone.sll_ifindex = interfaceIndex;
    everyone.sll_halen = 6;
    std::memset(everyone.sll_addr, 0xFF, 6);

    constexpr auto kLook = std::chrono::milliseconds(20);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::milliseconds(withinMs);
    const uint32_t count = std::max<uint32_t>(requests, 1);
    uint32_t sent = 0;
    std::array<uint8_t, 1500> buffer{};
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point nextSend =
            start + std::chrono::milliseconds(uint64_t{withinMs} * sent / count);
        if (sent < count && now >= nextSend) {
            if (::sendto(socket.get(), &probe, sizeof probe, 0,
                         reinterpret_cast<const sockaddr*>(&everyone), sizeof everyone) < 0 &&
                errno != EINTR)
                return lastErrorOr(EIO);
            ++sent;
            continue;
        }
        // What came in: any ARP from target answers.
        for (;;) {
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t length = ::recvfrom(socket.get(), buffer.data(), buffer.size(), 0,
                                              reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (length < 0) break;
            if (from.sll_pkttype == PACKET_OUTGOING) continue;
            if (fromTarget(buffer.data(), static_cast<size_t>(length), wanted, answer)) return 0;
        }
        if (now >= end) return 0;
        // Stopped before every request went out and was listened for: no conclusion.
        if (stop && stop()) return ECANCELED;
        Clock::time_point until = std::min(end, now + kLook);
        if (sent < count) {
            until = std::min(until,
                             start + std::chrono::milliseconds(uint64_t{withinMs} * sent / count));
        }
        pollfd waitFor{socket.get(), POLLIN, 0};
        ::poll(&waitFor, 1, std::max(1, remainingMs(until)));
    }
}

}  // namespace netplat
