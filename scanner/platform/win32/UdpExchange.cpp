// The UDP exchange on Windows: Windows Sockets 2 (overlapped UDP sockets, broadcast,
// an event per pending receive), with the platform's start and stop (WSAStartup,
// WSACleanup).
#include "WinCommon.h"  // first: the Windows headers, as it reads them
// (then the standard library and the core)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "NetPlatform.h"
#include "SocketAddress.h"

namespace netplat {

// Start and stop

int netStartup(uint16_t versionWord) {
    WSADATA data{};
    return ::WSAStartup(versionWord, &data);
}

void netCleanup() { ::WSACleanup(); }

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

}  // namespace netplat
