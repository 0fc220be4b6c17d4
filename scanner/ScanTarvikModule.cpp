#include "ScanTarvikModule.h"

#include <algorithm>

#include "AdapterNetwork.h"
#include "Globalfunctions.h"
#include "NetPlatform.h"
#include "ScannerJournal.h"
#include "TextHelpers.h"

using namespace scannerjournal;

namespace {

constexpr uint16_t kSocketVersion = 0x0202;

// The mask shown for an adapter, from the first octet of its address alone (the
// adapter's own prefix is not read): up to 127 "255.0.0.0", up to 191
// "255.255.0.0", above that "255.255.255.0".
const char* classMask(uint8_t firstOctet) {
    if (firstOctet <= 127) return "255.0.0.0";
    if (firstOctet <= 191) return "255.255.0.0";
    return "255.255.255.0";
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TRKCScanTarvikDevice::TRKCScanTarvikDevice(int32_t waitMs) : replyWaitMs(waitMs) {
    if (netplat::netStartup(kSocketVersion) != 0) {
        JOURNAL_ERROR(kUnit, kFnConstructor, "WSAStartup failed");
    }
}

// The body runs while the members still exist, so secondaryDeviceList, a reference into decoder_,
// can be used here. It needs its own clear because clearDevices leaves that list alone. A
// ScanResult's devices pointer is dead from here on.
TRKCScanTarvikDevice::~TRKCScanTarvikDevice() {
    decoder_.clearDevices();
    secondaryDeviceList.clear();
    netBoardList.clear();
    netplat::netCleanup();
}

// ---------------------------------------------------------------------------
// Frames

void TRKCScanTarvikDevice::addChecksum(uint8_t* buffer, int32_t n) {
    frameAddChecksum(buffer, static_cast<size_t>(n));
}

uint16_t TRKCScanTarvikDevice::computeChecksum(const uint8_t* buffer, int32_t n) {
    return frameChecksum(buffer, static_cast<size_t>(n));
}

bool TRKCScanTarvikDevice::testIPAddress(std::string_view text, uint8_t out[4]) {
    return parseDottedQuad(text, out);
}

void TRKCScanTarvikDevice::receiveUDP_Datagram(const uint8_t* data, int32_t count,
                                               const std::string& senderAddressText,
                                               uint16_t senderPort) {
    // The local address stays empty because no route heard this datagram. The decoder then adds
    // nothing to answeredLocalAddresses, and a record it lists has an empty localAddressText.
    reader_.read(data, count, ReplySender{senderAddressText, senderPort, {}}, decoder_);
}

void TRKCScanTarvikDevice::receiveUDP_IPData(const uint8_t* data, int32_t length,
                                             const std::string& senderAddressText,
                                             uint16_t senderPort) {
    decoder_.receiveUDP_IPData(data, length, ReplySender{senderAddressText, senderPort, {}});
}

void TRKCScanTarvikDevice::receiveUDP_ModuleList(const uint8_t* data, int32_t length,
                                                 const std::string& senderAddressText) {
    decoder_.receiveUDP_ModuleList(data, length, senderAddressText);
}

void TRKCScanTarvikDevice::receiveUDP_ModuleDetails(const uint8_t* data, int32_t length,
                                                    int32_t moduleIndex) {
    // The way to update a module's record: a details frame that arrives through decodeFrame
    // carries kNoModule and changes nothing. The index counts into the list that the latest module
    // list rebuilt.
    decoder_.receiveUDP_ModuleDetails(data, length, moduleIndex);
}

void TRKCScanTarvikDevice::readReply(const netplat::Datagram& datagram) {
    if (replySender_.localAddressText.empty() || datagram.localAddress != replyLocalAddress_) {
        replyLocalAddress_ = datagram.localAddress;
        replySender_.localAddressText = datagram.localAddress.text();
    }
    replySender_.addressText = datagram.senderAddress.text();
    replySender_.port = datagram.senderPort;
    reader_.read(datagram.data, datagram.length, replySender_, decoder_);
}

// ---------------------------------------------------------------------------
// Broadcast exchange and scan

bool TRKCScanTarvikDevice::scanTarvikDevice() { return scan().sent; }

ScanResult TRKCScanTarvikDevice::scan() { return scan(replyWaitMs); }

ScanResult TRKCScanTarvikDevice::scan(int32_t waitMs) { return scan(waitMs, ExchangeWait{}); }

ScanResult TRKCScanTarvikDevice::scan(int32_t waitMs, const ExchangeWait& wait) {
    decoder_.clearDevices();
    const BroadcastResult broadcasted = broadcast({buildScanRequest()}, waitMs, wait);
    if (!broadcasted.sent) JOURNAL_ERROR(kUnit, kFnScan, "sendSocket failed.");
    ScanResult result;
    result.sent = broadcasted.sent;
    result.devices = &deviceList;
    result.askedFrom = broadcasted.sentFrom;
    result.answeredOn = decoder_.answeredLocalAddresses;
    result.failedRoutes = broadcasted.failedRoutes;
    result.droppedReplies = broadcasted.droppedReplies;
    result.otherAddresses = decoder_.macOtherAddresses;
    result.repeatedReports = broadcasted.repeatedReports;
    // Each device's network by the adapter that heard it, and the adapters without a
    // link, in one read of the adapters.
    std::vector<LocalAddressName> names;
    readAdapterLinks(names, result.withoutLink);
    nameDeviceNetworks(deviceList, names);
    result.networks = tallyNetworks(result.askedFrom, deviceList, names, result.answeredOn);
    return result;
}

std::string ScanResult::silentNetworksText() const {
    return someNetworkSilent(networks) ? tallyText(networks) : std::string();
}

bool TRKCScanTarvikDevice::sendBroadcast(const uint8_t* data, int32_t length) {
    return broadcast({ByteArray(data, data + length)}, replyWaitMs).sent;
}

BroadcastResult TRKCScanTarvikDevice::broadcast(const std::vector<ByteArray>& datagrams,
                                                int32_t waitMs, const ExchangeWait& wait) {
    // Replies are read afresh: no sender's unfinished frame carries into this exchange.
    if (!datagrams.empty()) reader_.dropFrameStates();
    BroadcastResult result = exchange_.broadcast(
        datagrams, waitMs, [this](const netplat::Datagram& d) { readReply(d); }, wait);
    decoder_.finishExchange();
    return result;
}

bool TRKCScanTarvikDevice::sendBroadcast_Add(Ipv4Address localAddress, const uint8_t* data,
                                             int32_t length) {
    reader_.dropFrameStates();
    const bool sent = exchange_
                          .broadcastFrom(localAddress, data, length, replyWaitMs,
                                         [this](const netplat::Datagram& d) { readReply(d); })
                          .sent;
    decoder_.finishExchange();
    return sent;
}

// ---------------------------------------------------------------------------
// Address change

bool TRKCScanTarvikDevice::velmora(const TRKCTarvikDevice& device, const TRKCNetBoard& adapter,
                                   const std::string& newAddressText) {
    return sendAddressCommand(device, adapter, newAddressText, replyWaitMs).sent;
}

BroadcastResult TRKCScanTarvikDevice::sendAddressCommand(const TRKCTarvikDevice& device,
                                                         const TRKCNetBoard& adapter,
                                                         const std::string& newAddressText,
                                                         int32_t waitMs) {
    std::array<uint8_t, 4> newAddress;
    if (!testIPAddress(newAddressText, newAddress.data())) {
        JOURNAL_ERROR(kUnit, kFnVelmora, "IP Address bad format : " + newAddressText);
        return {};
    }
    // The adapter contributes its mask and nothing else; the broadcast below still uses every
    // usable route, and the device's MAC in the command tells whom it is for.
    const ByteArray command = buildSetAddressCommand(device.macAddress, newAddress, adapter.mask);
    BroadcastResult result = broadcast({command}, waitMs);
    // One failed route is enough to make sent false, so the command may still have reached the
    // device through another.
    if (!result.sent) JOURNAL_ERROR(kUnit, kFnVelmora, "sendSocket failed.");
    return result;
}

// ---------------------------------------------------------------------------
// Adapter list

bool TRKCScanTarvikDevice::scanNetworkBoard() {
    netBoardList.clear();
    std::vector<netplat::Adapter> adapters;
    if (netplat::readAdapters(adapters) != 0) {
        JOURNAL_ERROR(kUnit, kFnNetBoard, "Call to GetAdaptersAddresses failed.");
        return false;
    }
    for (const auto& adapter : adapters) {
        if (!adapter.up) continue;
        for (const auto& unicast : adapter.unicast) {
            auto record = std::make_unique<TRKCNetBoard>();
            record->name = adapter.friendlyName;
            record->description = adapter.description;

            std::string host;
            if (netplat::numericHost(unicast, host) != 0) {
                JOURNAL_ERROR(
                    kUnit, kFnNetBoard,
                    "getnameinfo failed for unicast address for adapter :" + record->name);
                return false;
            }
            record->ipAddressText = host;
            if (!testIPAddress(record->ipAddressText, record->ipAddress.data())) {
                JOURNAL_ERROR(kUnit, kFnNetBoard,
                              "testIPAddress failed for adapter :" + record->name +
                                  "\n IP Add = " + record->ipAddressText);
                return false;
            }
            record->maskText = classMask(record->ipAddress[0]);
            testIPAddress(record->maskText, record->mask.data());
            record->prefixLength = unicast.prefixLength;

            // The first six bytes of the physical address; missing ones stay zero.
            const size_t macBytes = std::min<size_t>(adapter.physicalAddress.size(), 6);
            std::copy_n(adapter.physicalAddress.begin(), macBytes, record->macAddress.begin());
            record->macAddressText = macText(record->macAddress.data());

            if (record->ipAddressText == "127.0.0.1") continue;
            netBoardList.push_back(std::move(record));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Address-in-use probe

bool TRKCScanTarvikDevice::testPing(const std::string& addressText) {
    // False covers both an address that stayed silent and one that could not be checked;
    // lastProbeOutcome tells them apart.
    return probe(addressText).outcome == ProbeOutcome::Answered;
}

NewAddressProbe TRKCScanTarvikDevice::probe(const std::string& addressText) {
    // The qualified name is needed, as a plain probe would find this method itself. Both fields
    // are overwritten on each call, so they describe the latest probe alone.
    NewAddressProbe found = AddressProbe::probe(addressText);
    lastProbeOutcome = found.outcome;
    lastProbeReason = found.reason;
    return found;
}
