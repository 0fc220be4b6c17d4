// "Assign addresses…" on the rows selected in the device list: a plan whose rows take
// their addresses from a pool ("auto"), one row per device in the list's order, the pool
// from the first address the user types (proposed in the devices' network) to the last
// one, or without one to the end of that network. The plan dialog previews and applies it
// as it does a plan read from a file, and can save it as one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ScanTarvikModule.h"

struct AssignRequest {
    std::vector<std::string> macs;  // the devices, in the list's order
    // What the first address box proposes: the first three bytes of the address that heard
    // the first device ("192.168.1."), for the user to end.
    std::string proposedFirst;
    // What the question says of the devices: "2 devices on eth0 (192.168.1.0/24)".
    std::string text;
    // The adapter that heard the first device, when the adapter list has it: its own
    // network bounds a pool given without a last address.
    std::optional<TRKCNetBoard> adapter;
    bool empty() const { return macs.empty(); }
};

// The request for the devices (none: an empty request), with the PC's adapters as read.
AssignRequest assignRequest(const std::vector<const TRKCTarvikDevice*>& devices,
                            const NetBoardList& adapters);

// The plan for the addresses as typed (blanks around them allowed): its text, as a file
// would hold it ("mac,ip,pool", then a row "MAC,auto,FIRST-LAST" per device), and its pool;
// or, with no text, why not ("The first address is not an IPv4 address: 192.168.1.x", or
// the pool's own reason, as the plan's reader words it).
struct AssignPlan {
    std::string text;
    std::string pool;
    std::string reason;
    // What the plan dialog calls the plan in place of a file's path: "2 devices on eth0
    // (192.168.1.0/24) from the pool 192.168.1.100-192.168.1.254".
    std::string what;
};
// Without a last address the pool ends at the last address below the broadcast address of
// the first's network (the adapter's own network when the first lies in it, and never
// beyond its class network), and holds at most kMaxPoolAddresses addresses.
AssignPlan assignPlan(const AssignRequest& request, const std::string& first,
                      const std::string& last);
