// The ICMP echo on Linux: one echo over an unprivileged ping socket, or a raw ICMP
// socket where ping sockets are not permitted, and what this process may open.
#include <arpa/inet.h>  // also timespec, before linux/errqueue.h, which uses it
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "InternetChecksum.h"
#include "LinuxCommon.h"
#include "NetPlatform.h"
#include "SocketAddress.h"

namespace netplat {

namespace {

// The echo status for an ICMP destination-unreachable code, in the IP_* numbering.
uint32_t unreachableStatus(unsigned code) {
    switch (code) {
        case ICMP_NET_UNREACH:
            return 11002;  // IP_DEST_NET_UNREACHABLE
        case ICMP_PROT_UNREACH:
            return 11004;  // IP_DEST_PROT_UNREACHABLE
        case ICMP_PORT_UNREACH:
            return 11005;  // IP_DEST_PORT_UNREACHABLE
        default:
            return IP_DEST_HOST_UNREACHABLE_CODE;
    }
}

bool isRawIcmp(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_RAW;
}

uint16_t nextEchoSequence() {
    // Echoes may be sent from several threads at once.
    static std::atomic<uint16_t> sequence{0};
    return ++sequence;
}

// How an echo ended: its code (0 with a reply), for an unreachable who said so, and
// for a failure on this host its kind and the system's error number.
struct EchoEnd {
    uint32_t code = IP_REQ_TIMED_OUT_CODE;
    IcmpFailure failure = IcmpFailure::None;
    int systemError = 0;
    Ipv4Address from{};
};

// An error of this host's system: the echo was not made.
EchoEnd localFailure(int failure) {
    return {static_cast<uint32_t>(failure), IcmpFailure::Local, failure};
}

// The send refused by this host: no route to the target, or another error.
EchoEnd sendFailure(int failure) {
    if (failure == EHOSTUNREACH)
        return {IP_DEST_HOST_UNREACHABLE_CODE, IcmpFailure::NoRoute, failure};
    if (failure == ENETUNREACH)
        return {unreachableStatus(ICMP_NET_UNREACH), IcmpFailure::NoRoute, failure};
    return localFailure(failure);
}

// One echo under way on an ICMP socket: what its answers must match.
struct PendingEcho {
    int fd = -1;
    bool raw = false;  // a raw socket, which hands over IP headers and every ICMP message
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    Ipv4Address target;
    Clock::time_point sentAt{};
};

// The request: the ICMP echo header, then the data, with the checksum in place.
std::vector<uint8_t> echoRequest(const PendingEcho& echo, const uint8_t* data, uint16_t size) {
    std::vector<uint8_t> request(sizeof(icmphdr) + size);
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.code = 0;
    header.un.echo.id = htons(echo.identifier);  // a ping socket puts its own identifier here
    header.un.echo.sequence = htons(echo.sequence);
    std::memcpy(request.data(), &header, sizeof header);
    if (size > 0 && data != nullptr) std::memcpy(request.data() + sizeof header, data, size);
    const uint16_t checksum = htons(internetChecksum(request.data(), request.size()));
    std::memcpy(request.data() + offsetof(icmphdr, checksum), &checksum, sizeof checksum);
    return request;
}

// Whether the quoted start of an ICMP message (its header) is this very echo request.
bool quotesEcho(const PendingEcho& echo, const uint8_t* quoted, size_t size) {
    if (size < 8) return false;
    icmphdr header{};
    std::memcpy(&header, quoted, 8);
    return header.type == ICMP_ECHO && ntohs(header.un.echo.id) == echo.identifier &&
           ntohs(header.un.echo.sequence) == echo.sequence;
}

// After POLLERR: reads the socket's whole error queue. True when it held a
// destination-unreachable that quotes this echo (its destination, identifier and
// sequence), with its echo status and who sent it. A raw socket hears about every
// echo of the host, also an earlier probe's: those are passed over.
bool unreachableInErrorQueue(int fd, const PendingEcho& echo, std::vector<uint8_t>& buffer,
                             uint32_t& status, Ipv4Address& from) {
    bool found = false;
    for (;;) {
        alignas(cmsghdr) char control[512];
        sockaddr_in destination{};
        iovec vector{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &destination;
        message.msg_namelen = sizeof destination;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t quoted = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (quoted < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr;
             item = CMSG_NXTHDR(&message, item)) {
            if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_RECVERR) continue;
            sock_extended_err failure{};
            std::memcpy(&failure, CMSG_DATA(item), sizeof failure);
            if (found || failure.ee_origin != SO_EE_ORIGIN_ICMP ||
                failure.ee_type != ICMP_DEST_UNREACH)
                continue;
            // The echo it quotes: the data is the quoted ICMP header, the name its
            // destination.
            if (addressOf(destination) != echo.target ||
                !quotesEcho(echo, buffer.data(), static_cast<size_t>(quoted)))
                continue;
            // The sender of the ICMP message follows the error record.
            sockaddr_in offender{};
            const auto* record = reinterpret_cast<const uint8_t*>(CMSG_DATA(item));
            const size_t recordSize = item->cmsg_len - CMSG_LEN(0);
            if (recordSize >= sizeof failure + sizeof offender) {
                std::memcpy(&offender, record + sizeof failure, sizeof offender);
                if (offender.sin_family == AF_INET) from = addressOf(offender);
            }
            status = unreachableStatus(failure.ee_code);
            found = true;
        }
    }
    // The pending error that came with the queued ones is theirs: clear it.
    int pending = 0;
    socklen_t length = sizeof pending;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
    return found;
}

// What a received ICMP message says of the echo.
enum class Answer {
    Other,        // not about this echo
    Reply,        // its echo reply
    Unreachable,  // a destination-unreachable that quotes it (code: the ICMP code)
};

Answer parseAnswer(const PendingEcho& echo, const uint8_t* packet, size_t size, uint8_t& code) {
    const uint8_t* icmp = packet;
    size_t icmpSize = size;
    if (echo.raw) {
        // A raw socket hands over the IP header too, and every ICMP message of the host.
        if (icmpSize < sizeof(iphdr)) return Answer::Other;
        const size_t headerSize = size_t(packet[0] & 0x0F) * 4;
        if (headerSize < sizeof(iphdr) || icmpSize < headerSize) return Answer::Other;
        icmp += headerSize;
        icmpSize -= headerSize;
    }
    if (icmpSize < sizeof(icmphdr)) return Answer::Other;
    icmphdr got{};
    std::memcpy(&got, icmp, sizeof got);

    if (got.type == ICMP_ECHOREPLY) {
        if (ntohs(got.un.echo.sequence) != echo.sequence) return Answer::Other;
        if (echo.raw && ntohs(got.un.echo.id) != echo.identifier) return Answer::Other;
        return Answer::Reply;
    }
    if (!echo.raw || got.type != ICMP_DEST_UNREACH) return Answer::Other;
    // The quoted request: its IP header, then at least 8 bytes of our ICMP header.
    const uint8_t* quoted = icmp + sizeof(icmphdr);
    const size_t quotedSize = icmpSize - sizeof(icmphdr);
    if (quotedSize < sizeof(iphdr)) return Answer::Other;
    const size_t quotedHeader = size_t(quoted[0] & 0x0F) * 4;
    if (quotedHeader < sizeof(iphdr) || quotedSize < quotedHeader + 8) return Answer::Other;
    iphdr quotedIp{};
    std::memcpy(&quotedIp, quoted, sizeof quotedIp);
    if (quotedIp.protocol != IPPROTO_ICMP || quotedIp.daddr != echo.target.networkOrder() ||
        !quotesEcho(echo, quoted + quotedHeader, quotedSize - quotedHeader))
        return Answer::Other;
    code = got.code;
    return Answer::Unreachable;
}

// Reads what the socket holds until the echo's outcome is among it (true, with end
// and, for a reply, reply) or nothing is queued any more (false).
bool readAnswers(const PendingEcho& echo, std::vector<uint8_t>& buffer, EchoReply& reply,
                 EchoEnd& end) {
    for (;;) {
        sockaddr_in source{};
        socklen_t sourceLength = sizeof source;
        const ssize_t received = ::recvfrom(echo.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&source), &sourceLength);
        if (received < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            // An error pending on the socket comes with its record in the error queue,
            // which tells whether it is about this echo (a raw socket also hears of
            // earlier ones): the queue decides, not the error.
            if (errno == EHOSTUNREACH || errno == ENETUNREACH || errno == ECONNREFUSED ||
                errno == EPROTO || errno == EACCES || errno == EMSGSIZE)
                return false;
            end = localFailure(errno);
            return true;
        }
        uint8_t code = 0;
        switch (parseAnswer(echo, buffer.data(), static_cast<size_t>(received), code)) {
            case Answer::Other:
                continue;
            case Answer::Reply: {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                    Clock::now() - echo.sentAt);
                reply.address = addressOf(source);
                reply.status = IP_SUCCESS_CODE;
                reply.roundTripTime = static_cast<uint32_t>(elapsed.count());
                end = {IP_SUCCESS_CODE};
                return true;
            }
            case Answer::Unreachable:
                // A raw socket's message: its sender is in the IP header.
                end = {unreachableStatus(code)};
                end.from = addressOf(source);
                return true;
        }
    }
}

