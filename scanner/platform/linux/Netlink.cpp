// The rtnetlink request helper of the Linux platform (Netlink.h).
#include "Netlink.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace netplat {

namespace {

// Whether a whole message starts at header within the left bytes, as NLMSG_OK asks,
// with left compared to the message's length only once it is known not to be negative.
bool messageFits(const nlmsghdr* header, int left) {
    return left >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           header->nlmsg_len <= static_cast<uint32_t>(left);
}

}  // namespace

RouteLink::RouteLink() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    const timeval receiveTimeout{5, 0};  // the kernel answers at once; never hang on it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    socklen_t length = sizeof local;
    // Binding with port id 0 lets the kernel choose one, and getsockname reads the choice back.
    // ask needs it to recognise the answers addressed to this socket. If either call fails, the
    // descriptor stays open until the destructor closes it.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        error_ = errno;
        return;
    }
    port_ = local.nl_pid;
}

RouteLink::~RouteLink() {
    if (fd_ >= 0) ::close(fd_);
}

int RouteLink::ask(nlmsghdr& request, const std::function<void(const nlmsghdr&)>& each) {
    request.nlmsg_seq = ++sequence_;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd_, &request, request.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return errno;
    // Only a get request (RTM_GET*) can ask for a dump: in a new one the same flag bits
    // mean replace and exclusive.
    const bool dump = (request.nlmsg_type & 3) == 2 && (request.nlmsg_flags & NLM_F_DUMP) != 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t received;
        do {
            received = ::recv(fd_, buffer.data(), buffer.size(), 0);
        } while (received < 0 && errno == EINTR);
        if (received < 0) return errno;
        if (received == 0) return EPROTO;
        int left = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); messageFits(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != sequence_ || header->nlmsg_pid != port_) continue;
            if (header->nlmsg_type == NLMSG_DONE) return 0;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* failure = messagePayload<nlmsgerr>(*header);
                if (failure->error != 0) return -failure->error;
                if (!dump) return 0;
                continue;
            }
            each(*header);
            if (!dump) return 0;
        }
    }
}

}  // namespace netplat
