// What the Windows platform's sources share: the Windows networking headers, read
// so that the core's Ipv4Address keeps its name, the conversions between the
// header's int handles and the system's socket and ICMP handles, the milliseconds
// left to a deadline and the buffer of the IP Helper tables. Included by the
// platform sources only, first.
//
// Sockets and ICMP handles are kernel handles; only their low 32 bits are
// significant, so the header's int keeps them (sign-extended back when used).
//
// The IP Helper headers bring in naptypes.h (through mprapi.h and ras.h), whose
// Ipv4Address is a struct of their own: it is renamed while they are read, so that
// the name stays the core's.
#pragma once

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

#include <chrono>
#include <cstdint>
#include <vector>

#include "NetPlatform.h"

namespace netplat {

inline constexpr int NO_HANDLE = -1;

inline SOCKET socketOf(int handle) {
    return static_cast<SOCKET>(static_cast<std::intptr_t>(handle));
}
inline int handleOfSocket(SOCKET s) { return static_cast<int>(static_cast<std::intptr_t>(s)); }
inline HANDLE icmpOf(int handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}
inline int handleOfIcmp(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }

// Milliseconds from now until the deadline, 0 once it has passed.
inline DWORD remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// A buffer for the IP Helper tables, aligned for the records in it.
using TableBuffer = std::vector<ULONGLONG>;
inline void resizeBytes(TableBuffer& buffer, ULONG bytes) {
    buffer.assign((bytes + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG) + 1, 0);
}

}  // namespace netplat
