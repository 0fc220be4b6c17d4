// The Linux network platform against the kernel, in private network namespaces.
//
// The lab (scripts/lab, through LabFixture), built once per test suite and removed at
// its end:
//
//   PC namespace                                                    segment namespaces
//   lo   127.0.0.1
//   pcA  198.18.1.1/24, 198.18.1.100/24, 10.9.9.1/8 (label pcA:1)  <->  198.18.1.2 (segment A)
//   pcB  198.18.2.1/24                                             <->  198.18.2.2 (segment B)
//   pcC  198.18.3.1/24, administratively down                      <->  198.18.3.2
//   pcD  198.18.4.1/24, up without carrier                         <->  198.18.4.2, down
//   default route via 198.18.2.254; 198.18.9.0/24 via segment A, which answers "unreachable"
//
// Every platform call that touches the network runs on a thread that has entered
// the PC namespace; the peers' sockets are opened inside the segment namespaces. A
// thread that cannot enter one ends the test program rather than let traffic leave
// from the machine's own namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ipv4Address.h"
#include "LabFixture.h"
#include "NetPlatform.h"

namespace {

using Clock = std::chrono::steady_clock;

// The address of a dotted quad (0.0.0.0 for any other text).
Ipv4Address addressOf(const std::string& text) {
    return Ipv4Address::fromText(text).value_or(Ipv4Address());
}

std::string textOf(Ipv4Address address) { return address.text(); }

// The lab of this test program, while its suite runs.
std::unique_ptr<lab::LabFixture>& theLab() {
    static std::unique_ptr<lab::LabFixture> lab;
    return lab;
}
std::string pcNamespace() { return theLab()->pcNamespace(); }
std::string segmentNamespace(char segment) { return theLab()->segmentNamespace(segment - 'a'); }

// What f returns, called on this thread inside the PC namespace.
template <typename F>
auto inPcNamespace(F f) {
    lab::NetnsGuard inside(pcNamespace(), lab::IfFailed::Abort);
    return f();
}

// A command in the PC namespace that succeeds.
bool inPc(const std::vector<std::string>& argv) { return theLab()->runInPc(argv) == 0; }

// A UDP peer on a segment: waits for one request on port 7010 and answers the
// sender with the scripted datagrams, back to back.
class EchoPeer {
  public:
    EchoPeer(char segment, std::vector<std::vector<uint8_t>> replies)
        : replies_(std::move(replies)) {
        {
            lab::NetnsGuard inside(segmentNamespace(segment), lab::IfFailed::Abort);
            fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        }
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        const int sendBuffer = 8 * 1024 * 1024;
        setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &sendBuffer, sizeof sendBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(7010);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        worker_ = std::thread([this] { serve(); });
    }
    ~EchoPeer() {
        wait();
        if (fd_ >= 0) close(fd_);
    }
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    bool bound() const { return bound_; }
    // Valid once the exchange is over and the peer stopped (destroy or wait()).
    void wait() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
    }
    int requests() const { return requests_; }
    const std::vector<uint8_t>& request() const { return request_; }
    Ipv4Address requestSender() const {
        return Ipv4Address::fromNetworkOrder(sender_.sin_addr.s_addr);
    }

  private:
    void serve() {
        while (!stop_ && bound_) {
            pollfd readable{fd_, POLLIN, 0};
            if (poll(&readable, 1, 20) <= 0) continue;
            std::vector<uint8_t> buffer(65536);
            socklen_t length = sizeof sender_;
            const ssize_t got = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&sender_), &length);
            if (got < 0) continue;
            ++requests_;
            request_.assign(buffer.begin(), buffer.begin() + got);
            for (const auto& reply : replies_) {
                sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&sender_),
                       sizeof sender_);
            }
        }
    }

    std::vector<std::vector<uint8_t>> replies_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::vector<uint8_t> request_;
    sockaddr_in sender_{};
    std::thread worker_;
};

struct Received {
    std::vector<uint8_t> bytes;
    Ipv4Address sender;
    uint16_t port = 0;
};

struct ExchangeResult {
    bool sent = false;
    int endCode = 0;
    std::vector<Received> received;
    std::chrono::milliseconds elapsed{0};
};

const std::vector<uint8_t> kScanRequest = {0x00, 0x21, 0x00, 0x00, 0x00, 0x04,
                                           0x00, 0x11, 0x01, 0x15, 0xFE, 0xB4};

