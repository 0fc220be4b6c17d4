// The neighbour table on Linux: the route to the target names the interface it
// leaves through (RTM_GETROUTE), and the table's entries for that interface
// (RTM_GETNEIGH) hold the target's state. rtnetlink answers both to any user and
// sends nothing on the network.
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "NetPlatform.h"

namespace netplat {

namespace {

// A netlink socket to the kernel's routing layer, closed when it goes out of scope.
class RouteLink {
  public:
    RouteLink() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        const timeval receiveTimeout{5, 0};  // the kernel answers at once; never hang on it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        socklen_t length = sizeof local;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            error_ = errno;
            return;
        }
        port_ = local.nl_pid;
    }
    ~RouteLink() {
        if (fd_ >= 0) ::close(fd_);
    }
    RouteLink(const RouteLink&) = delete;
    RouteLink& operator=(const RouteLink&) = delete;

    int error() const { return error_; }

    // Sends request (its header's length set) and hands every answer of the kernel to
    // each, until the dump's end or the answer to a single request. 0 or an error number.
    int ask(nlmsghdr& request, const std::function<void(const nlmsghdr&)>& each) {
        request.nlmsg_seq = ++sequence_;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        ssize_t sent;
        do {
            sent = ::sendto(fd_, &request, request.nlmsg_len, 0,
                            reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) return errno;
        const bool dump = (request.nlmsg_flags & NLM_F_DUMP) != 0;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            ssize_t received;
            do {
                received = ::recv(fd_, buffer.data(), buffer.size(), 0);
            } while (received < 0 && errno == EINTR);
            if (received < 0) return errno;
            if (received == 0) return EPROTO;
            int left = static_cast<int>(received);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                if (header->nlmsg_seq != sequence_ || header->nlmsg_pid != port_) continue;
                if (header->nlmsg_type == NLMSG_DONE) return 0;
                if (header->nlmsg_type == NLMSG_ERROR) {
                    const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                    if (failure->error != 0) return -failure->error;
                    if (!dump) return 0;
                    continue;
                }
                each(*header);
                if (!dump) return 0;
            }
        }
    }

  private:
    int fd_ = -1;
    int error_ = 0;
    uint32_t port_ = 0;
    uint32_t sequence_ = 0;
};

// Appends one attribute to a request of room bytes.
template <typename Request>
void addAttribute(Request& request, unsigned short type, const void* data, size_t size) {
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    request.header.nlmsg_len =
        NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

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