// Sends one echo on fd and waits for its outcome until timeoutMs have passed.
EchoEnd echoOn(int fd, Ipv4Address target, const uint8_t* data, uint16_t size, uint32_t timeoutMs,
               EchoReply& reply) {
    PendingEcho echo;
    echo.fd = fd;
    echo.raw = isRawIcmp(fd);
    echo.identifier = static_cast<uint16_t>(::getpid());
    echo.sequence = nextEchoSequence();
    echo.target = target;
    const std::vector<uint8_t> request = echoRequest(echo, data, size);
    const sockaddr_in to = socketAddress(target, 0);

    echo.sentAt = Clock::now();
    const Clock::time_point deadline = echo.sentAt + std::chrono::milliseconds(timeoutMs);
    ssize_t sent;
    do {
        sent = ::sendto(fd, request.data(), request.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return sendFailure(errno);
    if (!echo.raw) {
        // A ping socket puts its own identifier (its port) in the request.
        sockaddr_in bound{};
        socklen_t boundLength = sizeof bound;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
            echo.identifier = ntohs(bound.sin_port);
    }

    std::vector<uint8_t> buffer(65536);
    for (;;) {
        const int waitLeft = remainingMs(deadline);
        if (waitLeft == 0) break;
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, waitLeft);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return localFailure(errno);
        }
        if (ready == 0) break;
        if (readable.revents & POLLERR) {
            uint32_t status = 0;
            Ipv4Address from;
            if (unreachableInErrorQueue(fd, echo, buffer, status, from)) {
                EchoEnd end{status};
                end.from = from;
                return end;
            }
            if (!(readable.revents & POLLIN)) continue;
        }
        if (EchoEnd end; readAnswers(echo, buffer, reply, end)) return end;
    }
    return {IP_REQ_TIMED_OUT_CODE};
}

}  // namespace