// Receiving as the exchange does it, for one socket: wait, take what is queued, until
// the deadline (997) or a failure (its code).
int receiveUntil(netplat::UdpSocket& socket, int32_t waitMs, const netplat::DatagramSink& sink) {
    const auto deadline = netplat::now() + std::chrono::milliseconds(waitMs);
    std::vector<size_t> ready;
    for (;;) {
        if (const int failure = netplat::waitReadable({&socket}, deadline, ready); failure != 0)
            return failure;
        const bool atDeadline = ready.empty();
        const int code = socket.receiveQueued(sink, atDeadline ? SIZE_MAX : 256);
        if (code != 0 && code != netplat::ERROR_IO_PENDING_CODE) return code;
        if (atDeadline) return netplat::ERROR_IO_PENDING_CODE;
    }
}

// One exchange from the PC namespace: bind, broadcast, receive until the deadline.
ExchangeResult exchangeFrom(const char* localAddress, int32_t waitMs) {
    ExchangeResult result;
    lab::NetnsGuard inside(pcNamespace(), lab::IfFailed::Abort);
    netplat::UdpSocket socket;
    int error = socket.open();
    if (error == 0) error = socket.bindTo(addressOf(localAddress));
    if (error == 0) error = socket.allowBroadcast();
    if (error != 0) {
        ADD_FAILURE() << "socket setup failed: " << error;
        return result;
    }
    error = socket.sendBroadcast(kScanRequest.data(), int32_t(kScanRequest.size()), 7010);
    result.sent = error == 0;
    EXPECT_TRUE(result.sent) << error;
    const auto start = Clock::now();
    result.endCode = receiveUntil(socket, waitMs, [&](const netplat::Datagram& datagram) {
        result.received.push_back(
            {std::vector<uint8_t>(datagram.data, datagram.data + datagram.length),
             datagram.senderAddress, datagram.senderPort});
    });
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return result;
}

std::vector<uint8_t> filled(size_t size, uint8_t value) {
    return std::vector<uint8_t>(size, value);
}

class PlatformLab : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!lab::LabFixture::haveRoot()) return;
        ready_ = build();
    }
    static void TearDownTestSuite() { theLab().reset(); }
    void SetUp() override {
        LAB_SKIP_UNLESS_ROOT();
        ASSERT_TRUE(ready_) << "the lab namespaces could not be built: " << theLab()->error();
    }

    static bool build() {
        lab::LabOptions options;
        options.segments = 4;
        options.devicesPerSegment = 0;
        options.ranges = {"198.18.1.0/24", "198.18.2.0/24", "198.18.3.0/24", "198.18.4.0/24"};
        options.interfaces = {"pcA", "pcB", "pcC", "pcD"};
        options.macs = {"02:00:5e:10:00:0a", "02:00:5e:10:00:0b", "02:00:5e:10:00:0c",
                        "02:00:5e:10:00:0d"};
        options.peerAddress = true;
        options.linkDown = {2};
        options.noCarrier = {3};
        theLab() = std::make_unique<lab::LabFixture>(options);
        if (!theLab()->ok()) return false;
        const std::vector<std::vector<std::string>> pcCommands = {
            {"ip", "addr", "add", "198.18.1.100/24", "dev", "pcA"},
            {"ip", "addr", "add", "10.9.9.1/8", "dev", "pcA", "label", "pcA:1"},
            {"ip", "route", "add", "default", "via", "198.18.2.254"},
            {"ip", "route", "add", "198.18.9.0/24", "via", "198.18.1.2"}};
        for (const auto& command : pcCommands) {
            if (!inPc(command)) {
                ADD_FAILURE() << "lab setup failed: " << command[1] << " " << command[3];
                return false;
            }
        }
        for (const auto& command :
             {std::vector<std::string>{"sysctl", "-qw", "net.ipv4.ip_forward=1"},
              std::vector<std::string>{"ip", "route", "add", "unreachable", "198.18.9.0/24"}}) {
            if (theLab()->runInSegment(0, command) != 0) {
                ADD_FAILURE() << "lab setup failed in segment A: " << command[0];
                return false;
            }
        }
        // Let the links settle (carrier on both ends) before the first exchange.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
    }

    static inline bool ready_ = false;
};

// --- forwarding table ------------------------------------------------------

