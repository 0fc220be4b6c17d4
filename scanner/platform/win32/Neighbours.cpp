// The neighbour table on Windows: the IP Helper's best interface for the target,
// and the IPv4 neighbour table's row for it there. Reading the table sends nothing:
// the probe's echo has already made the system resolve the address, and asking again
// (ResolveIpNetEntry2, SendARP) would only send another request and wait for it.
//
// As in WinCommon.h, naptypes.h's Ipv4Address is renamed while the IP
// Helper headers are read.
#define Ipv4Address WindowsNapIpv4Address
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h first, then the IP Helper headers.
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>
#undef Ipv4Address

#include <memory>

#include "NetPlatform.h"

namespace netplat {

namespace {

struct TableDeleter {
    void operator()(MIB_IPNET_TABLE2* table) const { ::FreeMibTable(table); }
};

NeighbourState stateOf(NL_NEIGHBOR_STATE state, ULONG linkAddressLength) {
    switch (state) {
        case NlnsReachable:
        case NlnsStale:
        case NlnsDelay:
        case NlnsProbe:
        case NlnsPermanent:
            return linkAddressLength > 0 ? NeighbourState::Resolved : NeighbourState::None;
        case NlnsIncomplete:
            return NeighbourState::Resolving;
        case NlnsUnreachable:
            return NeighbourState::Failed;
        default:
            return NeighbourState::None;
    }
}

}  // namespace

int readNeighbour(Ipv4Address target, Neighbour& neighbour) {
    neighbour = Neighbour{};
    DWORD interfaceIndex = 0;
    // No route to the target: nothing on a link of ours was asked for it.
    if (::GetBestInterface(target.networkOrder(), &interfaceIndex) != NO_ERROR) return 0;
    MIB_IPNET_TABLE2* raw = nullptr;
    const DWORD result = ::GetIpNetTable2(AF_INET, &raw);
    if (result == ERROR_NOT_FOUND) return 0;  // an empty table
    if (result != NO_ERROR) return static_cast<int>(result);
    const std::unique_ptr<MIB_IPNET_TABLE2, TableDeleter> table(raw);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPNET_ROW2& row = table->Table[i];
        if (row.Address.si_family != AF_INET || row.InterfaceIndex != interfaceIndex ||
            row.Address.Ipv4.sin_addr.s_addr != target.networkOrder())
            continue;
        neighbour.state = stateOf(row.State, row.PhysicalAddressLength);
        // A row without a MAC address (all zeros) has resolved nothing, whatever its
        // state says (Wine reports the kernel's unanswered entries so).
        bool anyByte = false;
        for (ULONG b = 0; b < row.PhysicalAddressLength; ++b)
            anyByte |= row.PhysicalAddress[b] != 0;
        if (neighbour.state == NeighbourState::Resolved && !anyByte)
            neighbour.state = NeighbourState::Resolving;
        if (neighbour.state == NeighbourState::Resolved)
            neighbour.linkAddress.assign(row.PhysicalAddress,
                                         row.PhysicalAddress + row.PhysicalAddressLength);
    }
    return 0;
}

}  // namespace netplat
