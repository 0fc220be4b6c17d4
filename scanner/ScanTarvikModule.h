// Device discovery and addressing: the scanner, the device record and the
// adapter record. Texts are UTF-8 throughout the core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ExchangeReports.h"
#include "Frame.h"
#include "Ipv4Address.h"

namespace netplat {
class UdpSocket;
}

// One discovered device (or, in the secondary list, one module of a device).
class TRKCTarvikDevice {
  public:
    std::string ipAddressText = "0.0.0.0";
    std::array<uint8_t, 4> ipAddress{};
    std::string macAddressText = "00.00.00.00.00.00";
    std::array<uint8_t, 6> macAddress{};
    std::string typeText = "Not defined";
    uint16_t typeMajor = 0;
    uint16_t typeMinor = 0;
    std::string name = "Not defined";  // all 16 characters, zeros included
    std::string hardwareVersionText = "Not defined";
    std::array<uint8_t, 2> hardwareVersion{};
    std::string firmwareVersionText = "Not defined";
    std::array<uint8_t, 2> firmwareVersion{};
    std::string moduleNumberText = "Not defined";
    uint8_t moduleNumber = 0;
    // The local address (dotted quad) whose exchange received the reply that listed
    // the device; empty when it is not known.
    std::string localAddressText;
    // The name of the adapter that holds localAddressText: the network the device
    // answered on (nameDeviceNetworks, AdapterNetwork.h); empty when not known.
    std::string networkName;

    // The name as shown: up to its first zero character.
    std::string shownName() const;
};

// One IPv4 unicast address of a local adapter that is up.
class TRKCNetBoard {
  public:
    std::string name = "Not defined";
    std::string description = "Not defined";
    std::string ipAddressText = "0.0.0.0";
    std::array<uint8_t, 4> ipAddress{};
    std::string maskText = "0.0.0.0";
    std::array<uint8_t, 4> mask{};
    std::string macAddressText = "00.00.00.00.00.00";
    std::array<uint8_t, 6> macAddress{};
    // The length of the adapter's own network prefix, as the system states it; -1 when
    // it states none. The mask above never follows it (AdapterNetwork.h reads it).
    int prefixLength = -1;
};

// What the latest address-in-use probe found out.
enum class ProbeOutcome {
    Answered,    // something answered the echo, or the ARP request that it made: in use
    NoAnswer,    // the echo went out and nothing answered it or ARP: the address is free
    NotChecked,  // the echo could not be made; lastProbeReason says why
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

// A usable broadcast route whose exchange could not start (its socket could not be
// opened, bound or allowed to broadcast, or the send failed): nothing left through it.
struct FailedRoute {
    std::string localAddressText;  // dotted quad
    std::string adapterName;       // the adapter that holds the address; empty if none is known
    // "lab1 (198.18.64.1)", or the address alone when no adapter holds it.
    std::string text() const;
};

using DeviceList = std::vector<std::unique_ptr<TRKCTarvikDevice>>;
using NetBoardList = std::vector<std::unique_ptr<TRKCNetBoard>>;

class TRKCScanTarvikDevice {
  public:
    explicit TRKCScanTarvikDevice(int32_t replyWaitMs);
    ~TRKCScanTarvikDevice();
    TRKCScanTarvikDevice(const TRKCScanTarvikDevice&) = delete;
    TRKCScanTarvikDevice& operator=(const TRKCScanTarvikDevice&) = delete;

    // Scan: empties deviceList, broadcasts the scan request on every usable route.
    bool scanTarvikDevice();
    // Sends length bytes through every usable broadcast route, handing replies to the reader.
    // The routes' exchanges run at once: all sends first, in route order, then one wait
    // of replyWaitMs in which the replies of every route are read as they arrive. A route
    // that cannot send is reported and listed in failedRoutes, and the others go on; the
    // result is false when any failed.
    bool sendBroadcast(const uint8_t* data, int32_t length);
    // The local addresses of the usable broadcast routes, in route order, as sendBroadcast
    // would visit them. Reads the forwarding table and reports nothing; false when the
    // table cannot be read.
    static bool usableBroadcastRoutes(std::vector<Ipv4Address>& localAddresses);
    // One exchange from one local address.
    bool sendBroadcast_Add(Ipv4Address localAddress, const uint8_t* data, int32_t length);
    // Several datagrams in one exchange: every usable route sends each of them in turn,
    // then the one wait of sendBroadcast. A route that fails on one of them is reported
    // and listed in failedRoutes as sendBroadcast does; true when every route sent them all.
    bool sendBroadcast_Several(const std::vector<ByteArray>& datagrams);

