// The UDP exchange on Linux: non-blocking UDP sockets, each route's replies received
// through a group of sockets that share its port, batches taken with recvmmsg and
// several routes waited for at once. With the platform's start and stop, which
// Linux does not need.
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "LinuxCommon.h"
#include "NetPlatform.h"
#include "SocketAddress.h"

namespace netplat {

// Start and stop: nothing needs starting on Linux.

int netStartup(uint16_t /*versionWord*/) { return 0; }

void netCleanup() {}

namespace {

// A positive number from the environment, or fallback. The two settings read this
// way are for benchmarks and tests only.
int settingOr(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 && value <= INT32_MAX ? int(value) : fallback;
}

// The receive buffer each socket asks for: room for the replies of a large site.
// The forced size needs privilege (CAP_NET_ADMIN); the plain one is capped by the
// system (net.core.rmem_max). VELMORA_RECEIVE_BUFFER=BYTES asks for exactly that
// many bytes the plain way, as an unprivileged process would get at that cap. True
// when the forced size was given.
bool sizeReceiveBuffer(int fd) {
    if (const int asked = settingOr("VELMORA_RECEIVE_BUFFER", 0); asked > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
        return false;
    }
    const int size = 8 * 1024 * 1024;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0) return true;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return false;
}

// How many sockets receive one route's replies: the route's own and helpers that
// share its port in one SO_REUSEPORT group. The kernel spreads the replies over them
// by sender, so that one sender's replies always reach the same socket and stay in
// order, and each socket has a buffer of its own. Where the system caps a buffer at
// a stock net.core.rmem_max (212,992 bytes: room for about 550 replies in the lab)
// the group holds that many times as many replies while the exchange reads them. The
// spread by sender is uneven, so the group is sized with room to spare: 128 sockets
// with the 8 MB buffers that privilege gives, 256 at a cap (about 140,000 replies
// there, where 60,000 come in one burst from the largest site). VELMORA_RECEIVE_SOCKETS=N
// makes it N sockets.
constexpr int RECEIVERS_PER_ROUTE = 128;
constexpr int RECEIVERS_PER_ROUTE_AT_A_CAP = 256;

// Joins helpers to the port of fd, which is bound to localAddress. The route's own
// socket is bound alone first, so that the system gives it a port that no other
// group uses; only then does it open its port to the helpers. Best effort: a helper
// that cannot be made leaves the route with fewer, and helpers never take more than
// half of the descriptors the process may have, so that the sockets of further
// routes can still be opened.
std::vector<Fd> portGroupHelpers(int fd, Ipv4Address localAddress, bool capped) {
    std::vector<Fd> helpers;
    rlimit files{};
    const rlim_t descriptorBound =
        ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur / 2 : rlim_t{256};
    const int on = 1;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        addressOf(local) != localAddress)
        return helpers;
    const int receivers = settingOr("VELMORA_RECEIVE_SOCKETS",
                                    capped ? RECEIVERS_PER_ROUTE_AT_A_CAP : RECEIVERS_PER_ROUTE);
    for (int i = 1; i < receivers; ++i) {
        Fd helper(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
        if (!helper.valid() || rlim_t(helper.get()) >= descriptorBound ||
            ::setsockopt(helper.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
            break;
        sizeReceiveBuffer(helper.get());
        if (::bind(helper.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            break;
        helpers.push_back(std::move(helper));
    }
    return helpers;
}

// What the system dropped on one socket for want of room (SO_MEMINFO's drop count,
// the counter that SO_RXQ_OVFL also reports, read at any time rather than only
// with a datagram that arrived after the drops).
uint32_t droppedOn(int fd) {
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 ||
        length < sizeof(uint32_t) * (SK_MEMINFO_DROPS + 1))
        return 0;
    return info[SK_MEMINFO_DROPS];
}

}  // namespace

// The helpers of the route's port group, and the batch buffers of the receiving:
// datagrams are taken in batches, each into a 4096-byte buffer of its own. The
// buffers are made at the first receive and kept for the socket's life.
struct UdpSocket::Receiving {
    static constexpr unsigned batch = 64;
    // The system capped the socket's buffer (no privilege to force it).
    bool capped = true;
    std::vector<Fd> helpers;
    // Which of the route's sockets (its own first, then the helpers) the latest
    // waitReadable found with something queued; none marked: take from all.
    std::vector<char> marked;
    // Which of them have ended their receiving with a failure.
    std::vector<char> ended = std::vector<char>(1, 0);
    std::vector<uint8_t> buffers;
    std::array<sockaddr_in, batch> senders{};
    std::array<iovec, batch> vectors{};
    std::array<mmsghdr, batch> messages{};
};

Clock::time_point now() { return Clock::now(); }

UdpSocket::UdpSocket() = default;

UdpSocket::~UdpSocket() { close(); }

void UdpSocket::close() {
    receiving_.reset();
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

int UdpSocket::open() {
    close();
    handle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (handle_ < 0) return errno;
    const bool forced = sizeReceiveBuffer(handle_);
    receiving_ = std::make_unique<Receiving>();
    receiving_->capped = !forced;
    return 0;
}

int UdpSocket::bindTo(Ipv4Address localAddress) {
    const sockaddr_in local = socketAddress(localAddress, 0);
    if (::bind(handle_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return errno;
    receiving_->helpers = portGroupHelpers(handle_, localAddress, receiving_->capped);
    receiving_->ended.assign(1 + receiving_->helpers.size(), 0);
    boundAddress_ = localAddress;
    return 0;
}

int receiveRoom(uint64_t& capBytes, uint64_t& replies) {
    // A device's reply takes about 770 bytes of buffer over the lab's virtual links
    // (the datagram and the system's record of it), and commonly 2 KB over a real
    // adapter, whose driver receives into larger buffers; the room is counted with
    // the larger. The system gives twice the size asked for.
    constexpr uint64_t replyBytes = 2048;
    std::ifstream in("/proc/sys/net/core/rmem_max");
    uint64_t cap = 0;
    if (!(in >> cap)) return errno != 0 ? errno : EIO;
    capBytes = cap;
    replies = uint64_t(RECEIVERS_PER_ROUTE_AT_A_CAP) * 2 * cap / replyBytes;
    return 0;
}

uint32_t UdpSocket::droppedDatagrams() const {
    if (handle_ < 0) return 0;
    uint32_t dropped = droppedOn(handle_);
    for (const Fd& helper : receiving_->helpers) dropped += droppedOn(helper.get());
    return dropped;
}

int UdpSocket::allowBroadcast() {
    const int on = 1;
    if (::setsockopt(handle_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return errno;
    return 0;
}

int UdpSocket::sendBroadcast(const uint8_t* data, int32_t length, uint16_t port) {
    if (length < 0 || (data == nullptr && length > 0)) return EINVAL;
    const sockaddr_in target = socketAddress(LIMITED_BROADCAST, port);
    // A full send queue on a non-blocking socket: wait a while for room, as a blocking
    // send would, but never for ever.
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        const ssize_t sent = ::sendto(handle_, data, static_cast<size_t>(length), 0,
                                      reinterpret_cast<const sockaddr*>(&target), sizeof target);
        if (sent >= 0) break;
        const int failure = errno;
        if (failure == EINTR) continue;
        if ((failure == EAGAIN || failure == EWOULDBLOCK) && remainingMs(giveUp) > 0) {
            pollfd waitFor{handle_, POLLOUT, 0};
            ::poll(&waitFor, 1, remainingMs(giveUp));
            continue;
        }
        return failure;
    }
    return 0;
}

namespace {

// Hands on what one socket of a route has queued, at most limit datagrams; taken
// counts them. 997 when its queue is empty, 0 at the limit, else the failure's code.
int receiveFrom(int fd, const DatagramSink& sink, size_t limit, size_t& taken,
                std::vector<uint8_t>& buffers, sockaddr_in* senders, iovec* vectors,
                mmsghdr* messages, unsigned batch, Ipv4Address local) {
    while (taken < limit) {
        const unsigned want = static_cast<unsigned>(std::min<size_t>(batch, limit - taken));
        for (unsigned i = 0; i < want; ++i) {
            vectors[i].iov_base = buffers.data() + size_t(i) * RECEIVE_BUFFER_SIZE;
            vectors[i].iov_len = RECEIVE_BUFFER_SIZE;
            messages[i].msg_hdr = msghdr{};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_len = 0;
        }
        const int count = ::recvmmsg(fd, messages, want, MSG_DONTWAIT, nullptr);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return ERROR_IO_PENDING_CODE;
            return errno;
        }
        for (int i = 0; i < count; ++i) {
            if (messages[i].msg_hdr.msg_flags & MSG_TRUNC) return ERROR_MESSAGE_SIZE_CODE;
            Datagram datagram;
            datagram.data = buffers.data() + size_t(i) * RECEIVE_BUFFER_SIZE;
            datagram.length = static_cast<int32_t>(messages[i].msg_len);
            datagram.senderAddress = addressOf(senders[i]);
            datagram.senderPort = senders[i].sin_port;
            datagram.localAddress = local;
            if (sink) sink(datagram);
        }
        taken += static_cast<size_t>(count);
        if (static_cast<unsigned>(count) < want) return ERROR_IO_PENDING_CODE;
    }
    return 0;
}

}  // namespace

int UdpSocket::receiveQueued(const DatagramSink& sink, size_t limit) {
    if (handle_ < 0) return EBADF;
    Receiving& r = *receiving_;
    if (r.buffers.empty()) r.buffers.resize(size_t(Receiving::batch) * RECEIVE_BUFFER_SIZE);
    // The route's own socket, then its helpers: each sender's replies all wait in one
    // of them, so that taking each queue in turn keeps every sender's order. After a
    // wait only the sockets it found ready are read; the others would be empty.
    const bool all = std::find(r.marked.begin(), r.marked.end(), 1) == r.marked.end();
    size_t taken = 0;
    int code = ERROR_IO_PENDING_CODE;
    for (size_t i = 0; i < r.ended.size(); ++i) {
        if (r.ended[i] || (!all && !r.marked[i])) continue;
        const int fd = i == 0 ? handle_ : r.helpers[i - 1].get();
        code = receiveFrom(fd, sink, limit, taken, r.buffers, r.senders.data(), r.vectors.data(),
                           r.messages.data(), Receiving::batch, boundAddress_);
        if (code == ERROR_IO_PENDING_CODE) continue;
        // A failure ends the receiving of the one socket it came from.
        if (code != 0) r.ended[i] = 1;
        break;
    }
    std::fill(r.marked.begin(), r.marked.end(), 0);
    return code;  // 997 when every queue read is empty, 0 at the limit, or a failure
}

bool UdpSocket::canReceive() const {
    return handle_ >= 0 && std::find(receiving_->ended.begin(), receiving_->ended.end(), 0) !=
                               receiving_->ended.end();
}

int waitReadable(const std::vector<UdpSocket*>& sockets, Clock::time_point deadline,
                 std::vector<size_t>& ready) {
    ready.clear();
    // Every socket of every route: the route's own, then its helpers.
    std::vector<pollfd> watched;
    // A socket whose receiving has ended is left out (fd -1: never ready).
    for (const UdpSocket* socket : sockets) {
        if (socket->handle_ < 0) {
            watched.push_back({-1, POLLIN, 0});
            continue;
        }
        const std::vector<char>& ended = socket->receiving_->ended;
        for (size_t i = 0; i < ended.size(); ++i) {
            const int fd = i == 0 ? socket->handle_ : socket->receiving_->helpers[i - 1].get();
            watched.push_back({ended[i] ? -1 : fd, POLLIN, 0});
        }
    }
    for (;;) {
        const Clock::duration waitLeft = deadline - Clock::now();
        if (waitLeft <= Clock::duration::zero()) return 0;
        // Waits to the deadline itself, not to the next whole millisecond after it.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waitLeft);
        const timespec timeout{
            static_cast<time_t>(seconds.count()),
            static_cast<long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(waitLeft - seconds).count())};
        const int count = ::ppoll(watched.data(), watched.size(), &timeout, nullptr);
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (count == 0) return 0;
        // A route is ready when one of its sockets is; errors count as ready, so that the
        // receive that follows reports them. A closed socket (fd -1) is never ready.
        size_t next = 0;
        for (size_t i = 0; i < sockets.size(); ++i) {
            UdpSocket& socket = *sockets[i];
            if (socket.handle_ < 0) {
                ++next;
                continue;
            }
            std::vector<char>& marked = socket.receiving_->marked;
            marked.assign(socket.receiving_->ended.size(), 0);
            bool any = false;
            for (char& mark : marked) {
                mark = static_cast<char>(watched[next++].revents != 0);
                any = any || mark;
            }
            if (any) ready.push_back(i);
        }
        return 0;
    }
}

}  // namespace netplat
