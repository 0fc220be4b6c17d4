#include "Exchange.h"

#include <algorithm>
#include <chrono>

#include "Globalfunctions.h"
#include "ScannerJournal.h"

using namespace scannerjournal;

namespace {

constexpr Ipv4Address kLimitedBroadcast(0xFFFFFFFFu);  // 255.255.255.255
constexpr Ipv4Address kLoopback(0x7F000001u);          // 127.0.0.1

// A directly attached limited-broadcast route that does not lead to loopback: its
// next hop is the local address to send from.
bool usableBroadcastRow(const netplat::ForwardRow& row) {
    return row.destination == kLimitedBroadcast && row.mask == kLimitedBroadcast &&
           row.type == netplat::ROUTE_TYPE_DIRECT && row.nextHop != kLoopback;
}

// The name of the adapter that holds address; empty when none is found.
std::string adapterNameOf(Ipv4Address address) {
    std::vector<netplat::Adapter> adapters;
    if (netplat::readAdapters(adapters) != 0) return {};
    for (const auto& adapter : adapters) {
        for (const auto& unicast : adapter.unicast) {
            if (unicast.address == address) return adapter.friendlyName;
        }
    }
    return {};
}

// Opens, binds and allows broadcast on socket, then sends the first datagram; reports
// a failing step.
bool openAndSend(netplat::UdpSocket& socket, Ipv4Address localAddress, const uint8_t* data,
                 int32_t length) {
    if (socket.open() != 0) {
        JOURNAL_ERROR(kUnit, kFnSendBroadcastAdd, "WSASocket returns invalid socket failed");
        return false;
    }
    if (socket.bindTo(localAddress) != 0) {
        JOURNAL_ERROR(kUnit, kFnSendBroadcastAdd, "bind returns invalid socket failed");
        return false;
    }
    if (socket.allowBroadcast() != 0) {
        JOURNAL_ERROR(kUnit, kFnSendBroadcastAdd, "setsockopt failed");
        return false;
    }
    JOURNAL_INFO(kUnit, kFnSendBroadcastAdd, "Sending a datagram...");
    if (const int error = socket.sendBroadcast(data, length, TARVIK_UDP_PORT); error != 0) {
        JOURNAL_ERROR(kUnit, kFnSendBroadcastAdd,
                      "WSASendTo failed, Error Code = " + std::to_string(error));
        return false;
    }
    return true;
}

}  // namespace

std::string FailedRoute::text() const {
    if (adapterName.empty()) return localAddressText;
    return adapterName + " (" + localAddressText + ")";
}

struct Exchange::RouteExchange {
    std::unique_ptr<netplat::UdpSocket> socket;
    std::string localAddressText;
    bool receiving = true;
};

// Hands on every reply but those whose sender no device can have, which it counts; one
// journal note per exchange names the first of them.
struct Exchange::SenderFilter {
    struct Route {
        Ipv4Address local;
        std::vector<Ipv4Address> refused;
    };
    std::vector<Route> routes;
    uint64_t dropped = 0;
    Ipv4Address firstSender;
    Ipv4Address firstLocal;

    void add(Ipv4Address local, const std::vector<netplat::ForwardRow>& rows) {
        routes.push_back({local, refusedSenders(local, rows)});
    }
    netplat::DatagramSink wrap(const netplat::DatagramSink& onReply) {
        return [this, &onReply](const netplat::Datagram& datagram) {
            if (refuses(datagram)) return;
            if (onReply) onReply(datagram);
        };
    }
    bool refuses(const netplat::Datagram& datagram) {
        for (const Route& route : routes) {
            if (route.local != datagram.localAddress) continue;
            if (std::find(route.refused.begin(), route.refused.end(), datagram.senderAddress) ==
                route.refused.end())
                return false;
            if (dropped++ == 0) {
                firstSender = datagram.senderAddress;
                firstLocal = datagram.localAddress;
            }
            return true;
        }
        return false;
    }
    void report() const {
        if (dropped == 0) return;
        JOURNAL_INFO(kUnit, kFnSendBroadcastAdd,
                     "Replies from a network or broadcast address or 0.0.0.0 dropped: " +
                         std::to_string(dropped) + " (the first from " + firstSender.text() +
                         ", heard on " + firstLocal.text() + ")");
    }
};

