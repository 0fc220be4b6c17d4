// The scripted network platform for unit tests: what the system would answer,
// and a record of what was asked of it. Linked in place of the Linux source;
// nothing here sleeps or touches a real network.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Frame.h"
#include "NetPlatform.h"

namespace netfake {

struct FakeDatagram {
    std::vector<uint8_t> bytes;
    std::string sender = "192.168.1.20";    // dotted quad
    uint16_t senderPort = TARVIK_UDP_PORT;  // host order; the fake stores it in network order
    int32_t atMs = 0;  // when it arrives, in milliseconds after the send it answers
};

// What one socket receives after its send, and how its receiving ends. The datagrams
// arrive in the order given (their atMs never decreasing); one that arrives after the
// exchange's deadline is lost. A failure (endCode other than 997) comes right after
// the last datagram.
struct FakeExchange {
    std::vector<FakeDatagram> datagrams;
    int endCode = netplat::ERROR_IO_PENDING_CODE;  // 997: the deadline; anything else: failure
    uint32_t dropped = 0;  // datagrams the system dropped on the socket for want of room
};

// A sent datagram, with the local address of the socket it left from.
struct SentDatagram {
    std::string localAddress;  // dotted quad
    std::vector<uint8_t> bytes;
    uint16_t port = 0;  // host order
    // Sent by a socket that had sent before, at an earlier moment: an exchange that asks
    // again. What it brings arrives beside what the earlier sends still bring.
    bool again = false;
};

struct EchoScript {
    bool openFails = false;
    // Why the open fails, with the system's error number.
    netplat::IcmpFailure openFailure = netplat::IcmpFailure::Local;
    int openSystemError = 24;  // EMFILE
    // A failure on this host in place of the echo: nothing leaves, sendEcho gives
    // error, and the handle tells this kind and number.
    netplat::IcmpFailure sendFailure = netplat::IcmpFailure::None;
    int sendSystemError = 0;
    uint32_t replies = 0;  // 1: reply comes back (sendEcho gives 0); 0: sendEcho gives error
    netplat::EchoReply reply;
    uint32_t error = netplat::IP_REQ_TIMED_OUT_CODE;  // the echo's code when no reply comes
    // Who said unreachable (dotted quad), given in reply.address with the code; empty:
    // not known.
    std::string errorFrom;
    // When set, decides per target (dotted quad) whether something answers; a reply
    // then has status 0, the target as its address and a round trip of 1 ms.
    std::function<bool(const std::string& target)> answers;
    // How long an echo takes on the fake clock: the clock is at least this far past the
    // echo's start when it returns (0: no time at all). Echoes on other threads and an
    // exchange's wait share the clock, so that work at once takes the longest's time.
    int32_t durationMs = 0;
};

struct NeighbourChange {
    std::string address;  // dotted quad
    int32_t afterMs = 0;
    netplat::Neighbour entry;
};

struct ArpScript {
    netplat::ArpAsking asking = netplat::ArpAsking::None;
    int result = 0;  // askArp's code
    // Decides per target (dotted quad) whether something answers, with mac.
    std::function<bool(const std::string& target)> answers;
    std::vector<uint8_t> mac = {0x02, 0x41, 0x52, 0x50, 0x00, 0x01};
};

// The code a socket open fails with when the socket layer did not start.
constexpr int NOT_STARTED_CODE = 10093;

// The steps that the gate sees.
enum class Step { Exchange, Adapters, Echo };

struct Script {
    // Non-zero: netStartup fails with it, and every socket open then fails with
    // NOT_STARTED_CODE, as it would on a system whose socket layer never started.
    int startupResult = 0;

    int forwardTableResult = 0;
    std::vector<netplat::ForwardRow> forwardRows;

    int adaptersResult = 0;
    std::vector<netplat::Adapter> adapters;
    // Per address (dotted quad): a numericHost failure code, or the text it gives instead.
    std::vector<std::pair<std::string, int>> numericHostFailures;
    std::vector<std::pair<std::string, std::string>> numericHostTexts;

