// The adapters on Windows: GetAdaptersAddresses for IPv4, at most five calls while
// the buffer is too small.
#include "WinCommon.h"  // first: the Windows headers, as it reads them
// (then the standard library and the core)
#include <algorithm>
#include <utility>
#include <vector>

#include "NetPlatform.h"
#include "SocketAddress.h"
#include "WinText_win32.h"

namespace netplat {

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
        // The interface's own row says whether it is meant to be used and whether its
        // medium is connected.
        MIB_IF_ROW2 row{};
        row.InterfaceLuid = entry->Luid;
        if (::GetIfEntry2(&row) == NO_ERROR) {
            adapter.administrativelyUp = row.AdminStatus == NET_IF_ADMIN_STATUS_UP;
            adapter.carrier = row.MediaConnectState == MediaConnectStateConnected;
        } else {
            adapter.administrativelyUp = adapter.up;
            adapter.carrier = adapter.up;
        }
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

}  // namespace netplat
