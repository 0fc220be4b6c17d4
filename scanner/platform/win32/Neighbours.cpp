// The neighbour table on Windows: the IP Helper's best interface for the target,
// and the IPv4 neighbour table's row for it there, with the time since it was last
// reachable. Reading the table sends nothing: the probe's echo has already made the
// system resolve the address. Asking again (askArp: ResolveIpNetEntry2) makes the
// system resolve it anew and waits for the result.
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

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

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

NeighbourEntry entryOf(NL_NEIGHBOR_STATE state) {
    switch (state) {
        case NlnsIncomplete:
            return NeighbourEntry::Incomplete;
        case NlnsReachable:
            return NeighbourEntry::Reachable;
        case NlnsStale:
            return NeighbourEntry::Stale;
        case NlnsDelay:
            return NeighbourEntry::Delay;
        case NlnsProbe:
            return NeighbourEntry::Probe;
        case NlnsUnreachable:
            return NeighbourEntry::Failed;
        case NlnsPermanent:
            return NeighbourEntry::Permanent;
        default:
            return NeighbourEntry::None;
    }
}

struct InterfaceTableDeleter {
    void operator()(MIB_IPINTERFACE_TABLE* table) const { ::FreeMibTable(table); }
};

// Windows asks three times, RetransmitTime apart, before an address is unreachable.
// (The interface table: GetIpInterfaceEntry is not there on every system that runs this
// program.)
uint32_t resolveTimeOf(DWORD interfaceIndex) {
    MIB_IPINTERFACE_TABLE* raw = nullptr;
    if (::GetIpInterfaceTable(AF_INET, &raw) != NO_ERROR || raw == nullptr) return 0;
    const std::unique_ptr<MIB_IPINTERFACE_TABLE, InterfaceTableDeleter> table(raw);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPINTERFACE_ROW& row = table->Table[i];
        if (row.InterfaceIndex != interfaceIndex || row.RetransmitTime == 0) continue;
        return static_cast<uint32_t>(std::min<ULONG>(row.RetransmitTime, 200000)) * 3;
    }
    return 0;
}

// ResolveIpNetEntry2, where the system has it (looked up when first asked for).
using ResolveEntry = DWORD(WINAPI*)(PMIB_IPNET_ROW2, const SOCKADDR_INET*);
ResolveEntry resolveEntry() {
    static const ResolveEntry found = [] {
        HMODULE helper = ::GetModuleHandleW(L"iphlpapi.dll");
        if (helper == nullptr) return ResolveEntry{nullptr};
        return reinterpret_cast<ResolveEntry>(
            reinterpret_cast<void*>(::GetProcAddress(helper, "ResolveIpNetEntry2")));
    }();
    return found;
}

bool anyByte(const MIB_IPNET_ROW2& row) {
    for (ULONG b = 0; b < row.PhysicalAddressLength; ++b) {
        if (row.PhysicalAddress[b] != 0) return true;
    }
    return false;
}

}  // namespace

namespace {

// The entry for target; unanswered: a row in a resolved state without a MAC address,
// which has resolved nothing (Wine reports the kernel's unanswered entries so, still
// asking or given up alike).
int readRow(Ipv4Address target, Neighbour& neighbour, bool& unanswered) {
    neighbour = Neighbour{};
    unanswered = false;
    DWORD interfaceIndex = 0;
    // No route to the target: nothing on a link of ours was asked for it.
    if (::GetBestInterface(target.networkOrder(), &interfaceIndex) != NO_ERROR) return 0;
    neighbour.resolveTimeMs = resolveTimeOf(interfaceIndex);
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
        neighbour.entry = entryOf(row.State);
        unanswered = neighbour.state == NeighbourState::Resolved && !anyByte(row);
        if (unanswered) {
            neighbour.state = NeighbourState::Resolving;
            neighbour.entry = NeighbourEntry::Incomplete;
        }
        if (row.State >= NlnsProbe && row.State <= NlnsReachable)
            neighbour.confirmedMsAgo = row.ReachabilityTime.LastReachable;
        if (neighbour.state == NeighbourState::Resolved)
            neighbour.linkAddress.assign(row.PhysicalAddress,
                                         row.PhysicalAddress + row.PhysicalAddressLength);
    }
    return 0;
}

}  // namespace

int readNeighbour(Ipv4Address target, Neighbour& neighbour) {
    bool unanswered = false;
    return readRow(target, neighbour, unanswered);
}

int awaitNeighbour(Ipv4Address target, Clock::time_point deadline, Neighbour& neighbour) {
    constexpr auto kLook = std::chrono::milliseconds(20);
    for (;;) {
        bool unanswered = false;
        if (const int error = readRow(target, neighbour, unanswered); error != 0) return error;
        const auto now = Clock::now();
        if (neighbour.state != NeighbourState::Resolving) return 0;
        if (now >= deadline) {
            // A row that cannot say whether the system still asks, unanswered for the
            // system's whole resolution time: the resolution ended without an answer.
            if (unanswered) {
                neighbour.state = NeighbourState::Failed;
                neighbour.entry = NeighbourEntry::Failed;
            }
            return 0;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(kLook, deadline - now));
    }
}

ArpAsking arpAsking() { return resolveEntry() != nullptr ? ArpAsking::Resolve : ArpAsking::None; }

int askArp(Ipv4Address target, uint32_t /*requests*/, uint32_t /*withinMs*/,
           const std::function<bool()>& /*stop*/, ArpAnswer& answer) {
    answer = ArpAnswer{};
    DWORD interfaceIndex = 0;
    if (::GetBestInterface(target.networkOrder(), &interfaceIndex) != NO_ERROR)
        return ERROR_NETWORK_UNREACHABLE;
    MIB_IPNET_ROW2 row{};
    row.Address.si_family = AF_INET;
    row.Address.Ipv4.sin_family = AF_INET;
    row.Address.Ipv4.sin_addr.s_addr = target.networkOrder();
    row.InterfaceIndex = interfaceIndex;
    const ResolveEntry resolve = resolveEntry();
    if (resolve == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    // The system drops what it knew of the address and resolves it anew.
    const DWORD result = resolve(&row, nullptr);
    if (result == ERROR_BAD_NET_NAME) return 0;  // nothing answered
    if (result != NO_ERROR) return static_cast<int>(result);
    if (stateOf(row.State, row.PhysicalAddressLength) == NeighbourState::Resolved && anyByte(row)) {
        answer.answered = true;
        answer.linkAddress.assign(row.PhysicalAddress,
                                  row.PhysicalAddress + row.PhysicalAddressLength);
    }
    return 0;
}

}  // namespace netplat