std::vector<Ipv4Address> Exchange::refusedSenders(Ipv4Address localAddress,
                                                  const std::vector<netplat::ForwardRow>& rows) {
    std::vector<Ipv4Address> refused = {Ipv4Address(), kLimitedBroadcast};
    auto addNetwork = [&](Ipv4Address mask) {
        if (mask.leadingOnes() >= 31 || mask == Ipv4Address()) return;
        const Ipv4Address network = localAddress & mask;
        for (const Ipv4Address end : {network, network | ~mask}) {
            if (std::find(refused.begin(), refused.end(), end) == refused.end())
                refused.push_back(end);
        }
    };
    bool own = false;
    for (const auto& row : rows) {
        // The direct route of the local address's own network.
        if (row.type != netplat::ROUTE_TYPE_DIRECT || row.nextHop != localAddress ||
            row.mask == kLimitedBroadcast || (localAddress & row.mask) != row.destination)
            continue;
        addNetwork(row.mask);
        own = row.mask != Ipv4Address() || own;
    }
    if (!own) {
        const uint8_t first = localAddress.octet(0);
        addNetwork(Ipv4Address(first <= 127   ? 0xFF000000u
                               : first <= 191 ? 0xFFFF0000u
                                              : 0xFFFFFF00u));
    }
    return refused;
}

void Exchange::begin() { reports_.begin(); }

void Exchange::end(BroadcastResult& result) {
    for (RepeatedReport& repeated : reports_.end()) {
        // Each summary goes where an entry of its first report's level goes; one that
        // repeats the previous exchange's goes nowhere (while repeats are held).
        if (!repeated.repeated) {
            if (repeated.kind == PeerReport::UnknownVariable) {
                JOURNAL_ERROR(kUnit, kFnIPData, repeated.text());
            } else {
                JOURNAL_INFO(kUnit, kFnDatagram, repeated.text());
            }
        }
        result.repeatedReports.push_back(std::move(repeated));
    }
}

std::string Exchange::droppedRepliesText(uint32_t count) {
    return std::to_string(count) +
           " replies were dropped by the system because the receive buffer was full, so the "
           "list may be incomplete. Raise net.core.rmem_max (for instance: sudo sysctl -w "
           "net.core.rmem_max=8388608) and scan again.";
}

ReceiveRoomCheck Exchange::checkReceiveRoom() {
    ReceiveRoomCheck check;
    if (netplat::receiveRoom(check.capBytes, check.replies) != 0) return check;
    check.known = true;
    check.enough = check.replies >= kLargeSiteDevices;
    if (!check.enough) {
        check.advice = "net.core.rmem_max is " + std::to_string(check.capBytes) +
                       " bytes: a scan by an ordinary user holds about " +
                       std::to_string(check.replies) +
                       " replies at once on one network, too few for a site of " +
                       std::to_string(kLargeSiteDevices) +
                       " devices. Raise it: sudo sysctl -w net.core.rmem_max=8388608 (and put "
                       "net.core.rmem_max=8388608 in a file in /etc/sysctl.d to keep it).";
    }
    return check;
}

bool Exchange::usableBroadcastRoutes(std::vector<Ipv4Address>& localAddresses) {
    localAddresses.clear();
    std::vector<netplat::ForwardRow> rows;
    if (netplat::readForwardTable(rows) != 0) return false;
    for (const auto& row : rows) {
        if (usableBroadcastRow(row)) localAddresses.push_back(row.nextHop);
    }
    return true;
}

BroadcastResult Exchange::broadcastFrom(Ipv4Address localAddress, const uint8_t* data,
                                        int32_t length, int32_t replyWaitMs,
                                        const netplat::DatagramSink& onReply) {
    BroadcastResult result;
    begin();
    std::vector<RouteExchange> routes(1);
    routes[0].socket = std::make_unique<netplat::UdpSocket>();
    routes[0].localAddressText = localAddress.text();
    if (!openAndSend(*routes[0].socket, localAddress, data, length)) {
        end(result);
        return result;
    }
    SenderFilter filter;
    std::vector<netplat::ForwardRow> rows;
    if (netplat::readForwardTable(rows) != 0) rows.clear();
    filter.add(localAddress, rows);
    result.droppedReplies = receiveReplies(routes, replyWaitMs, filter.wrap(onReply));
    filter.report();
    end(result);
    result.sent = true;
    return result;
}

