// The ICMP echo on Windows: the ICMP helper (IcmpCreateFile, IcmpSendEcho,
// IcmpCloseHandle), which needs no privilege.
#include "WinCommon.h"  // first: the Windows headers, as it reads them
// (then the standard library and the core)
#include <cstdint>
#include <string>
#include <vector>

#include "NetPlatform.h"
#include "SocketAddress.h"

namespace netplat {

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

// What this process may open for an echo.

IcmpAccess icmpAccess() {
    const HANDLE h = ::IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE) return IcmpAccess::None;
    ::IcmpCloseHandle(h);
    return IcmpAccess::IcmpHelper;
}

std::string pingGroupRange() { return {}; }

}  // namespace netplat