IcmpHandle::~IcmpHandle() { close(); }

void IcmpHandle::close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

int IcmpHandle::open() {
    close();
    failure_ = IcmpFailure::None;
    systemError_ = 0;
    handle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (handle_ < 0 && (errno == EACCES || errno == EPERM || errno == EPROTONOSUPPORT))
        handle_ = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (handle_ < 0) {
        // A ping socket outside net.ipv4.ping_group_range gives EACCES, a raw socket
        // without CAP_NET_RAW EPERM.
        systemError_ = errno;
        failure_ = systemError_ == EACCES || systemError_ == EPERM ? IcmpFailure::NotPermitted
                                                                   : IcmpFailure::Local;
        return systemError_;
    }
    // Unreachable answers for our echo come back as socket errors.
    const int on = 1;
    ::setsockopt(handle_, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    return 0;
}

uint32_t IcmpHandle::sendEcho(Ipv4Address target, const uint8_t* data, uint16_t size,
                              uint32_t timeoutMs, EchoReply& reply) {
    reply = EchoReply{};
    const EchoEnd end =
        handle_ < 0 ? localFailure(EBADF) : echoOn(handle_, target, data, size, timeoutMs, reply);
    failure_ = end.failure;
    systemError_ = end.systemError;
    if (end.code != IP_SUCCESS_CODE) {
        reply.address = end.from;
        reply.status = end.code;
    }
    return end.code;
}

// What this process may open for an echo.

IcmpAccess icmpAccess() {
    if (Fd ping(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)); ping.valid())
        return IcmpAccess::PingSocket;
    if (Fd raw(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)); raw.valid())
        return IcmpAccess::RawSocket;
    return IcmpAccess::None;
}

std::string pingGroupRange() {
    std::string text = readFirstLine("/proc/sys/net/ipv4/ping_group_range");
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

}  // namespace netplat