BroadcastResult Exchange::broadcast(const std::vector<ByteArray>& datagrams, int32_t replyWaitMs,
                                    const netplat::DatagramSink& onReply,
                                    const ExchangeWait& wait) {
    BroadcastResult result;
    if (datagrams.empty()) {
        result.sent = true;
        return result;
    }
    begin();
    std::vector<netplat::ForwardRow> rows;
    if (netplat::readForwardTable(rows) != 0) {
        JOURNAL_ERROR(kUnit, kFnSendBroadcast, "GetIpForwardTable failed.");
        end(result);
        return result;
    }
    for (const auto& row : rows) {
        JOURNAL_INFO(kUnit, kFnSendBroadcast, "ForwardDest = " + row.destination.text());
    }
    // Every usable route sends first, in route order; a route that cannot send is
    // reported and named, and the others still send and are heard to the end of the wait.
    std::vector<RouteExchange> routes;
    SenderFilter filter;
    for (const auto& row : rows) {
        if (!usableBroadcastRow(row)) continue;
        RouteExchange route{std::make_unique<netplat::UdpSocket>(), row.nextHop.text()};
        const auto& first = datagrams.front();
        bool sent = openAndSend(*route.socket, row.nextHop, first.data(),
                                static_cast<int32_t>(first.size()));
        const bool sentSome = sent;
        for (size_t i = 1; sent && i < datagrams.size(); ++i) {
            const auto& datagram = datagrams[i];
            const int error = route.socket->sendBroadcast(
                datagram.data(), static_cast<int32_t>(datagram.size()), TARVIK_UDP_PORT);
            if (error != 0) {
                JOURNAL_ERROR(kUnit, kFnSendBroadcastAdd,
                              "WSASendTo failed, Error Code = " + std::to_string(error));
                sent = false;
            }
        }
        if (!sent) {
            JOURNAL_ERROR(kUnit, kFnSendBroadcast, "sendBroadcast_Add failed.");
            FailedRoute failed{route.localAddressText, adapterNameOf(row.nextHop)};
            JOURNAL_ERROR(kUnit, kFnSendBroadcast,
                          std::string(sentSome ? "Not everything was sent through the adapter "
                                               : "Nothing was sent through the adapter ") +
                              failed.text());
            result.failedRoutes.push_back(std::move(failed));
            continue;
        }
        result.sentFrom.push_back(route.localAddressText);
        filter.add(row.nextHop, rows);
        routes.push_back(std::move(route));
    }
    if (!routes.empty()) {
        result.droppedReplies =
            receiveReplies(routes, replyWaitMs, filter.wrap(onReply), wait, &datagrams);
    }
    filter.report();
    end(result);
    result.sent = result.failedRoutes.empty();
    return result;
}

void Exchange::sendAgain(const std::vector<RouteExchange*>& routes,
                         const std::vector<ByteArray>& datagrams) {
    JOURNAL_INFO(kUnit, kFnSendBroadcastAdd, "Sending the datagrams again...");
    for (RouteExchange* route : routes) {
        for (const auto& datagram : datagrams) {
            const int error = route->socket->sendBroadcast(
                datagram.data(), static_cast<int32_t>(datagram.size()), TARVIK_UDP_PORT);
            if (error != 0) {
                JOURNAL_ERROR(kUnit, kFnSendBroadcastAdd,
                              "WSASendTo failed, Error Code = " + std::to_string(error));
                break;
            }
        }
    }
}

