// The broadcast exchange: one datagram (or several) sent from every local address from
// which a limited broadcast can leave the PC, then one wait in which every reply of
// every route is handed on as it arrives. Each route's socket is opened and closed by
// the exchange; no socket outlives it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ExchangeReports.h"
#include "Frame.h"
#include "Ipv4Address.h"
#include "NetPlatform.h"

// A usable broadcast route whose exchange could not start (its socket could not be
// opened, bound or allowed to broadcast, or the send failed): nothing left through it.
struct FailedRoute {
    std::string localAddressText;  // dotted quad
    std::string adapterName;       // the adapter that holds the address; empty if none is known
    // "lab1 (198.18.64.1)", or the address alone when no adapter holds it.
    std::string text() const;
};

// How an exchange waits beyond its reply wait.
struct ExchangeWait {
    // Checked after each pass of replies (and at least every kSatisfiedCheckMs meanwhile):
    // true ends the wait before its deadline. What the replies of the same request still
    // bring is heard for a short while after (Exchange::kSettleMs), then the exchange ends.
    std::function<bool()> satisfied;
    // At askAgain moments spread evenly within the wait, while missing() is true,
    // every route sends the datagrams again.
    std::function<bool()> missing;
    int askAgain = 0;
};

// What one broadcast did.
struct BroadcastResult {
    // Sent on every usable route, also when none was usable; false when the forwarding
    // table could not be read or a route could not send.
    bool sent = false;
    // The local addresses (dotted quad) that sent the datagrams, in route order; empty
    // when no route was usable.
    std::vector<std::string> sentFrom;
    // The usable routes that could not send, in route order.
    std::vector<FailedRoute> failedRoutes;
    // Replies that the system dropped on the exchange's sockets because their receive
    // buffers were full: devices that answered and were not heard. Also in the journal.
    uint32_t droppedReplies = 0;
    // The reports that the exchange counted instead of making them (ExchangeReports.h):
    // one summary each, also in the journal.
    std::vector<RepeatedReport> repeatedReports;
};

// For a check of the machine: the system's cap on an ordinary user's receive buffers
// (net.core.rmem_max) and how many replies a scan then holds at once on one network.
struct ReceiveRoomCheck {
    bool known = false;  // the cap could be read
    uint64_t capBytes = 0;
    uint64_t replies = 0;
    bool enough = false;  // room for the replies of a large site
    std::string advice;   // when not enough: the room, and how to make more
};

class Exchange {
  public:
    // Every usable route sends each of the datagrams in turn, in route order; then one
    // wait of replyWaitMs in which every reply of every route goes to onReply as it
    // arrives. A route that cannot send is reported and listed, and the others go on.
    // wait may have the routes ask again within the wait (ExchangeWait).
    // With wait.satisfied, the wait ends once it says so: after as long again as the
    // exchange had waited until then (at least kSettleMs), and never after replyWaitMs.
    BroadcastResult broadcast(const std::vector<ByteArray>& datagrams, int32_t replyWaitMs,
                              const netplat::DatagramSink& onReply, const ExchangeWait& wait = {});
    // One exchange from one local address; sent is false when it could not send.
    BroadcastResult broadcastFrom(Ipv4Address localAddress, const uint8_t* data, int32_t length,
                                  int32_t replyWaitMs, const netplat::DatagramSink& onReply);

    // The local addresses of the usable broadcast routes, in route order, as broadcast
    // visits them. Reads the forwarding table and reports nothing; false when the table
    // cannot be read.
    static bool usableBroadcastRoutes(std::vector<Ipv4Address>& localAddresses);

    // What to tell the user when count replies were dropped: the loss and its cure.
    static std::string droppedRepliesText(uint32_t count);
    // Devices of a large site, all answering one scan on one network.
    static constexpr uint64_t kLargeSiteDevices = 60000;
    // Whether an ordinary user's scan has room for the replies of a large site.
    static ReceiveRoomCheck checkReceiveRoom();

    // A satisfied exchange goes on listening for as long again as it had waited, and at
    // least this long: the other replies to the same request (a second device with one
    // MAC among them) come within that time of the first ones.
    static constexpr int32_t kSettleMs = 50;
    // How often a wait with a satisfied check looks again while nothing arrives.
    static constexpr int32_t kSatisfiedCheckMs = 50;

    // The peers' reports of the exchange under way, in bounds; outside an exchange
    // every report is made.
    ExchangeReports& reports() { return reports_; }

    // The senders no device can have, as heard on the route of localAddress: 0.0.0.0,
    // the limited broadcast, and the network and broadcast addresses of the local
    // address's own network, from the forwarding table's direct route that leaves from
    // it (rows); when there is none, of its class network. A network of one or two
    // addresses (31 or 32 leading ones) has none of its own.
    static std::vector<Ipv4Address> refusedSenders(Ipv4Address localAddress,
                                                   const std::vector<netplat::ForwardRow>& rows);
    // After its wait, an exchange goes on taking what arrived in time for at most this
    // share of its wait (and at least kLeastDrainMs): whatever the frames cost, it ends
    // then.
    static constexpr int32_t kDrainShare = 10;  // a tenth
    static constexpr int32_t kLeastDrainMs = 20;

  private:
    // One route's exchange under way: its socket, and its local address as text.
    struct RouteExchange;
    // Replies dropped for their sender within one exchange.
    struct SenderFilter;

    // Where an exchange starts, before anything is sent, and where it ends: the summaries
    // of the reports that were only counted go to the journal and into result.
    void begin();
    void end(BroadcastResult& result);
    // The one wait of an exchange: until replyWaitMs after now (or sooner, as
    // wait.satisfied says), hands every datagram that arrives on any of the routes'
    // sockets on as it comes; at wait's moments the routes send datagrams again while
    // wait.missing() says so. Returns the replies that the system dropped for want of
    // room.
    uint32_t receiveReplies(std::vector<RouteExchange>& routes, int32_t replyWaitMs,
                            const netplat::DatagramSink& onReply, const ExchangeWait& wait = {},
                            const std::vector<ByteArray>* datagrams = nullptr);

    // The routes that still receive send the datagrams again (a failing send is
    // reported; the route keeps receiving).
    static void sendAgain(const std::vector<RouteExchange*>& routes,
                          const std::vector<ByteArray>& datagrams);

    ExchangeReports reports_;
};
