// The part of the network platform that Linux and Windows share word for word:
// both have getnameinfo. Built into the real platforms, not into the fake.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include "NetPlatform.h"
#include "SocketAddress.h"

namespace netplat {

int numericHost(const UnicastAddress& address, std::string& text) {
    const sockaddr_in record = socketAddress(address.address, 0);
    char host[NI_MAXHOST];
    const int result = ::getnameinfo(reinterpret_cast<const sockaddr*>(&record), sizeof record,
                                     host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    if (result != 0) return result;
    text = host;
    return 0;
}

}  // namespace netplat
