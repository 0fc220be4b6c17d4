// The one way the Linux platform asks the kernel's routing layer (rtnetlink):
// a socket that closes itself, a request sent, the answers handed on until the
// dump's end or the answer to a single request. The forwarding table's dump and the
// neighbour table's reading both go through it, and so do the simulator's address
// changes (sim/SimAddresses). Included by those sources only.
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace netplat {

// A netlink socket to the kernel's routing layer, closed when it goes out of scope.
class RouteLink {
  public:
    RouteLink();
    ~RouteLink();
    RouteLink(const RouteLink&) = delete;
    RouteLink& operator=(const RouteLink&) = delete;

    // 0 when the socket is open and bound, else the error number of the step that failed.
    int error() const { return error_; }

    // Sends request (its header's length set) and hands every answer of the kernel to
    // each, until the dump's end or the answer to a single request. 0 or an error number.
    int ask(nlmsghdr& request, const std::function<void(const nlmsghdr&)>& each);

  private:
    int fd_ = -1;
    int error_ = 0;
    uint32_t port_ = 0;
    uint32_t sequence_ = 0;
};

// The payload of a message, as NLMSG_DATA gives it but typed and without casting
// away const.
template <typename Payload>
inline const Payload* messagePayload(const nlmsghdr& header) {
    return reinterpret_cast<const Payload*>(reinterpret_cast<const char*>(&header) +
                                            NLMSG_ALIGN(sizeof(nlmsghdr)));
}

// A request to the routing layer: the header, the message of its kind (rtmsg, ndmsg,
// ifaddrmsg) and room for attributes (addAttribute).
template <typename Message>
struct LinkRequest {
    nlmsghdr header;
    Message message;
    char attributes[64];
};

// A request of that type with those flags, its header's length that of the message
// alone, the message and the room zeroed.
template <typename Message>
inline LinkRequest<Message> linkRequest(uint16_t type, uint16_t flags) {
    LinkRequest<Message> request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Message));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = flags;
    return request;
}

// Appends one attribute to a request of room bytes.
template <typename Request>
inline void addAttribute(Request& request, unsigned short type, const void* data, size_t size) {
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    request.header.nlmsg_len =
        NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

}  // namespace netplat