TEST_F(PlatformLab, ForwardTableHoldsRoutesThenOneBroadcastRowPerUsableAddress) {
    std::vector<netplat::ForwardRow> rows;
    ASSERT_EQ(inPcNamespace([&] { return netplat::readForwardTable(rows); }), 0);

    const Ipv4Address allOnes(0xFFFFFFFFu);
    std::vector<std::string> broadcastHops;
    bool broadcastSeen = false;
    for (const auto& row : rows) {
        if (row.destination == allOnes && row.mask == allOnes) {
            EXPECT_EQ(row.type, netplat::ROUTE_TYPE_DIRECT);
            broadcastHops.push_back(textOf(row.nextHop));
            broadcastSeen = true;
        } else {
            EXPECT_FALSE(broadcastSeen) << "a route after the broadcast rows";
        }
    }
    // Addresses of interfaces up and running, in the kernel's order (primary addresses
    // before secondary ones); pcC is down and pcD has no carrier; loopback once, with 127.0.0.1.
    EXPECT_EQ(broadcastHops, (std::vector<std::string>{"127.0.0.1", "198.18.1.1", "10.9.9.1",
                                                       "198.18.1.100", "198.18.2.1"}));

    auto findRoute = [&](const char* destination, const char* mask) -> const netplat::ForwardRow* {
        for (const auto& row : rows)
            if (row.destination == addressOf(destination) && row.mask == addressOf(mask))
                return &row;
        return nullptr;
    };
    const struct {
        const char* destination;
        const char* mask;
        const char* nextHop;
        uint32_t type;
    } expected[] = {{"198.18.1.0", "255.255.255.0", "198.18.1.1", 3},
                    {"10.0.0.0", "255.0.0.0", "10.9.9.1", 3},
                    {"198.18.2.0", "255.255.255.0", "198.18.2.1", 3},
                    {"0.0.0.0", "0.0.0.0", "198.18.2.254", 4},
                    {"198.18.9.0", "255.255.255.0", "198.18.1.2", 4}};
    for (const auto& route : expected) {
        const netplat::ForwardRow* row = findRoute(route.destination, route.mask);
        ASSERT_NE(row, nullptr) << route.destination;
        EXPECT_EQ(textOf(row->nextHop), route.nextHop) << route.destination;
        EXPECT_EQ(row->type, route.type) << route.destination;
    }
}

// --- adapters --------------------------------------------------------------

TEST_F(PlatformLab, AdaptersCarryNameMacStateAndEveryIpv4Address) {
    std::vector<netplat::Adapter> adapters;
    ASSERT_EQ(inPcNamespace([&] { return netplat::readAdapters(adapters); }), 0);

    std::vector<std::string> names;
    for (const auto& adapter : adapters) names.push_back(adapter.friendlyName);
    EXPECT_EQ(names, (std::vector<std::string>{"lo", "pcA", "pcB", "pcC", "pcD"}));
    ASSERT_EQ(adapters.size(), 5u);

    const struct {
        const char* name;
        bool up;
        std::vector<uint8_t> mac;
        std::vector<std::string> addresses;
        const char* description;
    } expected[] = {
        {"lo", true, {0, 0, 0, 0, 0, 0}, {"127.0.0.1"}, "loopback"},
        {"pcA",
         true,
         {0x02, 0x00, 0x5e, 0x10, 0x00, 0x0a},
         {"198.18.1.1", "10.9.9.1", "198.18.1.100"},
         "veth"},
        {"pcB", true, {0x02, 0x00, 0x5e, 0x10, 0x00, 0x0b}, {"198.18.2.1"}, "veth"},
        {"pcC", false, {0x02, 0x00, 0x5e, 0x10, 0x00, 0x0c}, {"198.18.3.1"}, "veth"},
        {"pcD", false, {0x02, 0x00, 0x5e, 0x10, 0x00, 0x0d}, {"198.18.4.1"}, "veth"},
    };
    for (size_t i = 0; i < adapters.size(); ++i) {
        const auto& adapter = adapters[i];
        SCOPED_TRACE(adapter.friendlyName);
        EXPECT_EQ(adapter.up, expected[i].up);
        EXPECT_EQ(adapter.physicalAddress, expected[i].mac);
        EXPECT_EQ(adapter.description, expected[i].description);
        std::vector<std::string> addresses;
        for (const auto& unicast : adapter.unicast) {
            std::string text;
            EXPECT_EQ(netplat::numericHost(unicast, text), 0);
            addresses.push_back(text);
        }
        EXPECT_EQ(addresses, expected[i].addresses);
    }
}

// --- broadcast exchange ----------------------------------------------------

