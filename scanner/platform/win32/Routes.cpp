// The forwarding table on Windows: the IP Helper's IPv4 forwarding table. The first
// call asks for the size, the second reads the rows; a table that grows in between is
// asked for again.
#include "WinCommon.h"  // first: the Windows headers, as it reads them
// (then the standard library and the core)
#include <vector>

#include "NetPlatform.h"
#include "SocketAddress.h"

namespace netplat {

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

}  // namespace netplat
