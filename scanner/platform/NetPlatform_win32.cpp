// The Windows form of the network platform: Windows Sockets 2 (overlapped UDP
// sockets, broadcast, an event per pending receive), the IP Helper tables
// (forwarding table, adapter addresses) and the ICMP helper's echo. This is the
// one scanner file that includes the Windows networking headers.
//
// Sockets and ICMP handles are kernel handles; only their low 32 bits are
// significant, so the header's int keeps them (sign-extended back when used).
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h first, then the IP Helper headers, whose types the ICMP helper uses.
#include <iphlpapi.h>
// (after iphlpapi.h)
#include <icmpapi.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "NetPlatform.h"
#include "WinText_win32.h"

namespace netplat {

namespace {

using Clock = std::chrono::steady_clock;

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

// ---------------------------------------------------------------------------
// Receiving on overlapped sockets until a deadline

// One socket's receive in flight: the 4096-byte buffer, the sender record and
// the overlapped record with its event. The event is closed and any receive
// left pending is cancelled and waited for before the buffer goes.
class PendingReceive {
  public:
    explicit PendingReceive(SOCKET s) : socket_(s) {
        // No security attributes, auto-reset, not signalled, no name.
        event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~PendingReceive() {
        cancel();
        if (event_ != nullptr) ::CloseHandle(event_);
    }
    PendingReceive(const PendingReceive&) = delete;
    PendingReceive& operator=(const PendingReceive&) = delete;

    bool valid() const { return event_ != nullptr; }
    HANDLE event() const { return event_; }
    bool pending() const { return pending_; }

    // Starts a receive. 0: a datagram is in the buffer now (datagram() tells it);
    // 997 (WSA_IO_PENDING): nothing queued, the receive waits; else the failure.
    int start() {
        std::memset(&overlapped_, 0, sizeof overlapped_);
        // A receive that completed at once leaves the event set; the next wait
        // must see only this receive's completion.
        ::ResetEvent(event_);
        overlapped_.hEvent = event_;
        senderLength_ = sizeof sender_;
        flags_ = 0;
        received_ = 0;
        WSABUF part{RECEIVE_BUFFER_SIZE, reinterpret_cast<char*>(buffer_)};
        if (::WSARecvFrom(socket_, &part, 1, &received_, &flags_,
                          reinterpret_cast<sockaddr*>(&sender_), &senderLength_, &overlapped_,
                          nullptr) == 0)
            return 0;
        const int code = ::WSAGetLastError();
        pending_ = code == WSA_IO_PENDING;
        return code;
    }

    // After the event: 0 when the pending receive brought a datagram,
    // WSA_IO_INCOMPLETE when it is still pending, else its failure.
    int finish() {
        DWORD flags = 0;
        if (::WSAGetOverlappedResult(socket_, &overlapped_, &received_, FALSE, &flags) != 0) {
            pending_ = false;
            return 0;
        }
        const int code = ::WSAGetLastError();
        if (code != WSA_IO_INCOMPLETE) pending_ = false;
        return code;
    }

    Datagram datagram() const {
        Datagram d;
        d.data = buffer_;
        d.length = static_cast<int32_t>(received_);
        d.senderAddress = sender_.sin_addr.s_addr;
        d.senderPort = sender_.sin_port;
        return d;
    }

    // Cancels a receive in flight and waits until the system has let go of the
    // buffer. True when it had completed with a datagram all the same.
    bool cancel() {
        if (!pending_) return false;
        pending_ = false;
        ::CancelIoEx(reinterpret_cast<HANDLE>(socket_), &overlapped_);
        DWORD flags = 0;
        return ::WSAGetOverlappedResult(socket_, &overlapped_, &received_, TRUE, &flags) != 0;
    }

  private:
    SOCKET socket_;
    HANDLE event_ = nullptr;
    WSAOVERLAPPED overlapped_{};
    uint8_t buffer_[RECEIVE_BUFFER_SIZE];
    sockaddr_in sender_{};
    INT senderLength_ = sizeof(sockaddr_in);
    DWORD received_ = 0;
    DWORD flags_ = 0;
    bool pending_ = false;
};

// A bound on the datagrams read once the deadline has passed, so that an endless
// stream of replies cannot stretch the receiving.
constexpr size_t LAST_PASS_LIMIT = size_t(1) << 17;

using IndexedSink = std::function<void(size_t socketIndex, const Datagram&)>;

// Receives on every socket together until the deadline: one wait on all their
// events, each datagram handed to sink with its socket's index as it comes. At
// the deadline a last pass reads what is queued without waiting. Gives each
// socket's end: 997 (WSA_IO_PENDING) when the deadline ended it, else the code of
// the failure that ended it (10040 for a datagram longer than the buffer).
std::vector<int> receiveAllUntil(const std::vector<SOCKET>& sockets, Clock::time_point deadline,
                                 const IndexedSink& sink) {
    const size_t count = sockets.size();
    std::vector<int> ends(count, ERROR_IO_PENDING_CODE);
    std::vector<std::unique_ptr<PendingReceive>> receives;
    std::vector<bool> open(count, true);
    for (SOCKET s : sockets) {
        receives.push_back(std::make_unique<PendingReceive>(s));
    }

    // Reads what is queued on socket i until a receive stays pending (or, with
    // leavePending false, is cancelled). False when the socket has ended.
    auto drain = [&](size_t i, bool leavePending, size_t limit) {
        PendingReceive& r = *receives[i];
        for (size_t taken = 0; taken < limit; ++taken) {
            const int started = r.start();
            if (started == 0) {
                if (sink) sink(i, r.datagram());
                continue;
            }
            if (started == WSA_IO_PENDING) {
                if (leavePending) return true;
                if (r.cancel()) {  // completed while it was being cancelled
                    if (sink) sink(i, r.datagram());
                    continue;
                }
                return false;
            }
            ends[i] = started;
            return false;
        }
        r.cancel();
        return false;
    };

    for (size_t i = 0; i < count; ++i) {
        if (!receives[i]->valid()) {
            ends[i] = static_cast<int>(::GetLastError());
            open[i] = false;
            continue;
        }
        open[i] = drain(i, true, LAST_PASS_LIMIT);
    }

    size_t turn = 0;  // where the next wait begins, when the sockets take turns
    for (;;) {
        std::vector<WSAEVENT> events;
        std::vector<size_t> owners;
        for (size_t j = 0; j < count; ++j) {
            const size_t i = (turn + j) % count;
            if (open[i] && receives[i]->pending()) {
                events.push_back(receives[i]->event());
                owners.push_back(i);
            }
        }
        if (events.empty()) break;
        const DWORD waitMs = remainingMs(deadline);
        if (waitMs == 0) break;
        // One wait covers at most WSA_MAXIMUM_WAIT_EVENTS sockets; more than that
        // are taken in turns of a few milliseconds.
        const bool turns = events.size() > WSA_MAXIMUM_WAIT_EVENTS;
        const DWORD n =
            static_cast<DWORD>(std::min<size_t>(events.size(), WSA_MAXIMUM_WAIT_EVENTS));
        const DWORD waited = ::WSAWaitForMultipleEvents(
            n, events.data(), FALSE, turns ? std::min<DWORD>(waitMs, 5) : waitMs, FALSE);
        if (waited == WSA_WAIT_TIMEOUT) {
            if (turns) turn = (turn + n) % count;
            continue;
        }
        if (waited == WSA_WAIT_FAILED || waited >= WSA_WAIT_EVENT_0 + n) {
            const int failure = ::WSAGetLastError();
            for (size_t i : owners) {
                receives[i]->cancel();
                ends[i] = failure != 0 ? failure : WSA_WAIT_FAILED;
                open[i] = false;
            }
            return ends;
        }
        // Every socket whose event is set, from the one the wait named on.
        for (DWORD k = waited - WSA_WAIT_EVENT_0; k < n; ++k) {
            if (k != waited - WSA_WAIT_EVENT_0 &&
                ::WaitForSingleObject(events[k], 0) != WAIT_OBJECT_0)
                continue;
            const size_t i = owners[k];
            const int result = receives[i]->finish();
            if (result == WSA_IO_INCOMPLETE) continue;  // woken early: still waiting
            if (result != 0) {
                ends[i] = result;
                open[i] = false;
                continue;
            }
            if (sink) sink(i, receives[i]->datagram());
            open[i] = drain(i, true, LAST_PASS_LIMIT);
        }
    }

    // The deadline: what is queued now still counts; then every receive goes.
    for (size_t i = 0; i < count; ++i) {
        if (!open[i]) continue;
        PendingReceive& r = *receives[i];
        if (r.pending()) {
            if (!r.cancel()) continue;  // nothing came: the deadline ended it
            if (sink) sink(i, r.datagram());
        }
        drain(i, false, LAST_PASS_LIMIT);
    }
    return ends;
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
        row.destination = source.dwForwardDest;
        row.mask = source.dwForwardMask;
        row.nextHop = source.dwForwardNextHop;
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
            UnicastAddress record;
            record.address = reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
            adapter.unicast.push_back(record);
        }
        adapters.push_back(std::move(adapter));
    }
    return 0;
}

int numericHost(const UnicastAddress& address, std::string& text) {
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_addr.s_addr = address.address;
    char host[NI_MAXHOST];
    const int result = ::getnameinfo(reinterpret_cast<const sockaddr*>(&record), sizeof record,
                                     host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    if (result != 0) return result;
    text = host;
    return 0;
}

// ---------------------------------------------------------------------------
// UDP exchange

UdpSocket::~UdpSocket() { close(); }

void UdpSocket::close() {
    if (handle_ != NO_HANDLE) ::closesocket(socketOf(handle_));
    handle_ = NO_HANDLE;
}

bool UdpSocket::open(int& error) {
    close();
    const SOCKET s =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return false;
    }
    handle_ = handleOfSocket(s);
    // Room for every reply of a large installation while the wait runs.
    const int receiveBuffer = 8 * 1024 * 1024;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                 sizeof receiveBuffer);
    error = 0;
    return true;
}