TEST_F(PlatformLab, ExchangeLeavesThroughTheBoundAddressAndHandsRepliesOnInOrder) {
    EchoPeer peerA('a', {{1, 2, 3}, filled(4096, 0x44), {7, 8}});
    EchoPeer peerB('b', {{9}});
    ASSERT_TRUE(peerA.bound() && peerB.bound());

    const ExchangeResult result = exchangeFrom("198.18.1.1", 300);
    peerA.wait();
    peerB.wait();

    EXPECT_EQ(result.endCode, netplat::ERROR_IO_PENDING_CODE);
    EXPECT_GE(result.elapsed.count(), 300);  // the deadline, never earlier
    EXPECT_EQ(peerA.requests(), 1);
    EXPECT_EQ(peerA.request(), kScanRequest);
    EXPECT_EQ(textOf(peerA.requestSender()), "198.18.1.1");
    EXPECT_EQ(peerB.requests(), 0) << "the broadcast left through another interface";

    ASSERT_EQ(result.received.size(), 3u);
    const std::vector<std::vector<uint8_t>> bytes = {{1, 2, 3}, filled(4096, 0x44), {7, 8}};
    for (size_t i = 0; i < result.received.size(); ++i) {
        EXPECT_EQ(result.received[i].bytes, bytes[i]);
        EXPECT_EQ(textOf(result.received[i].sender), "198.18.1.2");
        EXPECT_EQ(result.received[i].port, htons(7010));  // as stored: network order
    }
}

TEST_F(PlatformLab, WaitReadableTellsWhichSocketsHaveRepliesAndNeverEndsBeforeTheDeadline) {
    EchoPeer peerA('a', {{1}});
    EchoPeer peerB('b', {{2}, {3}});
    ASSERT_TRUE(peerA.bound() && peerB.bound());
    lab::NetnsGuard inside(pcNamespace(), lab::IfFailed::Abort);
    netplat::UdpSocket sockets[2];
    const char* locals[2] = {"198.18.1.1", "198.18.2.1"};
    for (int i = 0; i < 2; ++i) {
        int error = sockets[i].open();
        if (error == 0) error = sockets[i].bindTo(addressOf(locals[i]));
        if (error == 0) error = sockets[i].allowBroadcast();
        ASSERT_TRUE(error == 0) << error;
    }
    const std::vector<netplat::UdpSocket*> both = {&sockets[0], &sockets[1]};
    const auto start = netplat::now();
    std::vector<size_t> ready;

    // Nothing sent yet: the wait ends at the deadline, with nothing ready.
    ASSERT_EQ(netplat::waitReadable(both, start + std::chrono::milliseconds(100), ready), 0);
    EXPECT_TRUE(ready.empty());
    EXPECT_GE(netplat::now() - start, std::chrono::milliseconds(100));

    // Only the second socket sends: only it becomes ready, with both its replies.
    ASSERT_TRUE(sockets[1].sendBroadcast(kScanRequest.data(), int32_t(kScanRequest.size()), 7010) ==
                0);
    ASSERT_EQ(netplat::waitReadable(both, netplat::now() + std::chrono::seconds(2), ready), 0);
    EXPECT_EQ(ready, std::vector<size_t>{1});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the peer's second reply
    peerA.wait();
    peerB.wait();
    std::vector<std::vector<uint8_t>> received;
    const auto keep = [&](const netplat::Datagram& d) {
        received.emplace_back(d.data, d.data + d.length);
    };
    EXPECT_EQ(sockets[1].receiveQueued(keep, 1), 0) << "stopped at the limit";
    EXPECT_EQ(sockets[1].receiveQueued(keep, 10), netplat::ERROR_IO_PENDING_CODE);
    EXPECT_EQ(received, (std::vector<std::vector<uint8_t>>{{2}, {3}}));
    EXPECT_EQ(sockets[0].receiveQueued(keep, 10), netplat::ERROR_IO_PENDING_CODE);
    EXPECT_EQ(peerA.requests(), 0);
}

TEST_F(PlatformLab, DatagramLongerThanTheBufferEndsTheReceivingWith10040) {
    EchoPeer peer('b', {{1}, filled(4097, 0x55), {2}});
    ASSERT_TRUE(peer.bound());

    const ExchangeResult result = exchangeFrom("198.18.2.1", 1000);
    peer.wait();

    EXPECT_EQ(result.endCode, netplat::ERROR_MESSAGE_SIZE_CODE);
    ASSERT_EQ(result.received.size(), 1u);  // the reply before; nothing after
    EXPECT_EQ(result.received[0].bytes, std::vector<uint8_t>{1});
    EXPECT_LT(result.elapsed.count(), 1000) << "the failure should end the receiving at once";
}

