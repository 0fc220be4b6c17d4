// The Windows form of the network platform: Windows Sockets 2 (overlapped UDP
// sockets, broadcast, an event per pending receive), the IP Helper tables
// (forwarding table, adapter addresses) and the ICMP helper's echo. This is the
// one scanner file that includes the Windows networking headers.
//
// Sockets and ICMP handles are kernel handles; only their low 32 bits are
// significant, so the header's int keeps them (sign-extended back when used).
//
// The IP Helper headers bring in naptypes.h (through mprapi.h and ras.h), whose
// Ipv4Address is a struct of their own: it is renamed while they are read, so that
// the name stays the core's.
#define Ipv4Address WindowsNapIpv4Address
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h first, then the IP Helper headers, whose types the ICMP helper uses.
#include <iphlpapi.h>
// (after iphlpapi.h)
#include <icmpapi.h>
#include <mswsock.h>
#include <windows.h>
#undef Ipv4Address

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "NetPlatform.h"
#include "SocketAddress.h"
#include "WinText_win32.h"

namespace netplat {

namespace {

constexpr int NO_HANDLE = -1;

SOCKET socketOf(int handle) { return static_cast<SOCKET>(static_cast<std::intptr_t>(handle)); }
int handleOfSocket(SOCKET s) { return static_cast<int>(static_cast<std::intptr_t>(s)); }
HANDLE icmpOf(int handle) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)); }
int handleOfIcmp(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }

// Milliseconds from now until the deadline, 0 once it has passed.
DWORD remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// A buffer for the IP Helper tables, aligned for the records in it.
using TableBuffer = std::vector<ULONGLONG>;
void resizeBytes(TableBuffer& buffer, ULONG bytes) {
    buffer.assign((bytes + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG) + 1, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and stop

int netStartup(uint16_t versionWord) {
    WSADATA data{};
    return ::WSAStartup(versionWord, &data);
}

void netCleanup() { ::WSACleanup(); }

// ---------------------------------------------------------------------------
// Forwarding table: the first call asks for the size, the second reads the rows;
// a table that grows in between is asked for again.

int readForwardTable(std::vector<ForwardRow>& rows) {
    rows.clear();
    TableBuffer buffer;
    ULONG size = 0;
    DWORD result = ::GetIpForwardTable(nullptr, &size, FALSE);
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        resizeBytes(buffer, size);
        result =
            ::GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data()), &size, FALSE);
    }
    if (result != NO_ERROR) return static_cast<int>(result);
    const auto* table = reinterpret_cast<const MIB_IPFORWARDTABLE*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW& source = table->table[i];
        ForwardRow row;
        row.destination = Ipv4Address::fromNetworkOrder(source.dwForwardDest);
        row.mask = Ipv4Address::fromNetworkOrder(source.dwForwardMask);
        row.nextHop = Ipv4Address::fromNetworkOrder(source.dwForwardNextHop);
        row.type = source.dwForwardType;
        rows.push_back(row);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Adapters: GetAdaptersAddresses for IPv4, at most five calls while the buffer
// is too small.

int readAdapters(std::vector<Adapter>& adapters) {
    adapters.clear();
    TableBuffer buffer;
    ULONG size = 0;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int call = 0; call < 5 && result == ERROR_BUFFER_OVERFLOW; ++call) {
        if (size > 0) resizeBytes(buffer, size);
        result = ::GetAdaptersAddresses(
            AF_INET, 0, nullptr,
            buffer.empty() ? nullptr : reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
            &size);
    }
    if (result != NO_ERROR) return static_cast<int>(result);

    for (const auto* entry = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
         entry != nullptr; entry = entry->Next) {
        Adapter adapter;
        adapter.friendlyName = wintext::toUtf8(entry->FriendlyName);
        adapter.description = wintext::toUtf8(entry->Description);
        adapter.up = entry->OperStatus == IfOperStatusUp;
        const ULONG length =
            std::min<ULONG>(entry->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH);
        adapter.physicalAddress.assign(entry->PhysicalAddress, entry->PhysicalAddress + length);
        for (const auto* unicast = entry->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET ||
                unicast->Address.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in)))
                continue;
            adapter.unicast.push_back(
                {addressOf(address), static_cast<int>(unicast->OnLinkPrefixLength)});
        }
        adapters.push_back(std::move(adapter));
    }
    return 0;
}