bool UdpSocket::bindTo(uint32_t localAddress, int& error) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = localAddress;
    local.sin_port = 0;
    if (::bind(socketOf(handle_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = ::WSAGetLastError();
        return false;
    }
    error = 0;
    return true;
}

bool UdpSocket::allowBroadcast(int& error) {
    const BOOL on = TRUE;
    if (::setsockopt(socketOf(handle_), SOL_SOCKET, SO_BROADCAST,
                     reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        error = ::WSAGetLastError();
        return false;
    }
    error = 0;
    return true;
}

bool UdpSocket::sendBroadcast(const uint8_t* data, int32_t length, uint16_t port, int& error) {
    if (length < 0 || (data == nullptr && length > 0)) {
        error = WSAEINVAL;
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    target.sin_port = htons(port);
    WSABUF part{static_cast<ULONG>(length), reinterpret_cast<char*>(const_cast<uint8_t*>(data))};
    DWORD sent = 0;
    // No overlapped record: the call returns once the system has taken the datagram.
    if (::WSASendTo(socketOf(handle_), &part, 1, &sent, 0,
                    reinterpret_cast<const sockaddr*>(&target), sizeof target, nullptr,
                    nullptr) != 0) {
        error = ::WSAGetLastError();
        return false;
    }
    error = 0;
    return true;
}

int UdpSocket::receiveUntil(int32_t waitMs, const DatagramSink& sink) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    if (handle_ == NO_HANDLE) return WSAENOTSOCK;
    const std::vector<int> ends =
        receiveAllUntil({socketOf(handle_)}, deadline, [&sink](size_t, const Datagram& datagram) {
            if (sink) sink(datagram);
        });
    return ends.front();
}

// ---------------------------------------------------------------------------
// ICMP echo

IcmpHandle::~IcmpHandle() { close(); }

void IcmpHandle::close() {
    if (handle_ != NO_HANDLE) ::IcmpCloseHandle(icmpOf(handle_));
    handle_ = NO_HANDLE;
}

bool IcmpHandle::open() {
    close();
    failure_ = IcmpFailure::None;
    systemError_ = 0;
    const HANDLE h = ::IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE) {
        systemError_ = static_cast<int>(::GetLastError());
        failure_ =
            systemError_ == ERROR_ACCESS_DENIED ? IcmpFailure::NotPermitted : IcmpFailure::Local;
        return false;
    }
    handle_ = handleOfIcmp(h);
    return true;
}

uint32_t IcmpHandle::sendEcho(uint32_t address, const uint8_t* data, uint16_t size,
                              uint32_t timeoutMs, EchoReply& reply, uint32_t& error) {
    reply = EchoReply{};
    failure_ = IcmpFailure::None;
    systemError_ = 0;
    if (handle_ == NO_HANDLE) {
        error = ERROR_INVALID_HANDLE;
        failure_ = IcmpFailure::Local;
        systemError_ = ERROR_INVALID_HANDLE;
        return 0;
    }
    // Room for one reply record, the echoed data and an ICMP error message.
    std::vector<ULONGLONG> buffer((sizeof(ICMP_ECHO_REPLY) + size + 8) / sizeof(ULONGLONG) + 1);
    std::vector<uint8_t> request;
    if (data != nullptr) request.assign(data, data + size);
    const DWORD replies =
        ::IcmpSendEcho(icmpOf(handle_), address, request.empty() ? nullptr : request.data(),
                       static_cast<WORD>(request.size()), nullptr, buffer.data(),
                       static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)), timeoutMs);
    if (replies == 0) {
        const DWORD code = ::GetLastError();
        switch (code) {
            // No reply record: the echo found no way off this host.
            case ERROR_NETWORK_UNREACHABLE:
            case IP_DEST_NET_UNREACHABLE:
                error = IP_DEST_NET_UNREACHABLE;
                failure_ = IcmpFailure::NoRoute;
                systemError_ = static_cast<int>(code);
                break;
            case ERROR_HOST_UNREACHABLE:
            case IP_DEST_HOST_UNREACHABLE:
                error = IP_DEST_HOST_UNREACHABLE_CODE;
                failure_ = IcmpFailure::NoRoute;
                systemError_ = static_cast<int>(code);
                break;
            default:
                error = code;
                // The echo's own outcomes (IP_REQ_TIMED_OUT, IP_GENERAL_FAILURE and the
                // other IP_* codes) are the helper's answer; anything else is an error
                // of this host's system.
                if (code < IP_STATUS_BASE || code > IP_GENERAL_FAILURE) {
                    failure_ = IcmpFailure::Local;
                    systemError_ = static_cast<int>(code);
                }
                break;
        }
        return 0;
    }
    const auto* first = reinterpret_cast<const ICMP_ECHO_REPLY*>(buffer.data());
    if (first->Status != IP_SUCCESS) {
        // A record that is no echo reply: a router's unreachable message for it. The
        // echo left this host; nothing answered at the address.
        error = first->Status;
        return 0;
    }
    reply.address = first->Address;
    reply.status = first->Status;
    reply.roundTripTime = first->RoundTripTime;
    error = 0;
    return 1;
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