    // Adapter list: rebuilds netBoardList.
    bool scanNetworkBoard();
    // Address-in-use probe: true when something answered one ICMP echo, or, when the
    // echo got no answer, the ARP request that it made (the neighbour table holds the
    // address's link-layer address). Whatever the result, lastProbeOutcome and
    // lastProbeReason tell what the probe found out.
    bool testPing(const std::string& addressText);
    // lastProbeReason of an address that answers ARP but drops echo requests.
    static const char* const kAnswersArpReason;
    // Whether newAddressText may be given to a device in the network that mask gives.
    // False, with the reason in words for the user, for a malformed text, the network or
    // broadcast address of that network, 0.0.0.0, a loopback, multicast or the limited
    // broadcast address.
    static bool checkNewAddress(const std::string& newAddressText,
                                const std::array<uint8_t, 4>& mask, std::string& reason);
    // Address change: broadcasts the 22-byte command to the device.
    bool velmora(const TRKCTarvikDevice& device, const TRKCNetBoard& adapter,
                 const std::string& newAddressText);

    // Frames.
    static void addChecksum(uint8_t* buffer, int32_t n);
    static uint16_t computeChecksum(const uint8_t* buffer, int32_t n);
    static bool testIPAddress(std::string_view text, uint8_t out[4]);

    // The frame reader: called once for every received datagram, in arrival order. It keeps
    // one assembly state per sender (address text and port), so one sender's bytes never
    // mix with another's; a sender whose datagrams hold only whole frames costs no state.
    void receiveUDP_Datagram(const uint8_t* data, int32_t count,
                             const std::string& senderAddressText, uint16_t senderPort,
                             int32_t moduleIndex);
    // Drops every sender's unfinished frame: nothing read before carries into what is read
    // after. Called where an exchange starts, so that no frame runs from one exchange (or
    // scan) into the next.
    void dropFrameStates();
    // The frame that a sender's earlier datagrams left unfinished; nullptr when that
    // sender's reader is at rest. A sender is heard on one route (the local address
    // whose exchange received it; empty outside an exchange): one that answers on two
    // routes at once has a state on each.
    const FrameAssembly* frameState(const std::string& senderAddressText, uint16_t senderPort,
                                    const std::string& localAddressText = {}) const;
    // Senders with an unfinished frame.
    size_t frameStateCount() const { return frameStates_.size(); }
    // Bytes held for unfinished frames across all senders, bookkeeping included: what
    // frameStateLimit bounds.
    size_t frameBytesHeld() const { return frameBytesHeld_; }
    // When the unfinished frames would hold more than this, the oldest is dropped.
    static constexpr size_t frameStateLimit = size_t{4} << 20;

    // Decoders, called by the frame reader for each complete good frame with L > 0.
    void receiveUDP_IPData(const uint8_t* data, int32_t length,
                           const std::string& senderAddressText, uint16_t senderPort,
                           int32_t moduleIndex);
    void receiveUDP_ModuleList(const uint8_t* data, int32_t length,
                               const std::string& senderAddressText, uint16_t senderPort);
    void receiveUDP_ModuleDetails(const uint8_t* data, int32_t length,
                                  const std::string& senderAddressText, uint16_t senderPort,
                                  int32_t moduleIndex);

    // The scanner's state, public: the front ends set replyWaitMs and read the
    // lists, the counters and the latest probe's outcome.
    int32_t replyWaitMs;
    // Frames dropped for a bad checksum, from every sender; never reset.
    int32_t checksumErrorCount = 0;
    // Unfinished frames dropped because frameStateLimit was reached; never reset.
    int32_t partialFramesDropped = 0;
    DeviceList deviceList;
    DeviceList secondaryDeviceList;
    NetBoardList netBoardList;