// ---------------------------------------------------------------------------
// UDP exchange
//
// One overlapped receive per socket, each with an event of its own (manual
// reset: only the start of the next receive clears it). A route is one socket:
// Windows has no port groups that spread a port's datagrams over several
// sockets. waitReadable waits on the events of all the routes at once;
// receiveQueued hands on what the receive in flight brought and starts the next
// for as long as receives complete at once.

// The receive of one socket: the 4096-byte buffer, the sender record and the
// overlapped record with its event. A receive still in flight when the socket
// closes is cancelled and waited for before the buffer goes.
struct UdpSocket::Receiving {
    enum class State {
        Idle,     // no receive started
        Pending,  // a receive in flight; its event tells when it has completed
        Held,     // a receive has completed; its outcome (held) is not handed on yet
    };

    explicit Receiving(SOCKET s) : socket(s) { event = ::WSACreateEvent(); }
    ~Receiving() {
        if (event != WSA_INVALID_EVENT) ::WSACloseEvent(event);
    }
    Receiving(const Receiving&) = delete;
    Receiving& operator=(const Receiving&) = delete;

    // Starts a receive: Held with 0 when a datagram was queued, Pending when
    // nothing was (WSA_IO_PENDING), Held with the code of a failure.
    void start() {
        std::memset(&overlapped, 0, sizeof overlapped);
        ::WSAResetEvent(event);
        overlapped.hEvent = event;
        senderLength = sizeof sender;
        flags = 0;
        received = 0;
        WSABUF part{RECEIVE_BUFFER_SIZE, reinterpret_cast<char*>(buffer)};
        if (::WSARecvFrom(socket, &part, 1, &received, &flags, reinterpret_cast<sockaddr*>(&sender),
                          &senderLength, &overlapped, nullptr) == 0) {
            state = State::Held;
            held = 0;
            return;
        }
        const int code = ::WSAGetLastError();
        state = code == WSA_IO_PENDING ? State::Pending : State::Held;
        held = code;
    }

    // With a receive in flight: whether it has completed (its event is set), and
    // then its outcome in held (0 with a datagram in the buffer, else the failure's
    // code, 10040 for a datagram longer than the buffer).
    bool finished() {
        if (state != State::Pending) return state == State::Held;
        if (::WaitForSingleObject(event, 0) != WAIT_OBJECT_0) return false;
        DWORD resultFlags = 0;
        const BOOL done =
            ::WSAGetOverlappedResult(socket, &overlapped, &received, FALSE, &resultFlags);
        const int code = done ? 0 : ::WSAGetLastError();
        if (code == WSA_IO_INCOMPLETE) return false;
        state = State::Held;
        held = code;
        return true;
    }

    // Cancels a receive in flight and waits until the system has let go of the buffer.
    void cancel() {
        if (state != State::Pending) return;
        ::CancelIoEx(reinterpret_cast<HANDLE>(socket), &overlapped);
        DWORD resultFlags = 0;
        ::WSAGetOverlappedResult(socket, &overlapped, &received, TRUE, &resultFlags);
        state = State::Idle;
    }

    Datagram datagram(Ipv4Address local) const {
        Datagram d;
        d.localAddress = local;
        d.data = buffer;
        d.length = static_cast<int32_t>(received);
        d.senderAddress = addressOf(sender);
        d.senderPort = sender.sin_port;
        return d;
    }