TEST_F(PlatformLab, ThousandsOfRepliesAtOnceAreAllHandedOn) {
    std::vector<std::vector<uint8_t>> replies;
    for (int i = 0; i < 3000; ++i)
        replies.push_back({uint8_t(i >> 8), uint8_t(i & 0xFF), 0x23, 0x00, 0x10, 0x20, 0x30, 0x40});
    EchoPeer peer('a', replies);
    ASSERT_TRUE(peer.bound());

    const ExchangeResult result = exchangeFrom("198.18.1.100", 300);
    peer.wait();

    EXPECT_EQ(result.endCode, netplat::ERROR_IO_PENDING_CODE);
    ASSERT_EQ(result.received.size(), replies.size());
    for (size_t i = 0; i < replies.size(); ++i)
        ASSERT_EQ(result.received[i].bytes, replies[i]) << i;
}

TEST_F(PlatformLab, BindToAnAddressThatIsNotLocalFails) {
    lab::NetnsGuard inside(pcNamespace(), lab::IfFailed::Abort);
    netplat::UdpSocket socket;
    ASSERT_TRUE(socket.open() == 0);
    const int error = socket.bindTo(addressOf("198.18.7.7"));
    EXPECT_FALSE(error == 0);
    EXPECT_EQ(error, EADDRNOTAVAIL);
}

// --- ICMP echo -------------------------------------------------------------

struct EchoOutcome {
    bool opened = false;
    uint32_t count = 0;
    netplat::EchoReply reply;
    uint32_t error = 0;
    std::chrono::milliseconds elapsed{0};
    netplat::IcmpFailure failure = netplat::IcmpFailure::None;
    int systemError = 0;
};

EchoOutcome echoFromPc(const char* target, uint32_t timeoutMs) {
    EchoOutcome outcome;
    lab::NetnsGuard inside(pcNamespace(), lab::IfFailed::Abort);
    netplat::IcmpHandle handle;
    outcome.opened = handle.open() == 0;
    if (!outcome.opened) return outcome;
    uint8_t data[32] = {'D', 'a', 't', 'a', ' ', 'B', 'u', 'f', 'f', 'e', 'r'};
    const auto start = Clock::now();
    outcome.error = handle.sendEcho(addressOf(target), data, sizeof data, timeoutMs, outcome.reply);
    // The echo's one reply came when its code is 0.
    outcome.count = outcome.error == netplat::IP_SUCCESS_CODE ? 1 : 0;
    outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    outcome.failure = handle.failure();
    outcome.systemError = handle.systemError();
    return outcome;
}

// A namespace's own ping group range decides between the ping socket and the raw one.
void allowPingSockets(bool allow) {
    ASSERT_TRUE(
        inPc({"sysctl", "-qw",
              std::string("net.ipv4.ping_group_range=") + (allow ? "0 2147483647" : "1 0")}));
}

class PlatformLabEcho : public PlatformLab, public ::testing::WithParamInterface<bool> {};

TEST_P(PlatformLabEcho, LiveAddressAnswersAndUnreachableNetworkIsReported) {
    allowPingSockets(GetParam());

    const EchoOutcome live = echoFromPc("198.18.1.2", 1000);
    ASSERT_TRUE(live.opened);
    EXPECT_EQ(live.count, 1u) << "error " << live.error;
    EXPECT_EQ(textOf(live.reply.address), "198.18.1.2");
    EXPECT_EQ(live.reply.status, netplat::IP_SUCCESS_CODE);
    EXPECT_LT(live.reply.roundTripTime, 1000u);

    // Segment A routes 198.18.9.0/24 nowhere and says so.
    const EchoOutcome unreachable = echoFromPc("198.18.9.9", 1000);
    EXPECT_EQ(unreachable.count, 0u);
    EXPECT_EQ(unreachable.error, netplat::IP_DEST_HOST_UNREACHABLE_CODE);
}

INSTANTIATE_TEST_SUITE_P(Sockets, PlatformLabEcho, ::testing::Values(false, true),
                         [](const auto& instance) {
                             return instance.param ? "PingSocket" : "RawSocket";
                         });

