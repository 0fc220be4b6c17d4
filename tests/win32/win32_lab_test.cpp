// The Windows network platform under Wine, in a lab's PC namespace against
// tarvik-sim. run_wine_lab_tests starts the lab and tells this program about it:
//   VELMORA_LAB_PC_ADDRESS  the PC's address on segment 0
//   VELMORA_LAB_NETWORK     segment 0's network address, VELMORA_LAB_MASK its mask
//   VELMORA_LAB_DEVICES     the simulator's devices: "MAC=ADDRESS" separated by blanks
//   VELMORA_LAB_FREE_ADDRESS  an address in the lab network that nothing answers
//   VELMORA_LAB_REJECTED_PC_ADDRESS, VELMORA_LAB_REJECTED_DEVICES  the PC's address and
//     the devices on segment 1, where a peer answers each scan broadcast with an ICMP
//     port-unreachable that quotes it
// Without them every test is skipped.
//
// The full scan is run_wine_lab_tests' (velmora-cli.exe scan), over the
// limited-broadcast routes it gives the lab PC's namespace.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Frame.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "NetPlatform.h"
#include "ScanTarvikModule.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The address of a dotted quad (0.0.0.0 for any other text).
Ipv4Address addressOf(const std::string& text) {
    return Ipv4Address::fromText(text).value_or(Ipv4Address());
}

std::map<std::string, std::string> labDevices(const char* variable = "VELMORA_LAB_DEVICES") {
    std::map<std::string, std::string> devices;
    std::istringstream words(env(variable));
    for (std::string word; words >> word;) {
        const auto equals = word.find('=');
        if (equals != std::string::npos) devices[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return devices;
}

class Win32Lab : public ::testing::Test {
  protected:
    void SetUp() override {
        pcAddress = env("VELMORA_LAB_PC_ADDRESS");
        if (pcAddress.empty()) GTEST_SKIP() << "not in a lab (run_wine_lab_tests starts one)";
        // The journal stays quiet; the socket library is started as the scanner starts it.
        journalSetFolder(0, ".", "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
        started = netplat::netStartup(0x0202) == 0;
        ASSERT_TRUE(started);
    }
    void TearDown() override {
        if (started) netplat::netCleanup();
    }
    std::string pcAddress;
    bool started = false;
};

TEST_F(Win32Lab, AdaptersListTheLabAdapterUpWithItsAddressAndMac) {
    std::vector<netplat::Adapter> adapters;
    ASSERT_EQ(netplat::readAdapters(adapters), 0);
    const Ipv4Address wanted = addressOf(pcAddress);
    const auto lab = std::find_if(adapters.begin(), adapters.end(), [&](const auto& a) {
        return std::any_of(a.unicast.begin(), a.unicast.end(),
                           [&](const auto& u) { return u.address == wanted; });
    });
    ASSERT_NE(lab, adapters.end());
    EXPECT_TRUE(lab->up);
    EXPECT_FALSE(lab->friendlyName.empty());
    ASSERT_GE(lab->physicalAddress.size(), 6u);

    // Through the scanner, as the command line shows them: the class mask, the MAC text.
    TRKCScanTarvikDevice scanner(500);
    ASSERT_TRUE(scanner.scanNetworkBoard());
    const auto board = std::find_if(scanner.netBoardList.begin(), scanner.netBoardList.end(),
                                    [&](const auto& b) { return b->ipAddressText == pcAddress; });
    ASSERT_NE(board, scanner.netBoardList.end());
    EXPECT_EQ((*board)->name, lab->friendlyName);
    EXPECT_EQ((*board)->maskText, "255.255.255.0");  // from the first octet, 198 (above 191)
    EXPECT_EQ((*board)->macAddressText.size(), 17u);
    for (const auto& b : scanner.netBoardList) EXPECT_NE(b->ipAddressText, "127.0.0.1");
}

TEST_F(Win32Lab, ForwardingTableHoldsTheLabNetworksDirectRoute) {
    std::vector<netplat::ForwardRow> rows;
    ASSERT_EQ(netplat::readForwardTable(rows), 0);
    const Ipv4Address network = addressOf(env("VELMORA_LAB_NETWORK"));
    const Ipv4Address mask = addressOf(env("VELMORA_LAB_MASK"));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
        return row.destination == network && row.mask == mask &&
               row.type == netplat::ROUTE_TYPE_DIRECT;
    }));
}

