// The Linux form of the network platform: the kernel's routes and interface list,
// non-blocking UDP sockets and ICMP echo over a ping socket (or a raw socket where
// ping sockets are not permitted). This is the one scanner file that includes the
// system's networking headers.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/errqueue.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>

#include "InternetChecksum.h"
#include "NetPlatform.h"
#include "SocketAddress.h"

namespace netplat {

namespace {

using Clock = std::chrono::steady_clock;

// A file descriptor that is closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

struct IfaddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfaddrsPtr = std::unique_ptr<ifaddrs, IfaddrsDeleter>;

// Milliseconds from now until the deadline, 0 once it has passed.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int lastErrorOr(int fallback) { return errno != 0 ? errno : fallback; }

// The interface an entry of getifaddrs belongs to: an address label such as
// "eth0:1" names the interface before the colon (no interface name holds one).
std::string baseInterfaceName(const char* name) {
    std::string_view text(name != nullptr ? name : "");
    return std::string(text.substr(0, text.find(':')));
}

// ---------------------------------------------------------------------------
// Forwarding table

// The gateway of each next hop of a multipath route (RTA_MULTIPATH), 0 for a hop
// without one.
std::vector<uint32_t> multipathGateways(const void* value, size_t valueSize) {
    std::vector<uint32_t> gateways;
    const auto* bytes = static_cast<const uint8_t*>(value);
    size_t offset = 0;
    while (offset + sizeof(rtnexthop) <= valueSize) {
        const auto* hop = reinterpret_cast<const rtnexthop*>(bytes + offset);
        if (hop->rtnh_len < sizeof(rtnexthop) || offset + hop->rtnh_len > valueSize) break;
        uint32_t gateway = 0;
        int length = static_cast<int>(hop->rtnh_len - RTNH_LENGTH(0));
        for (const rtattr* attribute = RTNH_DATA(hop); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == RTA_GATEWAY && RTA_PAYLOAD(attribute) >= sizeof(uint32_t))
                std::memcpy(&gateway, RTA_DATA(attribute), 4);
        }
        gateways.push_back(gateway);
        offset += RTNH_ALIGN(hop->rtnh_len);
    }
    return gateways;
}

// One route attribute walk over a netlink route message.
void addRouteRows(const nlmsghdr* header, std::vector<ForwardRow>& rows) {
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (route->rtm_family != AF_INET || route->rtm_type != RTN_UNICAST) return;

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
    Fd link(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!link.valid()) return errno;
    const timeval receiveTimeout{5, 0};  // the kernel answers at once; never hang on it
    ::setsockopt(link.get(), SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);

    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(link.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return errno;
    socklen_t localLength = sizeof local;
    if (::getsockname(link.get(), reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return errno;

    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    const uint32_t sequence = 1;
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.route.rtm_family = AF_INET;
    request.route.rtm_table = RT_TABLE_MAIN;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(link.get(), &request, request.header.nlmsg_len, 0,
                        reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return errno;

    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t received;
        do {
            received = ::recv(link.get(), buffer.data(), buffer.size(), 0);
        } while (received < 0 && errno == EINTR);
        if (received < 0) return errno;
        if (received == 0) return EPROTO;

        int left = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != sequence || header->nlmsg_pid != local.nl_pid) continue;
            if (header->nlmsg_type == NLMSG_DONE) return 0;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                if (failure->error != 0) return -failure->error;
                continue;
            }
            if (header->nlmsg_type == RTM_NEWROUTE) addRouteRows(header, rows);
        }
    }
}

// ---------------------------------------------------------------------------
// Adapter descriptions

std::string readFirstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

// The driver that the kernel names for the interface (ethtool's driver information).
std::string driverName(const std::string& interfaceName) {
    Fd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!probe.valid() || interfaceName.size() >= IFNAMSIZ) return {};
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
    request.ifr_data = reinterpret_cast<char*>(&info);
    if (::ioctl(probe.get(), SIOCETHTOOL, &request) != 0) return {};
    return std::string(info.driver, strnlen(info.driver, sizeof info.driver));
}

// What the system says of the interface: its driver, else its kind, else its link type.
std::string describeInterface(const std::string& name, unsigned flags, int hardwareType) {
    if (flags & IFF_LOOPBACK) return "loopback";
    std::string text = driverName(name);
    if (!text.empty()) return text;

    std::error_code ignored;
    const std::filesystem::path sys = std::filesystem::path("/sys/class/net") / name;
    const auto driverLink = std::filesystem::read_symlink(sys / "device" / "driver", ignored);
    if (!ignored && !driverLink.filename().empty()) return driverLink.filename().string();

    std::ifstream uevent(sys / "uevent");
    for (std::string line; std::getline(uevent, line);) {
        if (line.rfind("DEVTYPE=", 0) == 0 && line.size() > 8) return line.substr(8);
    }

    if (hardwareType < 0) {
        const std::string typeText = readFirstLine(sys / "type");
        if (!typeText.empty()) hardwareType = std::atoi(typeText.c_str());
    }
    switch (hardwareType) {
        case ARPHRD_ETHER:
            return "Ethernet adapter";
        case ARPHRD_NONE:
            return "Point-to-point tunnel";
        case ARPHRD_PPP:
            return "PPP adapter";
        case ARPHRD_IEEE80211:
            return "Wireless adapter";
        default:
            return "Network adapter";
    }
}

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

}  // namespace