    // The local addresses (dotted quad) from which the latest sendBroadcast sent its
    // datagram, in route order; empty when no route was usable.
    std::vector<std::string> broadcastAddresses;
    // The local addresses through which the latest scan heard a device's IP packet,
    // whether it listed the device or had it already from another route.
    std::vector<std::string> answeredLocalAddresses;
    // The usable routes of the latest sendBroadcast whose exchange failed, in route order.
    std::vector<FailedRoute> failedRoutes;
    // The reports that exchanges counted instead of making them (ExchangeReports.h): one
    // summary each, also in the journal. Every exchange appends its own as it ends; the
    // scanner never empties the list: a front end shows them and empties it.
    std::vector<RepeatedReport> repeatedReports;
    // Replies that the system dropped on the sockets of the latest exchange (scan or
    // address change) because their receive buffers were full: devices that answered
    // and are missing from the list. Also reported through the journal.
    uint32_t lastDroppedReplies = 0;
    // Replies of the latest scan that carried the MAC of a device already listed but came
    // from another address: the list keeps the device of the first reply, this the other
    // address. One entry per MAC and address, at most kOtherAddressLimit of them.
    struct OtherAddress {
        std::string macAddressText;
        std::string ipAddressText;
    };
    std::vector<OtherAddress> macOtherAddresses;
    static constexpr size_t kOtherAddressLimit = 256;
    // What to tell the user when count replies were dropped: the loss and its cure.
    static std::string droppedRepliesText(uint32_t count);
    // Devices of a large site, all answering one scan on one network.
    static constexpr uint64_t kLargeSiteDevices = 60000;
    // Whether an ordinary user's scan has room for the replies of a large site.
    static ReceiveRoomCheck checkReceiveRoom();
    // The outcome of the latest testPing, and the reason in words: for NotChecked why,
    // for Answered through ARP kAnswersArpReason, else empty.
    ProbeOutcome lastProbeOutcome = ProbeOutcome::NoAnswer;
    std::string lastProbeReason;

  private:
    // One route's exchange under way: its socket, and its local address as text.
    struct RouteExchange;

    // Where an exchange (one route's or all routes' at once) starts, before anything is
    // sent: state that belongs to one exchange is set afresh here.
    void beginExchange();
    // Where it ends: the summaries of the reports that were only counted.
    void endExchange();
    // Opens, binds and allows broadcast on socket, then sends; reports a failing step.
    bool startRoute(netplat::UdpSocket& socket, Ipv4Address localAddress, const uint8_t* data,
                    int32_t length);
    // The one wait of an exchange: until replyWaitMs after now, hands every datagram that
    // arrives on any of the routes' sockets to the frame reader as it comes.
    void receiveReplies(std::vector<RouteExchange>& routes);

    // The local address of the exchange whose replies are being read, for the records
    // that they list.
    std::string receivingLocalAddressText_;
    // The peers' reports of the exchange under way, in bounds.
    ExchangeReports peerReports_;
    // A datagram's sender as the exchange hands it over: address text and port, and the
    // local address of the route that heard it.
    struct FrameSender {
        std::string address;
        uint16_t port;
        std::string localAddress;
        bool operator==(const FrameSender&) const = default;
    };
    struct FrameSenderHash {
        size_t operator()(const FrameSender& s) const;
    };
    struct SenderFrame {
        FrameAssembly assembly;
        // Its sender (the map's key), and its neighbours in the age order: the senders
        // whose unfinished frames began just before and just after its own.
        const FrameSender* sender = nullptr;
        SenderFrame* older = nullptr;
        SenderFrame* newer = nullptr;
        // The bytes it is counted for in frameBytesHeld_.
        size_t charged = 0;
    };
    using FrameStateMap = std::unordered_map<FrameSender, SenderFrame, FrameSenderHash>;
    // The unfinished frame of each sender that has one.
    FrameStateMap frameStates_;
    // The ends of the age order: the state whose unfinished frame began first, and last.
    SenderFrame* oldestFrameState_ = nullptr;
    SenderFrame* newestFrameState_ = nullptr;
    size_t frameBytesHeld_ = 0;
    // How many records of deviceList carry each MAC text, for the duplicate check, and
    // where the first of them was listed; always in step with the list.
    struct MacListing {
        int32_t count = 0;
        size_t first = 0;
    };
    std::unordered_map<std::string, MacListing> deviceMacIndex_;
    // Notes in macOtherAddresses a record that the duplicate check refused, when it came
    // from another address than the listed record with its MAC.
    void noteOtherAddress(const MacListing& listing, const TRKCTarvikDevice& refused);

    void clearDeviceList();
    // Keeps, updates or releases a sender's state after one of its datagrams was read.
    void keepFrameState(const FrameSender& sender, FrameAssembly&& assembly);
    void updateFrameState(FrameStateMap::iterator it, bool startedHere);
    void releaseFrameState(FrameStateMap::iterator it);
    // Drops the oldest unfinished frames until the rest fit in frameStateLimit.
    void enforceFrameStateLimit();
    // The age order, kept in the states themselves.
    void appendToAgeOrder(SenderFrame& state);
    void removeFromAgeOrder(SenderFrame& state);
};
