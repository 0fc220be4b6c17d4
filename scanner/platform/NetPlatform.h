// The network operations the scanner needs, and nothing more. One source file
// per platform implements this header (NetPlatform_linux.cpp,
// NetPlatform_win32.cpp), and a scripted
// fake (NetPlatform_fake.cpp, scripted through NetPlatformFake.h) takes its place
// in unit tests. Addresses are IPv4 in network order, as the system stores them.
//
// Error codes are those the scanner's reports show: the socket-library numbers
// for "nothing queued" (997) and "datagram too long" (10040), the system's own
// error number for anything else; the echo status and error codes in the IP_*
// numbering (0 success, 11010 timed out, 11003 host unreachable).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace netplat {

constexpr int ERROR_IO_PENDING_CODE = 997;     // nothing queued any more
constexpr int ERROR_MESSAGE_SIZE_CODE = 10040;  // datagram longer than the buffer
constexpr uint32_t IP_SUCCESS_CODE = 0;
constexpr uint32_t IP_REQ_TIMED_OUT_CODE = 11010;
constexpr uint32_t IP_DEST_HOST_UNREACHABLE_CODE = 11003;
constexpr uint32_t ROUTE_TYPE_DIRECT = 3;
constexpr int RECEIVE_BUFFER_SIZE = 4096;

// Start and stop of the socket layer: 0 means ready.
int netStartup(uint16_t versionWord);
void netCleanup();

// One row of the IPv4 forwarding table.
struct ForwardRow {
    uint32_t destination = 0;
    uint32_t mask = 0;
    uint32_t nextHop = 0;
    uint32_t type = 0;  // 3 = direct
};

// Reads the forwarding table into rows, in table order. 0 on success, else an error code.
int readForwardTable(std::vector<ForwardRow>& rows);

// One IPv4 unicast address of an adapter.
struct UnicastAddress {
    uint32_t address = 0;  // network order
};

// One network adapter with its IPv4 addresses.
struct Adapter {
    std::string friendlyName;
    std::string description;
    bool up = false;  // administratively up and running
    std::vector<uint8_t> physicalAddress;  // as the system gives it; may be shorter than 6
    std::vector<UnicastAddress> unicast;
};

// Reads the adapters with their IPv4 addresses, in the system's order.
// 0 on success, else an error code.
int readAdapters(std::vector<Adapter>& adapters);

// The numeric host text of an address (getnameinfo with NI_NUMERICHOST).
// 0 on success, else an error code.
int numericHost(const UnicastAddress& address, std::string& text);

// One received datagram, valid only during the call that hands it on.
struct Datagram {
    const uint8_t* data = nullptr;
    int32_t length = 0;
    uint32_t senderAddress = 0;  // network order
    uint16_t senderPort = 0;     // network order, as stored in the address record
};

using DatagramSink = std::function<void(const Datagram&)>;

// A UDP socket for one broadcast exchange. Closed by its destructor on every path.
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Each step returns true, or false with the error code in error.
    bool open(int& error);
    bool bindTo(uint32_t localAddress, int& error);  // port 0: the system picks it
    bool allowBroadcast(int& error);
    // One datagram to 255.255.255.255 at the given port (host order).
    bool sendBroadcast(const uint8_t* data, int32_t length, uint16_t port, int& error);

    // Receives until waitMs milliseconds have passed since the call, handing each
    // datagram to sink in arrival order as it comes. Returns 997 when the deadline
    // ended the receiving, or the code of the failure that ended it (10040 for a
    // datagram longer than 4096 bytes). Replies that arrive after the deadline are lost.
    int receiveUntil(int32_t waitMs, const DatagramSink& sink);

    void close();

private:
    int handle_ = -1;
};

// The reply record of an echo.
struct EchoReply {
    uint32_t address = 0;  // network order
    uint32_t status = 0;
    uint32_t roundTripTime = 0;  // milliseconds
};

// What kept an echo from being made on this host.
enum class IcmpFailure {
    None,          // the handle opened; the echo left this host, whatever came back
    NotPermitted,  // the system does not let this program open an ICMP handle
    NoRoute,       // this host has no route to the target
    Local,         // another error on this host
};

// One ICMP echo at a time. Closed by its destructor.
class IcmpHandle {
public:
    IcmpHandle() = default;
    ~IcmpHandle();
    IcmpHandle(const IcmpHandle&) = delete;
    IcmpHandle& operator=(const IcmpHandle&) = delete;

    bool open();
    // Sends one echo with the given data and waits up to timeoutMs. Returns the number
    // of replies stored (0 or 1); reply holds the first. On 0, error holds the code
    // (11010 for a time-out).
    uint32_t sendEcho(uint32_t address, const uint8_t* data, uint16_t size, uint32_t timeoutMs,
                      EchoReply& reply, uint32_t& error);
    void close();

    // After open or sendEcho: whether something on this host kept the echo from being
    // made, and the system's own error number for it (0 with None).
    IcmpFailure failure() const { return failure_; }
    int systemError() const { return systemError_; }

private:
    int handle_ = -1;
    IcmpFailure failure_ = IcmpFailure::None;
    int systemError_ = 0;
};

// How this process may send ICMP echo, found by opening and at once closing what
// the probe uses (nothing is sent). On Linux: a ping socket, which the sysctl
// net.ipv4.ping_group_range allows by group, a raw socket, which needs
// CAP_NET_RAW, or neither. On Windows: the ICMP helper (IcmpCreateFile), which
// needs no privilege, or None when it cannot be opened.
enum class IcmpAccess { PingSocket, RawSocket, IcmpHelper, None };
IcmpAccess icmpAccess();
// The sysctl net.ipv4.ping_group_range as the system shows it (two group ids,
// as in "1 0", which allows no group); empty when it cannot be read, and always
// on Windows, which has no such setting.
std::string pingGroupRange();

}  // namespace netplat