    SOCKET socket;
    WSAEVENT event = WSA_INVALID_EVENT;
    WSAOVERLAPPED overlapped{};
    uint8_t buffer[RECEIVE_BUFFER_SIZE];
    sockaddr_in sender{};
    INT senderLength = sizeof(sockaddr_in);
    DWORD received = 0;
    DWORD flags = 0;
    State state = State::Idle;
    int held = 0;
    bool ended = false;  // a failure has ended the receiving
};

Clock::time_point now() { return Clock::now(); }

UdpSocket::UdpSocket() = default;

UdpSocket::~UdpSocket() { close(); }

void UdpSocket::close() {
    if (receiving_) receiving_->cancel();
    if (handle_ != NO_HANDLE) ::closesocket(socketOf(handle_));
    handle_ = NO_HANDLE;
    receiving_.reset();
}

int UdpSocket::open() {
    close();
    const SOCKET s =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) return ::WSAGetLastError();
    handle_ = handleOfSocket(s);
    receiving_ = std::make_unique<Receiving>(s);
    if (receiving_->event == WSA_INVALID_EVENT) {
        const int error = ::WSAGetLastError();
        close();
        return error;
    }
    // Room for every reply of a large installation while the wait runs.
    const int receiveBuffer = 8 * 1024 * 1024;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                 sizeof receiveBuffer);
    // An ICMP port-unreachable that quotes the broadcast (a host on the network whose
    // firewall rejects it) would otherwise fail a later receive with WSAECONNRESET.
    // Should the system refuse to turn that off, receiveQueued passes such notices by.
    BOOL reportResets = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &reportResets, sizeof reportResets, nullptr, 0, &returned,
               nullptr, nullptr);
    return 0;
}

int receiveRoom(uint64_t& /*capBytes*/, uint64_t& /*replies*/) {
    // Windows has no cap on an ordinary user's receive buffers to read here, and what
    // a reply takes in the buffer it does not tell: the room is not known.
    return ERROR_NOT_SUPPORTED;
}

// Windows does not tell how many datagrams it dropped for want of room.
uint32_t UdpSocket::droppedDatagrams() const { return 0; }