uint32_t Exchange::receiveReplies(std::vector<RouteExchange>& routes, int32_t replyWaitMs,
                                  const netplat::DatagramSink& onReply, const ExchangeWait& wait,
                                  const std::vector<ByteArray>* datagrams) {
    // Datagrams taken from one socket before the others get their turn.
    constexpr size_t kTurn = 64;

    const int32_t waitMs = std::max(replyWaitMs, 0);
    const netplat::Clock::time_point start = netplat::now();
    const auto waitTime = std::chrono::milliseconds(waitMs);
    netplat::Clock::time_point deadline = start + waitTime;
    // A wait that may end early looks at its check at least this often.
    const auto checkEvery = std::chrono::milliseconds(kSatisfiedCheckMs);
    bool settling = false;
    // The moments to ask again, the k-th of asks at k / (asks + 1) of the wait.
    const int asks = wait.missing && datagrams != nullptr && !datagrams->empty() && replyWaitMs > 0
                         ? std::max(wait.askAgain, 0)
                         : 0;
    int asked = 0;
    const auto askMoment = [&](int k) { return start + waitTime * k / (asks + 1); };
    // Takes what one route has queued; returns the receive's code. A failure ends that
    // route's receiving only (or, where the platform spreads a route's replies over
    // several system sockets, the receiving of the one it came from).
    const auto take = [&](RouteExchange& route, size_t limit) {
        const int code = route.socket->receiveQueued(onReply, limit);
        if (code == 0 || code == netplat::ERROR_IO_PENDING_CODE) return code;
        JOURNAL_ERROR(kUnit, kFnSendBroadcastAdd,
                      "WSARecv failed. Eror code = " + std::to_string(code));
        route.receiving = route.socket->canReceive();
        return code;
    };

    std::vector<netplat::UdpSocket*> sockets;
    std::vector<RouteExchange*> listening;
    std::vector<size_t> ready;
    for (;;) {
        sockets.clear();
        listening.clear();
        for (auto& route : routes) {
            if (!route.receiving) continue;
            sockets.push_back(route.socket.get());
            listening.push_back(&route);
        }
        if (listening.empty() || netplat::now() >= deadline) break;
        if (asked < asks && netplat::now() >= askMoment(asked + 1)) {
            ++asked;
            // What has come so far counts before the question whether to ask again.
            for (RouteExchange* route : listening) take(*route, kTurn);
            if (wait.missing()) sendAgain(listening, *datagrams);
            continue;
        }
        netplat::Clock::time_point until =
            asked < asks ? std::min(deadline, askMoment(asked + 1)) : deadline;
        if (wait.satisfied && !settling) until = std::min(until, netplat::now() + checkEvery);
        if (const int failure = netplat::waitReadable(sockets, until, ready); failure != 0) {
            // The wait itself failed: every route's receiving ends with it.
            for (RouteExchange* route : listening) {
                JOURNAL_ERROR(kUnit, kFnSendBroadcastAdd,
                              "WSARecv failed. Eror code = " + std::to_string(failure));
                route->receiving = false;
            }
            break;
        }
        for (size_t index : ready) take(*listening[index], kTurn);
        // Satisfied: what else answers the same request comes within as long again as the
        // answers awaited took, and the exchange ends then.
        if (wait.satisfied && !settling && wait.satisfied()) {
            settling = true;
            const netplat::Clock::time_point now = netplat::now();
            deadline =
                std::min(deadline, now + std::max<netplat::Clock::duration>(
                                             now - start, std::chrono::milliseconds(kSettleMs)));
        }
    }
    // What arrived in time is taken after the wait for a share of the wait only: an
    // endless stream, or frames that cost much to read, cannot stretch the exchange.
    const netplat::Clock::time_point drainEnd =
        netplat::now() + std::chrono::milliseconds(std::max(waitMs / kDrainShare, kLeastDrainMs));
    // What arrived in time and is still queued, turn by turn, until the drain's end.
    bool cut = false;
    for (bool more = true; more;) {
        more = false;
        for (auto& route : routes) {
            if (!route.receiving) continue;
            if (netplat::now() >= drainEnd) {
                cut = true;
                break;
            }
            // 0: stopped at the turn's limit; a failure: the route may have more elsewhere.
            const int code = take(route, kTurn);
            if (code != netplat::ERROR_IO_PENDING_CODE && route.receiving) more = true;
        }
        if (cut) break;
    }
    if (cut) {
        JOURNAL_INFO(kUnit, kFnSendBroadcastAdd,
                     "The replies still queued at the end of the wait were not all read");
    }
    // Replies that the system had no room for: they are not in the list.
    uint32_t droppedReplies = 0;
    for (auto& route : routes) {
        const uint32_t dropped = route.socket->droppedDatagrams();
        if (dropped == 0) continue;
        JOURNAL_INFO(kUnit, kFnSendBroadcastAdd,
                     "Replies dropped, receive buffer full: " + std::to_string(dropped));
        droppedReplies += dropped;
    }
    for (auto& route : routes) route.socket->close();
    return droppedReplies;
}
