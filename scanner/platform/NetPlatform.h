// The network operations the scanner needs, and nothing more. Each platform
// implements this header in one source per concern, in linux/ and win32/:
// Routes.cpp (the forwarding table), Adapters.cpp, UdpExchange.cpp (with the start
// and stop), IcmpEcho.cpp (with the ICMP access) and Neighbours.cpp; what both share
// is in NumericHost.cpp and SocketAddress.h. A scripted fake (NetPlatform_fake.cpp,
// scripted through NetPlatformFake.h) takes their place in unit tests. Addresses
// are Ipv4Address values; ports stay as the system's address records hold them
// where the header says so.
//
// One convention per kind of operation:
// - An operation that can fail (reading a table, a socket step, a wait, a receive, an
//   echo) returns its code: 0 on success, else the code of the failure. What it reads
//   comes back through its reference parameters, which are of no use after a failure.
//   Receiving returns 997 when nothing is queued any more, its ordinary end.
// - A question that cannot fail (the clock, the ICMP access, the ping group range, a
//   socket's state) returns its answer.
// - A handle whose failure has kinds (IcmpHandle) returns the code as above and tells
//   the kind through an accessor.
//
// Error codes are those the scanner's reports show: the socket-library numbers
// for "nothing queued" (997) and "datagram too long" (10040), the system's own
// error number for anything else; the echo status and error codes in the IP_*
// numbering (0 success, 11010 timed out, 11003 host unreachable), unsigned as the
// echo's status is.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ipv4Address.h"

namespace netplat {

constexpr int ERROR_IO_PENDING_CODE = 997;      // nothing queued any more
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
    Ipv4Address destination;
    Ipv4Address mask;
    Ipv4Address nextHop;
    uint32_t type = 0;  // 3 = direct
};

// Reads the forwarding table into rows, in table order.
int readForwardTable(std::vector<ForwardRow>& rows);

// One IPv4 unicast address of an adapter.
struct UnicastAddress {
    Ipv4Address address;
    // The length of the network prefix that the system states for it; -1 when it
    // states none.
    int prefixLength = -1;
};

// One network adapter with its IPv4 addresses.
struct Adapter {
    std::string friendlyName;
    std::string description;
    bool up = false;  // administratively up and running: its networks can be asked
    // The system is told to use it (Linux: IFF_UP; Windows: its AdminStatus is up),
    // whether or not its link is there.
    bool administrativelyUp = false;
    // Its link has a carrier: a cable, or a peer at the other end (Linux: IFF_LOWER_UP;
    // Windows: MediaConnectState connected). An adapter that is administratively up
    // without it is not up.
    bool carrier = false;
    // A bridge without ports (Linux): it has no link of its own to lose, so its missing
    // carrier says nothing of a cable.
    bool emptyBridge = false;
    std::vector<uint8_t> physicalAddress;  // as the system gives it; may be shorter than 6
    std::vector<UnicastAddress> unicast;
};

// Reads the adapters with their IPv4 addresses, in the system's order.
int readAdapters(std::vector<Adapter>& adapters);

// The numeric host text of an address (getnameinfo with NI_NUMERICHOST).
int numericHost(const UnicastAddress& address, std::string& text);

// How many replies (of a device's size) the sockets of one route hold at once when
// the process may not go beyond the system's cap on receive buffers (Linux:
// net.core.rmem_max, read into capBytes), as an ordinary user's cannot.
int receiveRoom(uint64_t& capBytes, uint64_t& replies);

// One received datagram, valid only during the call that hands it on.
struct Datagram {
    const uint8_t* data = nullptr;
    int32_t length = 0;
    Ipv4Address senderAddress;
    uint16_t senderPort = 0;  // network order, as stored in the address record
    // The local address of the socket that received it: the route it was heard on.
    Ipv4Address localAddress;
};

using DatagramSink = std::function<void(const Datagram&)>;

// The clock that the exchange's deadline is measured on. The fake's moves only while
// an exchange waits, so that tests never sleep.
using Clock = std::chrono::steady_clock;
Clock::time_point now();

class UdpSocket;

// Waits until at least one of sockets has a datagram (or a failure) queued, or until
// the deadline. ready receives the indices in sockets of those that have, in order;
// it is empty when the deadline came first. Fails only when the wait itself fails.
int waitReadable(const std::vector<UdpSocket*>& sockets, Clock::time_point deadline,
                 std::vector<size_t>& ready);

// A UDP socket for one broadcast exchange. Closed by its destructor on every path.
// Its receiving never waits: the exchange waits for several sockets at once with
// waitReadable and then takes what each has queued.
class UdpSocket {
  public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // The steps of an exchange, in this order; each returns 0 or its failure's code.
    int open();
    int bindTo(Ipv4Address localAddress);  // port 0: the system picks it
    int allowBroadcast();
    // One datagram to 255.255.255.255 at the given port (host order).
    int sendBroadcast(const uint8_t* data, int32_t length, uint16_t port);

