/*
 * Joins the scanner's own choice of local addresses with the adapter list, and turns the
 * platform's answer on ICMP access into a verdict with its explanation. The two checks share no
 * state and may run in either order. Only the ICMP helper is tried with a real echo; for a ping or
 * raw socket the platform's answer alone decides.
 */
#include "HostCheck.h"

#include <cstdint>
#include <string>

#include "IcmpRefusal.h"
#include "Ipv4Address.h"
#include "ScanTarvikModule.h"

namespace doctor {

namespace {

const Ipv4Address kLoopback(0x7F000001u);

// One echo to this PC's own loopback address: 0 when it came back, else the echo's code.
uint32_t loopbackEcho() {
    constexpr uint32_t kTimeoutMs = 1000;
    const uint8_t data[32] = {};
    netplat::IcmpHandle handle;
    // A failed open gives its system error in place of an echo code, so the caller has a single
    // number to hold against IP_SUCCESS_CODE.
    if (handle.open() != 0) return static_cast<uint32_t>(handle.systemError());
    netplat::EchoReply reply;
    return handle.sendEcho(kLoopback, data, sizeof data, kTimeoutMs, reply);
}

}  // namespace

bool listBroadcastRoutes(std::vector<BroadcastRoute>& routes) {
    // Emptied before either read, so a false return leaves no routes of an earlier call behind.
    routes.clear();
    std::vector<Ipv4Address> localAddresses;
    if (!Exchange::usableBroadcastRoutes(localAddresses)) return false;
    std::vector<netplat::Adapter> adapters;
    if (netplat::readAdapters(adapters) != 0) return false;
    for (const Ipv4Address local : localAddresses) {
        BroadcastRoute route{local.text(), {}};
        for (const auto& adapter : adapters) {
            for (const auto& unicast : adapter.unicast) {
                // The first adapter with a non-empty name wins when several hold the same address.
                if (unicast.address == local && route.adapter.empty())
                    route.adapter = adapter.friendlyName;
            }
        }
        // Added even when no adapter matched, which keeps one entry for each local address, in the
        // same order.
        routes.push_back(std::move(route));
    }
    return true;
}

IcmpPermission checkIcmpPermission() {
    IcmpPermission permission;
    switch (netplat::icmpAccess()) {
        case netplat::IcmpAccess::PingSocket:
            permission.allowed = true;
            permission.opens = true;
            permission.how =
                "ping socket (net.ipv4.ping_group_range \"" + netplat::pingGroupRange() + "\")";
            break;
        case netplat::IcmpAccess::RawSocket:
            permission.allowed = true;
            permission.opens = true;
            permission.how = "raw socket (cap_net_raw)";
            break;
        case netplat::IcmpAccess::IcmpHelper: {
            // The helper opens; one echo to this PC's own loopback address shows that it
            // also echoes. Nothing leaves the PC.
            permission.opens = true;
            const uint32_t code = loopbackEcho();
            if (code == netplat::IP_SUCCESS_CODE) {
                permission.allowed = true;
                permission.how = "the ICMP helper (IcmpSendEcho), which needs no privilege";
            } else {
                permission.reason = "the ICMP helper (IcmpSendEcho) opens, but its echo to " +
                                    kLoopback.text() + " failed with error " + std::to_string(code);
            }
            break;
        }
        case netplat::IcmpAccess::None:
            permission.reason = icmpRefusalReason(netplat::pingGroupRange());
            break;
    }
    // Reading the entry of the loopback address sends nothing.
    netplat::Neighbour neighbour;
    // Runs whatever the switch found, so a refused echo does not hide a neighbour table error; the
    // entry itself is discarded.
    permission.neighbourTableError = netplat::readNeighbour(
        Ipv4Address::fromText("127.0.0.1").value_or(Ipv4Address()), neighbour);
    return permission;
}

}  // namespace doctor
