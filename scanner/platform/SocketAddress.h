// What the Linux and the Windows platform share: the IPv4 socket address record
// (sockaddr_in) made from and read into an Ipv4Address. Included by the platform
// sources only, after their own networking headers.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>

#include "Ipv4Address.h"

namespace netplat {

// The socket address of an IPv4 address and a port (host order).
inline sockaddr_in socketAddress(Ipv4Address address, uint16_t port) {
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_addr.s_addr = address.networkOrder();
    record.sin_port = htons(port);
    return record;
}

// The IPv4 address of a socket address record.
inline Ipv4Address addressOf(const sockaddr_in& record) {
    return Ipv4Address::fromNetworkOrder(record.sin_addr.s_addr);
}
inline Ipv4Address addressOf(const sockaddr* record) {
    return addressOf(*reinterpret_cast<const sockaddr_in*>(record));
}

// The limited broadcast address, 255.255.255.255.
constexpr Ipv4Address LIMITED_BROADCAST{0xFFFFFFFFu};

}  // namespace netplat