TEST_F(PlatformLab, EchoWithoutARouteNeverLeavesAndSaysSo) {
    // A route of the PC's own that leads nowhere.
    ASSERT_TRUE(inPc({"ip", "route", "add", "unreachable", "203.0.113.0/24"}));
    const EchoOutcome outcome = echoFromPc("203.0.113.5", 1000);
    EXPECT_TRUE(inPc({"ip", "route", "del", "unreachable", "203.0.113.0/24"}));
    ASSERT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.count, 0u);
    EXPECT_EQ(outcome.failure, netplat::IcmpFailure::NoRoute);
    EXPECT_EQ(outcome.systemError, EHOSTUNREACH);
    EXPECT_EQ(outcome.error, netplat::IP_DEST_HOST_UNREACHABLE_CODE);  // as the journal shows it
    EXPECT_LT(outcome.elapsed.count(), 1000);
}

TEST_F(PlatformLab, EchoToAFreeAddressTimesOut) {
    const auto start = Clock::now();
    const EchoOutcome free = echoFromPc("198.18.1.77", 1000);
    ASSERT_TRUE(free.opened);
    EXPECT_EQ(free.count, 0u);
    EXPECT_EQ(free.error, netplat::IP_REQ_TIMED_OUT_CODE);
    EXPECT_EQ(free.failure, netplat::IcmpFailure::None);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              1000);
}

// An unreachable says who gave it: the router that could not go on, or this PC's own
// stack when its ARP request for an address of its own link went unanswered.
TEST_P(PlatformLabEcho, UnreachableSaysWhoGaveIt) {
    allowPingSockets(GetParam());
    // Segment A's kernel answers however many echoes came before (no rate limit).
    ASSERT_EQ(theLab()->runInSegment(0, {"sysctl", "-qw", "net.ipv4.icmp_ratelimit=0"}), 0);
    const EchoOutcome routed = echoFromPc("198.18.9.9", 1000);
    ASSERT_TRUE(routed.opened);
    EXPECT_EQ(routed.error, netplat::IP_DEST_HOST_UNREACHABLE_CODE);
    EXPECT_EQ(textOf(routed.reply.address), "198.18.1.2");

    // The kernel gives up on the address after its ARP requests, some seconds later.
    const EchoOutcome unanswered = echoFromPc("198.18.1.78", 6000);
    ASSERT_TRUE(unanswered.opened);
    EXPECT_EQ(unanswered.error, netplat::IP_DEST_HOST_UNREACHABLE_CODE);
    EXPECT_EQ(unanswered.failure, netplat::IcmpFailure::None);
    EXPECT_EQ(textOf(unanswered.reply.address), "198.18.1.1");
}

netplat::Neighbour neighbourFromPc(const char* target, int& result) {
    lab::NetnsGuard inside(pcNamespace(), lab::IfFailed::Abort);
    netplat::Neighbour neighbour;
    result = netplat::readNeighbour(addressOf(target), neighbour);
    return neighbour;
}

TEST_F(PlatformLab, NeighbourTableTellsAnAnsweredArpRequestFromAnUnansweredOne) {
    int result = -1;
    // Never asked for: no entry.
    netplat::Neighbour neighbour = neighbourFromPc("198.18.2.99", result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(neighbour.state, netplat::NeighbourState::None);

    ASSERT_TRUE(echoFromPc("198.18.1.2", 1000).opened);
    neighbour = neighbourFromPc("198.18.1.2", result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(neighbour.state, netplat::NeighbourState::Resolved);
    EXPECT_EQ(neighbour.linkAddress.size(), 6u);

    ASSERT_TRUE(echoFromPc("198.18.1.79", 1000).opened);
    neighbour = neighbourFromPc("198.18.1.79", result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(neighbour.state == netplat::NeighbourState::Resolving ||
                neighbour.state == netplat::NeighbourState::Failed)
        << static_cast<int>(neighbour.state);
    EXPECT_TRUE(neighbour.linkAddress.empty());

    // Beyond a gateway (the default route): the address has no entry of its own.
    neighbour = neighbourFromPc("203.0.113.80", result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(neighbour.state, netplat::NeighbourState::None);
}

// --- start-up and numeric text (no traffic) --------------------------------

TEST(PlatformLinux, StartupNeedsNothingAndNumericHostIsDottedDecimal) {
    EXPECT_EQ(netplat::netStartup(0x0202), 0);
    netplat::netCleanup();
    const struct {
        const char* address;
    } cases[] = {{"198.18.1.1"}, {"0.0.0.0"}, {"255.255.255.255"}, {"10.0.0.254"}};
    for (const auto& item : cases) {
        std::string text;
        EXPECT_EQ(netplat::numericHost(netplat::UnicastAddress{addressOf(item.address)}, text), 0);
        EXPECT_EQ(text, item.address);
    }
}

}  // namespace