int UdpSocket::bindTo(Ipv4Address localAddress) {
    const sockaddr_in local = socketAddress(localAddress, 0);
    if (::bind(socketOf(handle_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return ::WSAGetLastError();
    boundAddress_ = localAddress;
    return 0;
}

int UdpSocket::allowBroadcast() {
    const BOOL on = TRUE;
    if (::setsockopt(socketOf(handle_), SOL_SOCKET, SO_BROADCAST,
                     reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return ::WSAGetLastError();
    return 0;
}

int UdpSocket::sendBroadcast(const uint8_t* data, int32_t length, uint16_t port) {
    if (length < 0 || (data == nullptr && length > 0)) return WSAEINVAL;
    const sockaddr_in target = socketAddress(LIMITED_BROADCAST, port);
    WSABUF part{static_cast<ULONG>(length), reinterpret_cast<char*>(const_cast<uint8_t*>(data))};
    DWORD sent = 0;
    // No overlapped record: the call returns once the system has taken the datagram.
    if (::WSASendTo(socketOf(handle_), &part, 1, &sent, 0,
                    reinterpret_cast<const sockaddr*>(&target), sizeof target, nullptr,
                    nullptr) != 0)
        return ::WSAGetLastError();
    return 0;
}

int UdpSocket::receiveQueued(const DatagramSink& sink, size_t limit) {
    if (handle_ == NO_HANDLE || !receiving_) return WSAENOTSOCK;
    Receiving& r = *receiving_;
    if (r.ended) return ERROR_IO_PENDING_CODE;
    for (size_t taken = 0;;) {
        if (r.state == Receiving::State::Idle) r.start();
        if (!r.finished()) return ERROR_IO_PENDING_CODE;  // nothing queued: it waits
        // WSAECONNRESET and WSAENETRESET tell of an ICMP error about an earlier send, not
        // of this socket, which receives on: the notice is passed by, counted against the
        // limit as a datagram is, so that a stream of them is bounded too.
        const bool notice = r.held == WSAECONNRESET || r.held == WSAENETRESET;
        if (r.held != 0 && !notice) {
            // A failure ends the receiving; a datagram too long is WSAEMSGSIZE (10040).
            r.state = Receiving::State::Idle;
            r.ended = true;
            return r.held;
        }
        if (taken == limit) return 0;  // what came stays held for the next turn
        r.state = Receiving::State::Idle;
        if (!notice && sink) sink(r.datagram(boundAddress_));
        ++taken;
    }
}

bool UdpSocket::canReceive() const {
    return handle_ != NO_HANDLE && receiving_ && !receiving_->ended;
}

namespace {

// A turn of the wait when there are more sockets than one wait takes.
constexpr DWORD TURN_MS = 5;

}  // namespace

int waitReadable(const std::vector<UdpSocket*>& sockets, Clock::time_point deadline,
                 std::vector<size_t>& ready) {
    ready.clear();
    using State = UdpSocket::Receiving::State;
    const auto receivingOf = [&](size_t i) -> UdpSocket::Receiving* {
        UdpSocket* socket = sockets[i];
        if (socket->handle_ == NO_HANDLE || !socket->receiving_ || socket->receiving_->ended)
            return nullptr;
        return socket->receiving_.get();
    };
    // Every socket gets a receive in flight (one that completes at once, with a
    // datagram or a failure, makes its socket ready at once).
    for (size_t i = 0; i < sockets.size(); ++i) {
        if (UdpSocket::Receiving* r = receivingOf(i); r != nullptr && r->state == State::Idle)
            r->start();
    }
    size_t turn = 0;  // the first socket of the next wait, when they take turns
    for (;;) {
        std::vector<WSAEVENT> events;
        for (size_t i = 0; i < sockets.size(); ++i) {
            UdpSocket::Receiving* r = receivingOf(i);
            if (r == nullptr) continue;
            if (r->finished()) {
                ready.push_back(i);
            } else {
                events.push_back(r->event);
            }
        }
        if (!ready.empty()) return 0;
        const DWORD waitMs = remainingMs(deadline);
        if (waitMs == 0) return 0;
        if (events.empty()) {
            // Nothing left to wait for: the deadline still ends the wait.
            std::this_thread::sleep_for(deadline - Clock::now());
            return 0;
        }
        // One wait takes at most WSA_MAXIMUM_WAIT_EVENTS (64) events: more sockets than
        // that are waited for in turns of a few milliseconds each.
        const bool turns = events.size() > WSA_MAXIMUM_WAIT_EVENTS;
        const size_t first = turns ? turn % events.size() : 0;
        const DWORD n =
            static_cast<DWORD>(std::min<size_t>(events.size() - first, WSA_MAXIMUM_WAIT_EVENTS));
        const DWORD waited = ::WSAWaitForMultipleEvents(
            n, events.data() + first, FALSE, turns ? std::min(waitMs, TURN_MS) : waitMs, FALSE);
        if (waited == WSA_WAIT_FAILED) {
            const int failure = ::WSAGetLastError();
            return failure != 0 ? failure : static_cast<int>(::GetLastError());
        }
        if (turns) turn = first + n;
        // A set event or a turn's end: the next round tells which sockets are ready.
    }
}

// ---------------------------------------------------------------------------
// ICMP echo

IcmpHandle::~IcmpHandle() { close(); }

void IcmpHandle::close() {
    if (handle_ != NO_HANDLE) ::IcmpCloseHandle(icmpOf(handle_));
    handle_ = NO_HANDLE;
}

int IcmpHandle::open() {
    close();
    failure_ = IcmpFailure::None;
    systemError_ = 0;
    const HANDLE h = ::IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE) {
        systemError_ = static_cast<int>(::GetLastError());
        failure_ =
            systemError_ == ERROR_ACCESS_DENIED ? IcmpFailure::NotPermitted : IcmpFailure::Local;
        return systemError_;
    }
    handle_ = handleOfIcmp(h);
    return 0;
}

namespace {

// The echo's code and the handle's failure for what IcmpSendEcho gave no reply record
// for, by its last error.
uint32_t noReplyCode(DWORD code, IcmpFailure& failure, int& systemError) {
    // No record and no error: a failure of this host's system that did not say what.
    // (0 is the code of a reply, so the echo's code is a general failure.)
    if (code == 0) {
        failure = IcmpFailure::Local;
        return IP_GENERAL_FAILURE;
    }
    // No reply record for an unreachable network or host: the echo found no way off this
    // host.
    uint32_t unreachable = 0;
    if (code == ERROR_NETWORK_UNREACHABLE || code == IP_DEST_NET_UNREACHABLE) {
        unreachable = IP_DEST_NET_UNREACHABLE;
    } else if (code == ERROR_HOST_UNREACHABLE || code == IP_DEST_HOST_UNREACHABLE) {
        unreachable = IP_DEST_HOST_UNREACHABLE_CODE;
    }
    if (unreachable != 0) {
        failure = IcmpFailure::NoRoute;
        systemError = static_cast<int>(code);
        return unreachable;
    }
    // The echo's own outcomes (IP_REQ_TIMED_OUT, IP_GENERAL_FAILURE and the other IP_*
    // codes) are the helper's answer; anything else is an error of this host's system.
    if (code < IP_STATUS_BASE || code > IP_GENERAL_FAILURE) {
        failure = IcmpFailure::Local;
        systemError = static_cast<int>(code);
    }
    return code;
}

}  // namespace

uint32_t IcmpHandle::sendEcho(Ipv4Address target, const uint8_t* data, uint16_t size,
                              uint32_t timeoutMs, EchoReply& reply) {
    reply = EchoReply{};
    failure_ = IcmpFailure::None;
    systemError_ = 0;
    if (handle_ == NO_HANDLE) {
        failure_ = IcmpFailure::Local;
        systemError_ = ERROR_INVALID_HANDLE;
        return ERROR_INVALID_HANDLE;
    }
    // Room for one reply record, the echoed data and an ICMP error message.
    std::vector<ULONGLONG> buffer((sizeof(ICMP_ECHO_REPLY) + size + 8) / sizeof(ULONGLONG) + 1);
    std::vector<uint8_t> request;
    if (data != nullptr) request.assign(data, data + size);
    const DWORD replies = ::IcmpSendEcho(
        icmpOf(handle_), target.networkOrder(), request.empty() ? nullptr : request.data(),
        static_cast<WORD>(request.size()), nullptr, buffer.data(),
        static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)), timeoutMs);
    if (replies == 0) return noReplyCode(::GetLastError(), failure_, systemError_);
    const auto* first = reinterpret_cast<const ICMP_ECHO_REPLY*>(buffer.data());
    // A record that is no echo reply: an unreachable message for it, from a router, or
    // from this host's own stack (its own address) when nothing answered its ARP
    // request. The echo left this host; nothing answered it at the address.
    reply.address = Ipv4Address::fromNetworkOrder(first->Address);
    if (first->Status != IP_SUCCESS) return first->Status;
    reply.status = first->Status;
    reply.roundTripTime = first->RoundTripTime;
    return IP_SUCCESS_CODE;
}

// ---------------------------------------------------------------------------
// ICMP rights

IcmpAccess icmpAccess() {
    const HANDLE h = ::IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE) return IcmpAccess::None;
    ::IcmpCloseHandle(h);
    return IcmpAccess::IcmpHelper;
}

std::string pingGroupRange() { return {}; }

}  // namespace netplat