// ---------------------------------------------------------------------------
// Start and stop

int netStartup(uint16_t /*versionWord*/) { return 0; }

void netCleanup() {}

// ---------------------------------------------------------------------------
// Forwarding table: the kernel's routes, then one limited-broadcast row per
// IPv4 address of every broadcast-capable interface that is up, and one for
// loopback with the next hop 127.0.0.1.

int readForwardTable(std::vector<ForwardRow>& rows) {
    rows.clear();
    if (const int failure = readKernelRoutes(rows); failure != 0) {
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

    ForwardRow broadcastRow;
    broadcastRow.destination = LIMITED_BROADCAST;
    broadcastRow.mask = LIMITED_BROADCAST;
    broadcastRow.type = ROUTE_TYPE_DIRECT;
    const Ipv4Address loopback(INADDR_LOOPBACK);

    bool loopbackRow = false;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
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
            continue;
        }
        rows.push_back(broadcastRow);
    }
    if (!loopbackRow) {
        broadcastRow.nextHop = loopback;
        rows.push_back(broadcastRow);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Adapters

int readAdapters(std::vector<Adapter>& adapters) {
    adapters.clear();
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return lastErrorOr(EIO);
    IfaddrsPtr list(raw);

    std::vector<int> hardwareTypes;  // per adapter, from its link-layer entry
    std::vector<unsigned> flags;
    auto adapterFor = [&](const std::string& name) -> size_t {
        for (size_t i = 0; i < adapters.size(); ++i)
            if (adapters[i].friendlyName == name) return i;
        Adapter adapter;
        adapter.friendlyName = name;
        adapters.push_back(std::move(adapter));
        hardwareTypes.push_back(-1);
        flags.push_back(0);
        return adapters.size() - 1;
    };

    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        const size_t index = adapterFor(baseInterfaceName(entry->ifa_name));
        Adapter& adapter = adapters[index];
        // A labelled address carries its own flags; the interface's entries decide.
        if (entry->ifa_name != nullptr && std::strchr(entry->ifa_name, ':') == nullptr) {
            flags[index] = entry->ifa_flags;
        } else if (flags[index] == 0) {
            flags[index] = entry->ifa_flags;
        }
        if (entry->ifa_addr == nullptr) continue;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
            adapter.physicalAddress.assign(link->sll_addr, link->sll_addr + length);
            hardwareTypes[index] = link->sll_hatype;
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            UnicastAddress unicast{addressOf(entry->ifa_addr)};
            if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET)
                unicast.prefixLength = addressOf(entry->ifa_netmask).leadingOnes();
            adapter.unicast.push_back(unicast);
        }
    }

    for (size_t i = 0; i < adapters.size(); ++i) {
        adapters[i].up = (flags[i] & IFF_UP) && (flags[i] & IFF_RUNNING);
        adapters[i].description =
            describeInterface(adapters[i].friendlyName, flags[i], hardwareTypes[i]);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// UDP exchange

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
// many bytes the plain way, as an unprivileged process would get at that cap.
void sizeReceiveBuffer(int fd) {
    if (const int asked = settingOr("VELMORA_RECEIVE_BUFFER", 0); asked > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
        return;
    }
    const int size = 8 * 1024 * 1024;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// How many sockets receive one route's replies: the route's own and helpers that
// share its port in one SO_REUSEPORT group. The kernel spreads the replies over them
// by sender, so that one sender's replies always reach the same socket and stay in
// order, and each socket has a buffer of its own. Where the system caps a buffer at
// a stock net.core.rmem_max (212,992 bytes: room for about 550 replies in the lab)
// the group holds that many times as many replies while the exchange reads them:
// 128 sockets hold about 70,000 there. VELMORA_RECEIVE_SOCKETS=N makes it N sockets.
constexpr int RECEIVERS_PER_ROUTE = 128;

// Joins helpers to the port of fd, which is bound to localAddress. The route's own
// socket is bound alone first, so that the system gives it a port that no other
// group uses; only then does it open its port to the helpers. Best effort: a helper
// that cannot be made leaves the route with fewer, and helpers never take more than
// half of the descriptors the process may have, so that the sockets of further
// routes can still be opened.
std::vector<Fd> portGroupHelpers(int fd, Ipv4Address localAddress) {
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
    const int receivers = settingOr("VELMORA_RECEIVE_SOCKETS", RECEIVERS_PER_ROUTE);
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
    sizeReceiveBuffer(handle_);
    receiving_ = std::make_unique<Receiving>();
    return 0;
}

int UdpSocket::bindTo(Ipv4Address localAddress) {
    const sockaddr_in local = socketAddress(localAddress, 0);
    if (::bind(handle_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return errno;
    receiving_->helpers = portGroupHelpers(handle_, localAddress);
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
    replies = uint64_t(RECEIVERS_PER_ROUTE) * 2 * cap / replyBytes;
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
                mark = watched[next++].revents != 0;
                any = any || mark;
            }
            if (any) ready.push_back(i);
        }
        return 0;
    }
}

// ---------------------------------------------------------------------------
// ICMP echo

namespace {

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

// ---------------------------------------------------------------------------
// ICMP rights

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