TEST_F(Win32Lab, OneExchangeFromTheLabAddressListsTheSimulatorsDevices) {
    const auto devices = labDevices();
    ASSERT_FALSE(devices.empty());
    TRKCScanTarvikDevice scanner(500);
    const ByteArray request = buildScanRequest();
    const netplat::Clock::time_point start = netplat::now();
    ASSERT_TRUE(scanner.sendBroadcast_Add(addressOf(pcAddress), request.data(),
                                          static_cast<int32_t>(request.size())));
    // The exchange listens for its whole reply time, also after the last reply.
    EXPECT_GE(netplat::now() - start, std::chrono::milliseconds(500));
    std::map<std::string, std::string> found;
    for (const auto& device : scanner.deviceList)
        found[device->macAddressText] = device->ipAddressText;
    EXPECT_EQ(found, devices);
    EXPECT_EQ(scanner.checksumErrorCount, 0);
}

TEST_F(Win32Lab, TheWaitEndsAtItsDeadlineWithNothingQueued) {
    netplat::UdpSocket socket;
    ASSERT_TRUE(socket.open() == 0);
    ASSERT_TRUE(socket.bindTo(addressOf(pcAddress)) == 0);
    std::vector<netplat::UdpSocket*> sockets{&socket};
    std::vector<size_t> ready{7};
    const netplat::Clock::time_point start = netplat::now();
    EXPECT_EQ(netplat::waitReadable(sockets, start + std::chrono::milliseconds(200), ready), 0);
    EXPECT_GE(netplat::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(ready.empty());
    int datagrams = 0;
    EXPECT_EQ(socket.receiveQueued([&](const netplat::Datagram&) { ++datagrams; }, 16),
              netplat::ERROR_IO_PENDING_CODE);
    EXPECT_EQ(datagrams, 0);
    EXPECT_TRUE(socket.canReceive());
    EXPECT_EQ(socket.droppedDatagrams(), 0u);  // Windows does not tell
}

// A plain Winsock socket on every address, which learns an exchange socket's
// address and port from its broadcast (the system delivers a broadcast to this
// host's own sockets too) and then sends datagrams to it.
class Peer {
  public:
    Peer() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        const DWORD patienceMs = 2000;
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patienceMs),
                     sizeof patienceMs);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        int length = sizeof any;
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&any), &length) == 0)
            port = any.sin_port;
    }
    ~Peer() { ::closesocket(socket_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Has the exchange socket broadcast to this peer; true when it arrived.
    bool learn(netplat::UdpSocket& exchange) {
        const uint8_t hello[1] = {'?'};
        if (port == 0 || exchange.allowBroadcast() != 0 ||
            exchange.sendBroadcast(hello, 1, ntohs(port)) != 0)
            return false;
        char first[16];
        int length = sizeof target;
        return ::recvfrom(socket_, first, sizeof first, 0, reinterpret_cast<sockaddr*>(&target),
                          &length) == 1;
    }
    bool send(int size) {
        const std::vector<char> payload(size, 'x');
        return ::sendto(socket_, payload.data(), size, 0, reinterpret_cast<sockaddr*>(&target),
                        sizeof target) == size;
    }

    uint16_t port = 0;     // network order
    sockaddr_in target{};  // the exchange socket, once learnt
  private:
    SOCKET socket_ = INVALID_SOCKET;
};

TEST_F(Win32Lab, QueuedDatagramsComeUpToTheLimitAndOneTooLongEndsTheReceiving) {
    netplat::UdpSocket socket;
    ASSERT_TRUE(socket.open() == 0);
    ASSERT_TRUE(socket.bindTo(addressOf(pcAddress)) == 0);
    Peer peer;
    ASSERT_TRUE(peer.learn(socket));
    EXPECT_EQ(Ipv4Address::fromNetworkOrder(peer.target.sin_addr.s_addr), addressOf(pcAddress));
    for (int size : {10, 20, 30, 5000}) ASSERT_TRUE(peer.send(size));

    std::vector<netplat::UdpSocket*> sockets{&socket};
    std::vector<size_t> ready;
    ASSERT_EQ(netplat::waitReadable(sockets, netplat::now() + std::chrono::seconds(2), ready), 0);
    EXPECT_EQ(ready, std::vector<size_t>{0});
    std::vector<int32_t> lengths;
    const auto sink = [&](const netplat::Datagram& d) {
        lengths.push_back(d.length);
        EXPECT_EQ(d.senderPort, peer.port);
    };
    EXPECT_EQ(socket.receiveQueued(sink, 2), 0);  // stopped at the limit
    EXPECT_EQ(lengths, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(socket.receiveQueued(sink, 8), netplat::ERROR_MESSAGE_SIZE_CODE);
    EXPECT_EQ(lengths, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_FALSE(socket.canReceive());
    EXPECT_EQ(socket.receiveQueued(sink, 8), netplat::ERROR_IO_PENDING_CODE);
    EXPECT_EQ(lengths.size(), 3u);
}

TEST_F(Win32Lab, AWaitOverMoreSocketsThanOneWindowsWaitTakesFindsTheReadyOnes) {
    // 70 routes' sockets: beyond the 64 events of one WSAWaitForMultipleEvents.
    constexpr size_t count = 70;
    std::vector<std::unique_ptr<netplat::UdpSocket>> owned;
    std::vector<netplat::UdpSocket*> sockets;
    for (size_t i = 0; i < count; ++i) {
        owned.push_back(std::make_unique<netplat::UdpSocket>());
        ASSERT_TRUE(owned.back()->open() == 0);
        ASSERT_TRUE(owned.back()->bindTo(addressOf(pcAddress)) == 0);
        sockets.push_back(owned.back().get());
    }
    std::vector<size_t> ready;
    for (size_t wanted : {size_t(68), size_t(3)}) {
        SCOPED_TRACE(wanted);
        Peer peer;
        ASSERT_TRUE(peer.learn(*sockets[wanted]));
        ASSERT_TRUE(peer.send(10));
        ASSERT_EQ(netplat::waitReadable(sockets, netplat::now() + std::chrono::seconds(2), ready),
                  0);
        EXPECT_EQ(ready, std::vector<size_t>{wanted});
        int datagrams = 0;
        EXPECT_EQ(sockets[wanted]->receiveQueued([&](const netplat::Datagram&) { ++datagrams; }, 8),
                  netplat::ERROR_IO_PENDING_CODE);
        EXPECT_EQ(datagrams, 1);
    }
    const netplat::Clock::time_point start = netplat::now();
    ASSERT_EQ(netplat::waitReadable(sockets, start + std::chrono::milliseconds(100), ready), 0);
    EXPECT_TRUE(ready.empty());
    EXPECT_GE(netplat::now() - start, std::chrono::milliseconds(100));
}

// --- a host that rejects the scan: ICMP port-unreachables quoting the broadcast ---

class Win32RejectedLab : public Win32Lab {
  protected:
    void SetUp() override {
        Win32Lab::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        rejectedPc = env("VELMORA_LAB_REJECTED_PC_ADDRESS");
        devices = labDevices("VELMORA_LAB_REJECTED_DEVICES");
        if (rejectedPc.empty()) GTEST_SKIP() << "no segment with a rejecting peer";
        ASSERT_FALSE(devices.empty());
    }
    std::string rejectedPc;
    std::map<std::string, std::string> devices;
};

// An exchange socket receives every device's reply, with no failure: the resets are
// turned off (SIO_UDP_CONNRESET), and any that still came would be passed by. (Wine
// itself reports no reset for such a port-unreachable, as Windows does; the lab makes
// sure that the peer's port-unreachables reach the PC.)
TEST_F(Win32RejectedLab, AnExchangeSocketReceivesEveryReplyWithNoFailure) {
    netplat::UdpSocket socket;
    ASSERT_EQ(socket.open(), 0);
    ASSERT_EQ(socket.bindTo(addressOf(rejectedPc)), 0);
    ASSERT_EQ(socket.allowBroadcast(), 0);
    const ByteArray request = buildScanRequest();
    ASSERT_EQ(socket.sendBroadcast(request.data(), static_cast<int32_t>(request.size()), 7010), 0);
    std::vector<netplat::UdpSocket*> sockets{&socket};
    std::vector<size_t> ready;
    std::set<std::string> senders;
    const netplat::Clock::time_point deadline = netplat::now() + std::chrono::milliseconds(1000);
    while (netplat::now() < deadline) {
        ASSERT_EQ(netplat::waitReadable(sockets, deadline, ready), 0);
        if (ready.empty()) break;
        const int code = socket.receiveQueued(
            [&](const netplat::Datagram& d) { senders.insert(d.senderAddress.text()); }, 16);
        ASSERT_TRUE(code == 0 || code == netplat::ERROR_IO_PENDING_CODE) << code;
        ASSERT_TRUE(socket.canReceive());
    }
    std::set<std::string> addresses;
    for (const auto& device : devices) addresses.insert(device.second);
    EXPECT_EQ(senders, addresses);
}

// The exchange over the route lists every device of it.
TEST_F(Win32RejectedLab, TheRoutesDevicesAreAllListed) {
    TRKCScanTarvikDevice scanner(1000);
    const ByteArray request = buildScanRequest();
    ASSERT_TRUE(scanner.sendBroadcast_Add(addressOf(rejectedPc), request.data(),
                                          static_cast<int32_t>(request.size())));
    std::map<std::string, std::string> found;
    for (const auto& device : scanner.deviceList)
        found[device->macAddressText] = device->ipAddressText;
    EXPECT_EQ(found, devices);
}

TEST_F(Win32Lab, TheEchoOfADeviceAnswersAndAFreeAddressTimesOut) {
    const auto devices = labDevices();
    ASSERT_FALSE(devices.empty());
    const std::string device = devices.begin()->second;
    const std::string free = env("VELMORA_LAB_FREE_ADDRESS");
    ASSERT_FALSE(free.empty());
    const uint8_t data[32] = {'D', 'a', 't', 'a', ' ', 'B', 'u', 'f', 'f', 'e', 'r'};
    struct Case {
        std::string target;
        uint32_t replies;
        uint32_t error;
    };
    for (const Case& c : {Case{device, 1, 0}, Case{free, 0, netplat::IP_REQ_TIMED_OUT_CODE}}) {
        SCOPED_TRACE(c.target);
        netplat::IcmpHandle icmp;
        ASSERT_TRUE(icmp.open() == 0);
        netplat::EchoReply reply;
        const uint32_t error = icmp.sendEcho(addressOf(c.target), data, sizeof data, 1000, reply);
        // The echo's one reply came when its code is 0.
        EXPECT_EQ(error == netplat::IP_SUCCESS_CODE ? 1u : 0u, c.replies);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(icmp.failure(), netplat::IcmpFailure::None);
        EXPECT_EQ(icmp.systemError(), 0);
        if (c.replies == 1) {
            EXPECT_EQ(reply.address, addressOf(c.target));
            EXPECT_EQ(reply.status, netplat::IP_SUCCESS_CODE);
        }
    }

    // Through the scanner, as the change button and set-ip ask.
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.testPing(device));
    EXPECT_EQ(scanner.lastProbeOutcome, ProbeOutcome::Answered);
    EXPECT_FALSE(scanner.testPing(free));
    EXPECT_EQ(scanner.lastProbeOutcome, ProbeOutcome::NoAnswer);
    EXPECT_EQ(scanner.lastProbeReason, "");

    // The ICMP helper opens without privilege questions.
    EXPECT_EQ(netplat::icmpAccess(), netplat::IcmpAccess::IcmpHelper);
    EXPECT_EQ(netplat::pingGroupRange(), "");
}

TEST_F(Win32Lab, AnEchoWithNoRouteOffThisHostIsNeverFree) {
    // The lab's PC namespace has no route but the lab network's: nothing leaves.
    // Wine answers 11050 (IP_GENERAL_FAILURE) here where Windows gives a no-route
    // code; either way the probe cannot tell, and the address is not called free.
    const uint8_t data[32] = {};
    netplat::IcmpHandle icmp;
    ASSERT_TRUE(icmp.open() == 0);
    netplat::EchoReply reply;
    const uint32_t error = icmp.sendEcho(addressOf("203.0.113.9"), data, sizeof data, 1000, reply);
    EXPECT_EQ(error == netplat::IP_SUCCESS_CODE ? 1u : 0u, 0u);
    EXPECT_NE(error, netplat::IP_REQ_TIMED_OUT_CODE);

    TRKCScanTarvikDevice scanner(500);
    EXPECT_FALSE(scanner.testPing("203.0.113.9"));
    EXPECT_EQ(scanner.lastProbeOutcome, ProbeOutcome::NotChecked);
    EXPECT_NE(scanner.lastProbeReason, "") << error;
}

}  // namespace