    // Step failures: a non-zero code fails that step of every exchange whose
    // number (0-based, counted since reset) is at least failFromExchange and below
    // failUntilExchange.
    int socketError = 0;
    int bindError = 0;
    int broadcastError = 0;
    int sendError = 0;
    int failFromExchange = 0;
    int failUntilExchange = 1 << 30;

    // Consumed one per socket that sends, in order. When empty, responder (if set) is
    // asked with what that socket sent; otherwise nothing arrives and the receiving
    // ends with 997. A scripted datagram longer than 4096 bytes ends the receiving with
    // 10040, as the real layer does.
    std::deque<FakeExchange> exchanges;
    std::function<FakeExchange(const SentDatagram&)> responder;

    EchoScript echo;

    // What readNeighbour answers: its code, and the entry of each target (dotted quad)
    // that has one; any other target has none. An entry states no resolution time
    // unless it says so (resolveTimeMs 0).
    int neighbourResult = 0;
    std::vector<std::pair<std::string, netplat::Neighbour>> neighbours;
    // How a target's entry changes while awaitNeighbour waits for it: the entry it
    // becomes afterMs milliseconds into the wait. The fake clock goes there (or to the
    // wait's deadline, when that comes first).
    std::vector<NeighbourChange> neighbourChanges;

    // ARP of the process's own: how it may ask, and what asking gives.
    ArpScript arp;

    // Milliseconds the clock moves on for each datagram a socket hands on, as a reader
    // that takes that long over each would see it; 0: none.
    int32_t handOnMs = 0;

    // What icmpAccess and pingGroupRange answer.
    netplat::IcmpAccess icmpAccess = netplat::IcmpAccess::PingSocket;
    std::string pingGroupRange = "0 2147483647";

    // Called on the thread that runs it at the start of each step a real system takes
    // time over (an exchange's receiving, the adapter read, an echo), so that a test
    // can hold the step back there and look at its caller meanwhile.
    std::function<void(Step step)> gate;

    // What receiveRoom answers.
    int receiveRoomResult = 0;
    uint64_t receiveBufferCap = 212992;
    uint64_t receiveRoomReplies = 35000;
};

struct Log {
    int startups = 0;
    int cleanups = 0;
    int exchanges = 0;    // sockets opened
    int openSockets = 0;  // open now; 0 after every exchange
    std::vector<SentDatagram> sent;
    // For every socket that sent: the milliseconds from its send to its close, which
    // is how long its replies were listened for.
    std::vector<int32_t> waits;
    std::vector<std::string> bindAddresses;
    std::vector<std::string> echoTargets;  // dotted quad of each echo sent
    std::vector<int64_t> echoStartsMs;     // the fake clock when each of them was sent
    std::vector<std::vector<uint8_t>> echoData;
    std::vector<uint32_t> echoTimeouts;
    int openIcmpHandles = 0;
    std::vector<std::string> neighbourLookups;  // dotted quad of each target looked up
    std::vector<std::string> neighbourWaits;    // of each awaitNeighbour
    // Of each askArp: the target and the requests and time it was given.
    struct ArpAsked {
        std::string target;
        uint32_t requests = 0;
        uint32_t withinMs = 0;
    };
    std::vector<ArpAsked> arpAsked;
};

Script& script();
Log& log();
// Back to an empty script, an empty log and the clock at 0.
void reset();
// The fake clock (netplat::now) in milliseconds since the reset. It moves only when
// an exchange waits (to the next scripted arrival, or to the deadline) and when an
// echo takes its EchoScript::durationMs.
int64_t clockMs();

// Helpers to build scripts. An adapter's address may carry its prefix length
// ("10.20.30.1/24"); without one the adapter states none.
netplat::ForwardRow broadcastRow(const std::string& localAddress);  // usable limited-broadcast row
// up: administratively up with its link; else down altogether.
netplat::Adapter adapter(const std::string& name, const std::vector<std::string>& addresses,
                         const std::vector<uint8_t>& mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
                         bool up = true, const std::string& description = "Fake Ethernet");
// An adapter that is administratively up, without a link (its cable pulled).
netplat::Adapter adapterWithoutLink(const std::string& name,
                                    const std::vector<std::string>& addresses);

}  // namespace netfake
