// What this PC offers the scanner, for doctor: the routes a scan broadcasts
// through, with the adapters that hold them, and whether this user may send the
// probe's ICMP echo. Nothing here sends anything on the network.
#pragma once

#include <string>
#include <vector>

#include "NetPlatform.h"

namespace doctor {

struct BroadcastRoute {
    std::string localAddress;  // dotted quad
    std::string adapter;       // the adapter that holds the address; empty when none does
};

// The local addresses a scan sends from (the scanner's own route choice), in
// its order, each with its adapter. False when the forwarding table or the
// adapter list cannot be read.
bool listBroadcastRoutes(std::vector<BroadcastRoute>& routes);

// Whether this user may send ICMP echo, and how (a ping socket, or a raw socket
// with CAP_NET_RAW; on Windows the ICMP helper, which must also echo once to this
// PC's own loopback address); when not, why not, naming what would allow it.
struct IcmpPermission {
    bool allowed = false;
    bool opens = false;  // what the probe uses could be opened (its echo may still fail)
    std::string how;     // when allowed
    std::string reason;  // when not
    // The system's error number when the neighbour table, which tells the probe of an
    // address that drops echo but answers ARP, cannot be read; 0 when it can.
    int neighbourTableError = 0;
};
IcmpPermission checkIcmpPermission();

}  // namespace doctor
