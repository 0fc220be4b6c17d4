// Device discovery and addressing: the scanner, TRKCScanTarvikDevice, the one object
// through which the front ends reach the network. It owns its parts: the exchange
// (Exchange.h), the frame reader (FrameReader.h), the reply decoder with the device
// lists (ReplyDecoder.h) and the address probe (AddressProbe.h). Texts are UTF-8
// throughout the core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AddressProbe.h"
#include "DeviceRecords.h"
#include "Exchange.h"
#include "ExchangeReports.h"
#include "Frame.h"
#include "FrameReader.h"
#include "Ipv4Address.h"
#include "NetworkRecords.h"
#include "ReplyDecoder.h"

// What one scan found.
struct ScanResult {
    // The request went out on every usable route (also when none was usable): what
    // scanTarvikDevice returns.
    bool sent = false;
    // The devices listed, in the order their replies were decoded: the scanner's
    // deviceList, valid until the scanner scans again or is destroyed.
    const DeviceList* devices = nullptr;
    // The local addresses (dotted quad) that sent the request, in route order; empty
    // when no route was usable.
    std::vector<std::string> askedFrom;
    // The local addresses through which a device's IP packet was heard, whether it
    // listed the device or had it already from another route.
    std::vector<std::string> answeredOn;
    // The usable routes that could not send the request, in route order.
    std::vector<FailedRoute> failedRoutes;
    // Replies that the system dropped for want of receive-buffer room.
    uint32_t droppedReplies = 0;
    // Replies that carried the MAC of a listed device from another address.
    std::vector<OtherAddress> otherAddresses;
    // The summaries of the reports that the scan's exchange only counted.
    std::vector<RepeatedReport> repeatedReports;
    // The networks, named as the adapters stand when the scan ends (reading them sends
    // nothing): each listed device's record carries the name of the adapter that heard
    // it (networkName); networks holds each local address that sent the request, in
    // route order, with its adapter's name and the devices that answered through it;
    // withoutLink the adapters that are up without a link, whose networks nobody asked.
    std::vector<NetworkTally> networks;
    std::vector<AdapterWithoutLink> withoutLink;
    // The networks that gave no answer while another did, with the others' counts
    // ("18 devices on lab0; none on lab1"); empty when none was silent so.
    std::string silentNetworksText() const;
};

class TRKCScanTarvikDevice {
  private:
    // The parts, before the public references into them.
    Exchange exchange_;
    ReplyDecoder decoder_{&exchange_.reports()};
    FrameReader reader_{&exchange_.reports()};

  public:
    explicit TRKCScanTarvikDevice(int32_t replyWaitMs);
    ~TRKCScanTarvikDevice();
    TRKCScanTarvikDevice(const TRKCScanTarvikDevice&) = delete;
    TRKCScanTarvikDevice& operator=(const TRKCScanTarvikDevice&) = delete;

    // Scan: empties deviceList, broadcasts the scan request on every usable route.
    bool scanTarvikDevice();
    // The same scan, waiting replyWaitMs (or the scanner's own) for replies: what it found.
    ScanResult scan();
    ScanResult scan(int32_t waitMs);
    // The same, its exchange waiting as wait says: asking again within the wait, or ended
    // early once wait.satisfied says so (a verifying scan that awaits known answers); it
    // lists everything it heard meanwhile.
    ScanResult scan(int32_t waitMs, const ExchangeWait& wait);
    // Sends length bytes through every usable broadcast route, handing replies to the reader.
    // The routes' exchanges run at once: all sends first, in route order, then one wait
    // of replyWaitMs in which the replies of every route are read as they arrive. A route
    // that cannot send is reported and the others go on; the result is false when any failed.
    bool sendBroadcast(const uint8_t* data, int32_t length);
    // Several datagrams in one exchange: every usable route sends each of them in turn,
    // then one wait of waitMs; where they went out and where not.
    BroadcastResult broadcast(const std::vector<ByteArray>& datagrams, int32_t waitMs,
                              const ExchangeWait& wait = {});
    // One exchange from one local address.
    bool sendBroadcast_Add(Ipv4Address localAddress, const uint8_t* data, int32_t length);

    // Adapter list: rebuilds netBoardList.
    bool scanNetworkBoard();
    // Address-in-use probe: true when something answered one ICMP echo, or, when the
    // echo got no answer, the ARP request that it made (the neighbour table holds the
    // address's link-layer address). Whatever the result, lastProbeOutcome and
    // lastProbeReason tell what the probe found out.
    bool testPing(const std::string& addressText);
    // The same probe: what it found (also kept in lastProbeOutcome and lastProbeReason).
    NewAddressProbe probe(const std::string& addressText);
    // Address change: broadcasts the 22-byte command to the device.
    bool velmora(const TRKCTarvikDevice& device, const TRKCNetBoard& adapter,
                 const std::string& newAddressText);
    // The same command, waiting waitMs for replies after it: where it went out and where
    // not (nothing, and sent false, for an address text that is no dotted quad).
    BroadcastResult sendAddressCommand(const TRKCTarvikDevice& device, const TRKCNetBoard& adapter,
                                       const std::string& newAddressText, int32_t waitMs);

    // Frames.
    static void addChecksum(uint8_t* buffer, int32_t n);
    static uint16_t computeChecksum(const uint8_t* buffer, int32_t n);
    static bool testIPAddress(std::string_view text, uint8_t out[4]);

    // The frame reader (FrameReader.h) and the decoders (ReplyDecoder.h) over this
    // scanner's lists, for a datagram or a frame's data received outside an exchange.
    void receiveUDP_Datagram(const uint8_t* data, int32_t count,
                             const std::string& senderAddressText, uint16_t senderPort);
    void receiveUDP_IPData(const uint8_t* data, int32_t length,
                           const std::string& senderAddressText, uint16_t senderPort);
    void receiveUDP_ModuleList(const uint8_t* data, int32_t length,
                               const std::string& senderAddressText);
    void receiveUDP_ModuleDetails(const uint8_t* data, int32_t length, int32_t moduleIndex);
    // The frame reader's state: its senders' unfinished frames and what it dropped.
    const FrameReader& frameReader() const { return reader_; }
    // For scans that repeat (a watch): a summary of what the exchange only counted goes
    // to the journal once while the same kind from the same sender comes scan after
    // scan (ExchangeReports.h). Off at first.
    void holdRepeatedSummaries(bool hold) { exchange_.reports().holdRepeats(hold); }

    // The scanner's state, public: the front ends set replyWaitMs and read the lists,
    // the counter and the latest probe's outcome.
    int32_t replyWaitMs;
    // Frames dropped for a bad checksum, from every sender; never reset.
    int32_t& checksumErrorCount = reader_.checksumErrorCount;
    DeviceList& deviceList = decoder_.deviceList;
    DeviceList& secondaryDeviceList = decoder_.secondaryDeviceList;
    NetBoardList netBoardList;
    // The outcome of the latest testPing, and the reason in words: for NotChecked why,
    // for Answered through ARP AddressProbe::kAnswersArpReason, else empty.
    ProbeOutcome lastProbeOutcome = ProbeOutcome::NoAnswer;
    std::string lastProbeReason;

  private:
    // Hands one datagram of the exchange under way to the frame reader.
    void readReply(const netplat::Datagram& datagram);
    // The sender of the latest datagram, kept so that the local address's text is
    // rendered once for all the datagrams of one route.
    Ipv4Address replyLocalAddress_;
    ReplySender replySender_;
};