    // Hands the datagrams queued now to sink, in arrival order for each sender, at most
    // limit of them, without waiting. Returns 997 when nothing is queued any more, 0
    // when it stopped at the limit, or the code of a failure (10040 for a datagram
    // longer than 4096 bytes), which ends the receiving of what it came from.
    int receiveQueued(const DatagramSink& sink, size_t limit);
    // Whether anything is left to receive from after failures. A platform may receive
    // one socket's replies through several system sockets (Linux: a group sharing its
    // port); a failure then ends only the one it came from, and the replies of the
    // senders that the others hold still come.
    bool canReceive() const;
    // Datagrams for this socket that the system dropped for want of room in its
    // receive buffer since the socket was bound; 0 where the system does not tell.
    uint32_t droppedDatagrams() const;

    void close();

  private:
    friend int waitReadable(const std::vector<UdpSocket*>&, Clock::time_point,
                            std::vector<size_t>&);
    // What each platform keeps for receiving, defined in its own source.
    struct Receiving;

    int handle_ = -1;
    // The address bindTo bound the socket to; every datagram received carries it.
    Ipv4Address boundAddress_;
    std::unique_ptr<Receiving> receiving_;
};

// The reply record of an echo.
struct EchoReply {
    Ipv4Address address;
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

    // 0, or the system's own error number (as systemError tells it).
    int open();
    // Sends one echo with the given data and waits up to timeoutMs. 0 (IP_SUCCESS) when
    // a reply came, which reply then holds; else the echo's code (11010 for a time-out,
    // an unreachable status, or the code of a failure on this host). Only an answer that
    // quotes this very echo (its destination, identifier and sequence) counts. For an
    // unreachable status, reply.address is who said so (this host's own address when
    // its own stack gave up resolving the target), or 0.0.0.0 when not known.
    uint32_t sendEcho(Ipv4Address target, const uint8_t* data, uint16_t size, uint32_t timeoutMs,
                      EchoReply& reply);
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

// What the system's neighbour table (ARP cache) holds for an address, on the adapter
// that reaches it.
enum class NeighbourState {
    None,       // no entry: the system never asked, or the address is not on a link of ours
    Resolving,  // the system asked and waits for an answer (INCOMPLETE)
    Failed,     // the system asked and nothing answered (FAILED, unreachable)
    Resolved,   // something answered: a link-layer address is known (REACHABLE, STALE,
                // DELAY, PROBE, PERMANENT)
};
// The system's own state of an entry, in the Linux names; Windows maps its own onto
// them (Unreachable is Failed).
enum class NeighbourEntry {
    None,
    Incomplete,
    Reachable,
    Stale,
    Delay,
    Probe,
    Failed,
    Permanent,
    NoArp
};
struct Neighbour {
    NeighbourState state = NeighbourState::None;
    std::vector<uint8_t> linkAddress;  // with Resolved
    // The entry's own state; None when there is no entry.
    NeighbourEntry entry = NeighbourEntry::None;
    // Milliseconds since the system last had the entry confirmed by an answer from the
    // address's holder (Linux: NDA_CACHEINFO's ndm_confirmed; Windows:
    // ReachabilityTime.LastReachable); -1 when it does not say.
    int64_t confirmedMsAgo = -1;
    // The system's own time for one resolution on the adapter, from its first request
    // to giving up (Linux: the interface's (mcast_solicit + app_solicit) x
    // retrans_time_ms, 3 s by default; Windows: its RetransmitTime x 3); 0 when it
    // cannot be read.
    uint32_t resolveTimeMs = 0;
};
// Reads (sends nothing) the neighbour entry for target on the adapter that the
// system's route to it leaves through. 0, or the system's error number. An address
// reached through a gateway has no entry of its own (None).
int readNeighbour(Ipv4Address target, Neighbour& neighbour);
// While the entry for target is Resolving, waits (sending nothing) for the system's
// resolution to end, at most until deadline; neighbour is the entry as the wait left
// it. 0, or the system's error number.
int awaitNeighbour(Ipv4Address target, Clock::time_point deadline, Neighbour& neighbour);

// How this process can ask by ARP itself whether something holds an address.
enum class ArpAsking {
    None,     // it cannot: the system's own resolution is all there is
    Probes,   // ARP probes of its own (Linux, with CAP_NET_RAW), sent beside the echo
    Resolve,  // the system's resolution asked for anew (Windows: ResolveIpNetEntry2), after
              // the echo
};
ArpAsking arpAsking();
struct ArpAnswer {
    bool answered = false;
    std::vector<uint8_t> linkAddress;  // of what answered
};
// Asks by ARP whether anything holds target, on the link the route to it leaves by:
// with Probes, requests ARP probes (sender address 0.0.0.0, as for address conflict
// detection) spread evenly over withinMs, listening until withinMs is over, an answer
// comes or stop() says so (asked every few milliseconds); with Resolve, the system's
// resolution, as long as it takes. Any ARP packet from target counts as its answer.
// 0 when it answered or when every request went out and was listened for, else the
// system's error number (EPERM without the right; ENETUNREACH when target is not on a
// link of ours; ECANCELED when stop() ended it before).
int askArp(Ipv4Address target, uint32_t requests, uint32_t withinMs,
           const std::function<bool()>& stop, ArpAnswer& answer);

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
