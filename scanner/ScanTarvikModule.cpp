#include "ScanTarvikModule.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "Globalfunctions.h"
#include "HostCheck.h"
#include "Ipv4Address.h"
#include "NetPlatform.h"
#include "TextHelpers.h"

namespace {

const char* const kUnit = "ScanTarvikModule";
const char* const kFnConstructor = "TRKCScanTarvikDevice::TRKCScanTarvikDevice";
const char* const kFnScan = "TRKCScanTarvikDevice::scanTarvikDevice";
const char* const kFnSendBroadcast = "TRKCScanTarvikDevice::sendBroadcast";
const char* const kFnSendBroadcastAdd = "TRKCScanTarvikDevice::sendBroadcast_Add";
const char* const kFnIPData = "TRKCScanTarvikDevice::receiveUDP_IPData";
const char* const kFnDatagram = "TRKCScanTarvikDevice::receiveUDP_Datagram";
const char* const kFnNetBoard = "TRKCScanTarvikDevice::scanNetworkBoard";
const char* const kFnPing = "TRKCScanTarvikDevice::testPing";
const char* const kFnVelmora = "TRKCScanTarvikDevice::velmora";

constexpr uint16_t kSocketVersion = 0x0202;
constexpr uint32_t kProbeTimeoutMs = 1000;
constexpr int kProbeDataSize = 32;
constexpr size_t kMaxAddressTextLength = 15;
constexpr int32_t kVarTypeSize = 4;
constexpr int32_t kVarVersionsSize = 4;
constexpr int32_t kVarMacSize = 6;
constexpr int32_t kVarNameSize = 16;
constexpr int32_t kModuleDetailsSize = 27;
constexpr uint8_t kModuleDetailsMark = 0x87;

constexpr Ipv4Address kLimitedBroadcast(0xFFFFFFFFu);  // 255.255.255.255
constexpr Ipv4Address kLoopback(0x7F000001u);          // 127.0.0.1

std::string twoNumbers(unsigned first, unsigned second) {
    return std::to_string(first) + "." + std::to_string(second);
}

// Hardware and firmware versions from the four value bytes. A first byte other
// than zero: hardware is bytes 0.1, firmware bytes 2.3. A first byte of zero: no
// hardware version ("-.-", both numbers zero), firmware is bytes 1.3.
void applyVersions(TRKCTarvikDevice& device, const uint8_t* v) {
    if (v[0] != 0) {
        device.hardwareVersion = {v[0], v[1]};
        device.firmwareVersion = {v[2], v[3]};
        device.hardwareVersionText = twoNumbers(v[0], v[1]);
    } else {
        device.hardwareVersion = {0, 0};
        device.firmwareVersion = {v[1], v[3]};
        device.hardwareVersionText = "-.-";
    }
    device.firmwareVersionText = twoNumbers(device.firmwareVersion[0], device.firmwareVersion[1]);
}

// The size of a variable's value in an IP packet; 0 for a code that names none.
int32_t variableSize(uint8_t code) {
    switch (code) {
        case VAR_TYPE:
            return kVarTypeSize;
        case VAR_VERSIONS:
            return kVarVersionsSize;
        case VAR_MAC:
            return kVarMacSize;
        case VAR_NAME:
            return kVarNameSize;
        default:
            return 0;
    }
}

void applyType(TRKCTarvikDevice& device, const uint8_t* v) {
    device.typeMajor = readBigEndian16(v);
    device.typeMinor = readBigEndian16(v + 2);
    device.typeText = twoNumbers(device.typeMajor, device.typeMinor);
}

// A device's name from its 16 value bytes: one character per byte, all 16 kept
// (zeros included). Bytes from 0x80 take the character of the same code, which is
// two bytes in UTF-8.
std::string nameText(const uint8_t* v) {
    std::string text;
    text.reserve(2 * kVarNameSize);
    for (int32_t i = 0; i < kVarNameSize; ++i) {
        uint8_t b = v[i];
        if (b < 0x80) {
            text.push_back(static_cast<char>(b));
        } else {
            text.push_back(static_cast<char>(0xC0 | (b >> 6)));
            text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return text;
}

// The mask shown for an adapter, from the first octet of its address alone (the
// adapter's own prefix is not read): up to 127 "255.0.0.0", up to 191
// "255.255.0.0", above that "255.255.255.0".
const char* classMask(uint8_t firstOctet) {
    if (firstOctet <= 127) return "255.0.0.0";
    if (firstOctet <= 191) return "255.255.0.0";
    return "255.255.255.0";
}

// The words for an echo error code that tells what came back, with a blank before.
std::string echoErrorName(uint32_t code) {
    switch (code) {
        case 11002:
            return " (destination network unreachable)";
        case netplat::IP_DEST_HOST_UNREACHABLE_CODE:
            return " (destination host unreachable)";
        case 11004:
            return " (destination protocol unreachable)";
        case 11005:
            return " (destination port unreachable)";
        default:
            return "";
    }
}

// A directly attached limited-broadcast route that does not lead to loopback: its
// next hop is the local address to send from.
bool usableBroadcastRow(const netplat::ForwardRow& row) {
    return row.destination == kLimitedBroadcast && row.mask == kLimitedBroadcast &&
           row.type == netplat::ROUTE_TYPE_DIRECT && row.nextHop != kLoopback;
}

// The address a text gives when it is a dotted quad of at most 15 characters.
std::optional<Ipv4Address> addressOfText(const std::string& text) {
    if (text.size() > kMaxAddressTextLength) return std::nullopt;
    return Ipv4Address::fromText(text);
}

}  // namespace

std::string TRKCTarvikDevice::shownName() const { return name.substr(0, name.find('\0')); }

std::string FailedRoute::text() const {
    if (adapterName.empty()) return localAddressText;
    return adapterName + " (" + localAddressText + ")";
}

// ---------------------------------------------------------------------------
// Construction

TRKCScanTarvikDevice::TRKCScanTarvikDevice(int32_t replyWaitMs) : replyWaitMs(replyWaitMs) {
    if (netplat::netStartup(kSocketVersion) != 0) {
        JOURNAL_ERROR(kUnit, kFnConstructor, "WSAStartup failed");
    }
}

TRKCScanTarvikDevice::~TRKCScanTarvikDevice() {
    clearDeviceList();
    secondaryDeviceList.clear();
    netBoardList.clear();
    netplat::netCleanup();
}

void TRKCScanTarvikDevice::clearDeviceList() {
    deviceList.clear();
    deviceMacIndex_.clear();
    macOtherAddresses.clear();
}

void TRKCScanTarvikDevice::noteOtherAddress(const MacListing& listing,
                                            const TRKCTarvikDevice& refused) {
    const TRKCTarvikDevice* listed = nullptr;
    if (listing.first < deviceList.size() &&
        deviceList[listing.first]->macAddressText == refused.macAddressText) {
        listed = deviceList[listing.first].get();
    } else {
        // A later VAR_MAC moved a listed record's MAC: look for the record itself.
        for (const auto& d : deviceList) {
            if (d->macAddressText == refused.macAddressText) {
                listed = d.get();
                break;
            }
        }
    }
    if (listed == nullptr || listed->ipAddressText == refused.ipAddressText) return;
    if (macOtherAddresses.size() >= kOtherAddressLimit) return;
    for (const auto& o : macOtherAddresses) {
        if (o.macAddressText == refused.macAddressText &&
            o.ipAddressText == refused.ipAddressText) {
            return;
        }
    }
    macOtherAddresses.push_back({refused.macAddressText, refused.ipAddressText});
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
                                               uint16_t senderPort, int32_t moduleIndex) {
    if (data == nullptr || count <= 0) return;
    auto decode = [&](uint16_t type, const uint8_t* frameData, int32_t length) {
        switch (type) {
            case FRAME_IP_PACKET:
                receiveUDP_IPData(frameData, length, senderAddressText, senderPort, moduleIndex);
                break;
            case FRAME_MODULE_DETAILS:
                receiveUDP_ModuleDetails(frameData, length, senderAddressText, senderPort,
                                         moduleIndex);
                break;
            case FRAME_MODULE_LIST:
                receiveUDP_ModuleList(frameData, length, senderAddressText, senderPort);
                break;
            default:
                break;
        }
    };
    const size_t size = static_cast<size_t>(count);
    if (!frameStates_.empty()) {
        auto it = frameStates_.find(
            FrameSender{senderAddressText, senderPort, receivingLocalAddressText_});
        if (it != frameStates_.end()) {
            const bool startedHere =
                frameRead(it->second.assembly, data, size, checksumErrorCount, decode);
            if (it->second.assembly.atRest()) {
                releaseFrameState(it);
            } else {
                updateFrameState(it, startedHere);
            }
            return;
        }
    }
    // No frame of this sender under way: whole frames are read where they lie, and only a
    // frame that the datagram ends inside leaves a state behind.
    FrameAssembly assembly;
    frameRead(assembly, data, size, checksumErrorCount, decode);
    if (!assembly.atRest())
        keepFrameState(FrameSender{senderAddressText, senderPort, receivingLocalAddressText_},
                       std::move(assembly));
}

// ---------------------------------------------------------------------------
// Frame states, one per sender with an unfinished frame

namespace {

// What one kept state costs beyond its frame bytes: the map's node with its key and
// value, its bucket, and the allocator's headers of the node and the frame bytes.
constexpr size_t kFrameStateBookkeeping = 256;

// The bytes a state is counted for: its frame bytes as allocated, its bookkeeping, and an
// address text too long to live inside its string.
size_t frameStateCost(const std::string& address, const FrameAssembly& assembly) {
    size_t cost = kFrameStateBookkeeping + assembly.frameBuffer.capacity();
    if (address.capacity() > std::string().capacity()) cost += address.capacity() + 1;
    return cost;
}

// The port as a number, from the value stored in the received address record.
unsigned portNumber(uint16_t networkOrderPort) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&networkOrderPort);
    return (unsigned{bytes[0]} << 8) | bytes[1];
}

}  // namespace

size_t TRKCScanTarvikDevice::FrameSenderHash::operator()(const FrameSender& s) const {
    // FNV-1a over the address texts and the port: cheap for the short texts senders have.
    uint64_t h = 14695981039346656037ull;
    for (char c : s.address) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    h = (h ^ (s.port & 0xFF)) * 1099511628211ull;
    h = (h ^ (s.port >> 8)) * 1099511628211ull;
    for (char c : s.localAddress) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return static_cast<size_t>(h);
}

void TRKCScanTarvikDevice::dropFrameStates() {
    FrameStateMap().swap(frameStates_);
    oldestFrameState_ = nullptr;
    newestFrameState_ = nullptr;
    frameBytesHeld_ = 0;
}

const FrameAssembly* TRKCScanTarvikDevice::frameState(const std::string& senderAddressText,
                                                      uint16_t senderPort,
                                                      const std::string& localAddressText) const {
    auto it = frameStates_.find(FrameSender{senderAddressText, senderPort, localAddressText});
    return it == frameStates_.end() ? nullptr : &it->second.assembly;
}

void TRKCScanTarvikDevice::keepFrameState(const FrameSender& sender, FrameAssembly&& assembly) {
    // Called only for a sender without a state.
    auto it = frameStates_.try_emplace(sender).first;
    it->second.assembly = std::move(assembly);
    it->second.sender = &it->first;
    appendToAgeOrder(it->second);
    it->second.charged = frameStateCost(it->first.address, it->second.assembly);
    frameBytesHeld_ += it->second.charged;
    enforceFrameStateLimit();
}

void TRKCScanTarvikDevice::updateFrameState(FrameStateMap::iterator it, bool startedHere) {
    SenderFrame& state = it->second;
    // A frame that began in this datagram is the newest, whatever its sender held before.
    if (startedHere) {
        removeFromAgeOrder(state);
        appendToAgeOrder(state);
    }
    frameBytesHeld_ -= state.charged;
    state.charged = frameStateCost(it->first.address, state.assembly);
    frameBytesHeld_ += state.charged;
    enforceFrameStateLimit();
}

void TRKCScanTarvikDevice::releaseFrameState(FrameStateMap::iterator it) {
    frameBytesHeld_ -= it->second.charged;
    removeFromAgeOrder(it->second);
    frameStates_.erase(it);
}

void TRKCScanTarvikDevice::appendToAgeOrder(SenderFrame& state) {
    state.older = newestFrameState_;
    state.newer = nullptr;
    if (newestFrameState_ != nullptr) {
        newestFrameState_->newer = &state;
    } else {
        oldestFrameState_ = &state;
    }
    newestFrameState_ = &state;
}

void TRKCScanTarvikDevice::removeFromAgeOrder(SenderFrame& state) {
    (state.older != nullptr ? state.older->newer : oldestFrameState_) = state.newer;
    (state.newer != nullptr ? state.newer->older : newestFrameState_) = state.older;
    state.older = nullptr;
    state.newer = nullptr;
}

void TRKCScanTarvikDevice::enforceFrameStateLimit() {
    while (frameBytesHeld_ > frameStateLimit && oldestFrameState_ != nullptr) {
        auto it = frameStates_.find(*oldestFrameState_->sender);
        const FrameSender& sender = it->first;
        ++partialFramesDropped;
        const std::string from = sender.address + ":" + std::to_string(portNumber(sender.port));
        const std::string message = "Unfinished frame from " + from + " dropped (" +
                                    std::to_string(it->second.assembly.frameByteCount()) +
                                    " bytes held): unfinished frames reached " +
                                    std::to_string(frameStateLimit) + " bytes";
        if (peerReports_.allow(PeerReport::UnfinishedFrame, from, message, false))
            JOURNAL_INFO(kUnit, kFnDatagram, message);
        releaseFrameState(it);
    }
}

// ---------------------------------------------------------------------------
// Decoders

void TRKCScanTarvikDevice::receiveUDP_IPData(const uint8_t* data, int32_t length,
                                             const std::string& senderAddressText,
                                             uint16_t senderPort, int32_t /*moduleIndex*/) {
    if (!receivingLocalAddressText_.empty() &&
        std::find(answeredLocalAddresses.begin(), answeredLocalAddresses.end(),
                  receivingLocalAddressText_) == answeredLocalAddresses.end())
        answeredLocalAddresses.push_back(receivingLocalAddressText_);
    // The record under way: owned here until its VAR_NAME lists it.
    std::unique_ptr<TRKCTarvikDevice> pending;
    TRKCTarvikDevice* current = nullptr;
    bool currentListed = false;

    int32_t pos = 0;
    while (pos < length) {
        const uint8_t code = data[pos++];
        const int32_t size = variableSize(code);
        if (size == 0) {
            static const std::string kUnknownVariable = "Unknown variable in IP Packet.";
            if (peerReports_.allow(PeerReport::UnknownVariable,
                                   senderAddressText + ":" + std::to_string(portNumber(senderPort)),
                                   kUnknownVariable, true)) {
                journalReport(kUnit, __LINE__, kFnIPData, JOURNAL_OUTPUT_BOX, JOURNAL_LEVEL_ERROR,
                              JOURNAL_ACTION_NONE, kUnknownVariable);
            }
            return;
        }
        // A value cut short by the end of the data ends the packet; nothing is read past it.
        if (size > length - pos) return;
        const uint8_t* value = data + pos;
        pos += size;

        if (code == VAR_TYPE) {
            pending = std::make_unique<TRKCTarvikDevice>();
            current = pending.get();
            currentListed = false;
            applyType(*current, value);
            continue;
        }
        if (current == nullptr) continue;  // no record yet to fill

        if (code == VAR_VERSIONS) {
            applyVersions(*current, value);
        } else if (code == VAR_MAC) {
            std::string text = macText(value);
            if (currentListed) {
                // A listed record changes its MAC text: move its count in the index.
                auto old = deviceMacIndex_.find(current->macAddressText);
                if (--old->second.count == 0) deviceMacIndex_.erase(old);
                MacListing& listing = deviceMacIndex_[text];
                if (listing.count++ == 0) listing.first = deviceList.size() - 1;
            }
            std::copy(value, value + kVarMacSize, current->macAddress.begin());
            current->macAddressText = std::move(text);
        } else {  // VAR_NAME
            current->name = nameText(value);
            current->ipAddressText = senderAddressText;
            testIPAddress(current->ipAddressText, current->ipAddress.data());
            // Already listed (a second VAR_NAME), or a device with this MAC is: done.
            if (currentListed) return;
            if (auto it = deviceMacIndex_.find(current->macAddressText);
                it != deviceMacIndex_.end()) {
                noteOtherAddress(it->second, *current);
                return;
            }
            deviceMacIndex_[current->macAddressText] = {1, deviceList.size()};
            current->localAddressText = receivingLocalAddressText_;
            deviceList.push_back(std::move(pending));
            currentListed = true;
        }
    }
}

void TRKCScanTarvikDevice::receiveUDP_ModuleList(const uint8_t* data, int32_t length,
                                                 const std::string& senderAddressText,
                                                 uint16_t /*senderPort*/) {
    secondaryDeviceList.clear();
    for (int32_t i = 0; i < length; ++i) {
        auto record = std::make_unique<TRKCTarvikDevice>();
        record->ipAddressText = senderAddressText;
        testIPAddress(record->ipAddressText, record->ipAddress.data());
        record->moduleNumber = data[i];
        record->moduleNumberText = std::to_string(data[i]);
        secondaryDeviceList.push_back(std::move(record));
    }
}

void TRKCScanTarvikDevice::receiveUDP_ModuleDetails(const uint8_t* data, int32_t length,
                                                    const std::string& /*senderAddressText*/,
                                                    uint16_t /*senderPort*/, int32_t moduleIndex) {
    if (length != kModuleDetailsSize || data[4] != kModuleDetailsMark ||
        data[9] != kModuleDetailsMark || data[26] != kModuleDetailsMark) {
        return;
    }
    // Without a module index there is no record to update.
    if (moduleIndex < 0 || static_cast<size_t>(moduleIndex) >= secondaryDeviceList.size()) return;
    TRKCTarvikDevice& record = *secondaryDeviceList[static_cast<size_t>(moduleIndex)];
    applyType(record, data);
    applyVersions(record, data + 5);
    record.name = nameText(data + 10);
}

// ---------------------------------------------------------------------------
// Broadcast exchange and scan

bool TRKCScanTarvikDevice::scanTarvikDevice() {
    clearDeviceList();
    answeredLocalAddresses.clear();
    const ByteArray request = buildScanRequest();
    if (!sendBroadcast(request.data(), static_cast<int32_t>(request.size()))) {
        JOURNAL_ERROR(kUnit, kFnScan, "sendSocket failed.");
        return false;
    }
    return true;
}

struct TRKCScanTarvikDevice::RouteExchange {
    std::unique_ptr<netplat::UdpSocket> socket;
    std::string localAddressText;
    bool receiving = true;
};

void TRKCScanTarvikDevice::beginExchange() {
    // Replies are read afresh: no sender's unfinished frame carries into this exchange.
    dropFrameStates();
    receivingLocalAddressText_.clear();
    lastDroppedReplies = 0;
    failedRoutes.clear();
    peerReports_.begin();
}

void TRKCScanTarvikDevice::endExchange() {
    for (RepeatedReport& repeated : peerReports_.end()) {
        // Each summary goes where an entry of its first report's level goes.
        if (repeated.kind == PeerReport::UnknownVariable) {
            JOURNAL_ERROR(kUnit, kFnIPData, repeated.text());
        } else {
            JOURNAL_INFO(kUnit, kFnDatagram, repeated.text());
        }
        repeatedReports.push_back(std::move(repeated));
    }
}

namespace {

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

}  // namespace

std::string TRKCScanTarvikDevice::droppedRepliesText(uint32_t count) {
    return std::to_string(count) +
           " replies were dropped by the system because the receive buffer was full, so the "
           "list may be incomplete. Raise net.core.rmem_max (for instance: sudo sysctl -w "
           "net.core.rmem_max=8388608) and scan again.";
}

bool TRKCScanTarvikDevice::sendBroadcast(const uint8_t* data, int32_t length) {
    return sendBroadcast_Several({ByteArray(data, data + length)});
}

bool TRKCScanTarvikDevice::usableBroadcastRoutes(std::vector<Ipv4Address>& localAddresses) {
    localAddresses.clear();
    std::vector<netplat::ForwardRow> rows;
    if (netplat::readForwardTable(rows) != 0) return false;
    for (const auto& row : rows) {
        if (usableBroadcastRow(row)) localAddresses.push_back(row.nextHop);
    }
    return true;
}

bool TRKCScanTarvikDevice::sendBroadcast_Add(Ipv4Address localAddress, const uint8_t* data,
                                             int32_t length) {
    beginExchange();
    std::vector<RouteExchange> routes(1);
    routes[0].socket = std::make_unique<netplat::UdpSocket>();
    routes[0].localAddressText = localAddress.text();
    if (!startRoute(*routes[0].socket, localAddress, data, length)) {
        endExchange();
        return false;
    }
    receiveReplies(routes);
    endExchange();
    return true;
}

bool TRKCScanTarvikDevice::sendBroadcast_Several(const std::vector<ByteArray>& datagrams) {
    if (datagrams.empty()) return true;
    beginExchange();
    std::vector<netplat::ForwardRow> rows;
    if (netplat::readForwardTable(rows) != 0) {
        JOURNAL_ERROR(kUnit, kFnSendBroadcast, "GetIpForwardTable failed.");
        endExchange();
        return false;
    }
    broadcastAddresses.clear();
    for (const auto& row : rows) {
        JOURNAL_INFO(kUnit, kFnSendBroadcast, "ForwardDest = " + row.destination.text());
    }
    // Every usable route sends first, in route order; a route that cannot send is
    // reported and named, and the others still send and are heard to the end of the wait.
    std::vector<RouteExchange> routes;
    for (const auto& row : rows) {
        if (!usableBroadcastRow(row)) continue;
        RouteExchange route{std::make_unique<netplat::UdpSocket>(), row.nextHop.text()};
        const auto& first = datagrams.front();
        bool sent = startRoute(*route.socket, row.nextHop, first.data(),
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
            failedRoutes.push_back(std::move(failed));
            continue;
        }
        broadcastAddresses.push_back(route.localAddressText);
        routes.push_back(std::move(route));
    }
    if (!routes.empty()) receiveReplies(routes);
    endExchange();
    return failedRoutes.empty();
}

bool TRKCScanTarvikDevice::startRoute(netplat::UdpSocket& socket, Ipv4Address localAddress,
                                      const uint8_t* data, int32_t length) {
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

ReceiveRoomCheck TRKCScanTarvikDevice::checkReceiveRoom() {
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

void TRKCScanTarvikDevice::receiveReplies(std::vector<RouteExchange>& routes) {
    // Datagrams taken from one socket before the others get their turn, and the bound
    // of the last pass after the deadline, which an endless stream cannot stretch.
    constexpr size_t kTurn = 256;
    constexpr size_t kLastPass = size_t(1) << 17;

    const netplat::Clock::time_point deadline =
        netplat::now() + std::chrono::milliseconds(std::max(replyWaitMs, 0));
    const auto handOn = [this](const netplat::Datagram& datagram) {
        receiveUDP_Datagram(datagram.data, datagram.length, datagram.senderAddress.text(),
                            datagram.senderPort, -1);
    };
    // Takes what one route has queued; true after a failure, which ends that route's
    // receiving only (or, where the platform spreads a route's replies over several
    // system sockets, the receiving of the one it came from).
    const auto take = [&](RouteExchange& route, size_t limit) {
        receivingLocalAddressText_ = route.localAddressText;
        const int code = route.socket->receiveQueued(handOn, limit);
        receivingLocalAddressText_.clear();
        if (code == 0 || code == netplat::ERROR_IO_PENDING_CODE) return false;
        JOURNAL_ERROR(kUnit, kFnSendBroadcastAdd,
                      "WSARecv failed. Eror code = " + std::to_string(code));
        route.receiving = route.socket->canReceive();
        return true;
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
        if (const int failure = netplat::waitReadable(sockets, deadline, ready); failure != 0) {
            // The wait itself failed: every route's receiving ends with it.
            for (RouteExchange* route : listening) {
                JOURNAL_ERROR(kUnit, kFnSendBroadcastAdd,
                              "WSARecv failed. Eror code = " + std::to_string(failure));
                route->receiving = false;
            }
            break;
        }
        for (size_t index : ready) take(*listening[index], kTurn);
    }
    // What arrived in time and is still queued.
    for (auto& route : routes) {
        while (route.receiving && take(route, kLastPass)) {
        }
    }
    // Replies that the system had no room for: they are not in the list.
    for (auto& route : routes) {
        const uint32_t dropped = route.socket->droppedDatagrams();
        if (dropped == 0) continue;
        JOURNAL_INFO(kUnit, kFnSendBroadcastAdd,
                     "Replies dropped, receive buffer full: " + std::to_string(dropped));
        lastDroppedReplies += dropped;
    }
    for (auto& route : routes) route.socket->close();
}

// ---------------------------------------------------------------------------
// Address change

bool TRKCScanTarvikDevice::velmora(const TRKCTarvikDevice& device, const TRKCNetBoard& adapter,
                                   const std::string& newAddressText) {
    std::array<uint8_t, 4> newAddress;
    if (!testIPAddress(newAddressText, newAddress.data())) {
        JOURNAL_ERROR(kUnit, kFnVelmora, "IP Address bad format : " + newAddressText);
        return false;
    }
    const ByteArray command = buildSetAddressCommand(device.macAddress, newAddress, adapter.mask);
    if (!sendBroadcast(command.data(), static_cast<int32_t>(command.size()))) {
        JOURNAL_ERROR(kUnit, kFnVelmora, "sendSocket failed.");
        return false;
    }
    return true;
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
            size_t macBytes = std::min<size_t>(adapter.physicalAddress.size(), 6);
            std::copy(adapter.physicalAddress.begin(), adapter.physicalAddress.begin() + macBytes,
                      record->macAddress.begin());
            record->macAddressText = macText(record->macAddress.data());

            if (record->ipAddressText == "127.0.0.1") continue;
            netBoardList.push_back(std::move(record));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Address-in-use probe

namespace {

// A system error number with the system's own words for it: "system error 13:
// Permission denied".
std::string systemErrorText(int code) {
    std::string text = "system error " + std::to_string(code);
    const std::string words = std::system_category().message(code);
    if (!words.empty()) text += ": " + words;
    return text;
}

// Why no ICMP handle could be opened, in words for the user.
std::string openFailureReason(const netplat::IcmpHandle& handle) {
    if (handle.failure() == netplat::IcmpFailure::NotPermitted)
        return "this user may not open an ICMP socket: " +
               icmpRefusalReason(netplat::pingGroupRange());
    return "no ICMP socket could be opened (" + systemErrorText(handle.systemError()) + ")";
}

void journalEchoReply(const netplat::EchoReply& reply) {
    // One echo has one reply.
    JOURNAL_INFO(kUnit, kFnPing, "Sent icmp message");
    JOURNAL_INFO(kUnit, kFnPing, "\tReceived 1 icmp message responses");
    JOURNAL_INFO(kUnit, kFnPing, "\tInformation from the first response:");
    JOURNAL_INFO(kUnit, kFnPing, "\t Received from " + reply.address.text());
    JOURNAL_INFO(kUnit, kFnPing, "\t Status = " + std::to_string(reply.status));
    JOURNAL_INFO(kUnit, kFnPing,
                 "\t Roundtrip time " + std::to_string(reply.roundTripTime) + " milliseconds");
}

// Why an echo without a reply tells nothing of the address, in words for the user; empty
// when it went out and found no answer in time, which alone makes the address free.
std::string unansweredReason(const netplat::IcmpHandle& handle, uint32_t error,
                             const std::string& addressText) {
    switch (handle.failure()) {
        case netplat::IcmpFailure::None:
            if (error == netplat::IP_REQ_TIMED_OUT_CODE) return {};
            return "the echo failed with error " + std::to_string(error) + echoErrorName(error);
        case netplat::IcmpFailure::NoRoute:
            return "there is no route to " + addressText;
        case netplat::IcmpFailure::NotPermitted:
        case netplat::IcmpFailure::Local:
            break;
    }
    return "the echo could not be sent (" + systemErrorText(handle.systemError()) + ")";
}

// Whether address is one of this PC's own: an unreachable from there is this PC's own
// stack saying that its ARP request went unanswered.
bool isOwnAddress(Ipv4Address address) {
    if (address == Ipv4Address()) return false;
    std::vector<netplat::Adapter> adapters;
    if (netplat::readAdapters(adapters) != 0) return false;
    for (const auto& adapter : adapters) {
        for (const auto& unicast : adapter.unicast) {
            if (unicast.address == address) return true;
        }
    }
    return false;
}

std::string linkAddressText(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += '-';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

}  // namespace

const char* const TRKCScanTarvikDevice::kAnswersArpReason = "answers ARP, not ICMP echo";

bool TRKCScanTarvikDevice::testPing(const std::string& addressText) {
    lastProbeOutcome = ProbeOutcome::NotChecked;
    lastProbeReason.clear();
    netplat::IcmpHandle handle;
    if (handle.open() != 0) {
        JOURNAL_ERROR(kUnit, kFnPing, "\tUnable to open handle.\n");
        lastProbeReason = openFailureReason(handle);
        return false;
    }
    // Only a well-formed dotted quad of at most 15 characters is probed: no echo goes
    // to a guessed address.
    const std::optional<Ipv4Address> target = addressOfText(addressText);
    if (!target) {
        JOURNAL_INFO(kUnit, kFnPing, "IP Address bad format : " + addressText);
        lastProbeReason = "the address " + addressText + " is not valid";
        return false;
    }
    uint8_t request[kProbeDataSize] = {};
    std::memcpy(request, "Data Buffer", 11);

    netplat::EchoReply reply;
    const uint32_t error =
        handle.sendEcho(*target, request, kProbeDataSize, kProbeTimeoutMs, reply);
    if (error == netplat::IP_SUCCESS_CODE) {
        journalEchoReply(reply);
        lastProbeOutcome = ProbeOutcome::Answered;
        return true;
    }
    JOURNAL_INFO(kUnit, kFnPing, "Call to IcmpSendEcho return 0.");
    if (error == netplat::IP_REQ_TIMED_OUT_CODE) {
        JOURNAL_INFO(kUnit, kFnPing, "Request timeout.");
    } else {
        JOURNAL_INFO(kUnit, kFnPing, "GetLastError : " + std::to_string(error));
    }
    // An echo that went out and found no answer: a time-out, or this PC's own stack
    // giving up on the address after its ARP request went unanswered. A router's
    // unreachable tells nothing of the address itself.
    const bool ownStackGaveUp = handle.failure() == netplat::IcmpFailure::None &&
                                error == netplat::IP_DEST_HOST_UNREACHABLE_CODE &&
                                isOwnAddress(reply.address);
    lastProbeReason = ownStackGaveUp ? std::string() : unansweredReason(handle, error, addressText);
    if (!lastProbeReason.empty()) return false;
    // The echo made the system ask for the address on its link: whatever answered that
    // holds the address, though it drops echo requests.
    netplat::Neighbour neighbour;
    if (const int failure = netplat::readNeighbour(*target, neighbour); failure != 0) {
        JOURNAL_INFO(kUnit, kFnPing,
                     "The neighbour table could not be read: error " + std::to_string(failure));
        lastProbeReason =
            "the neighbour table could not be read (" + systemErrorText(failure) + ")";
        return false;
    }
    if (neighbour.state == netplat::NeighbourState::Resolved) {
        JOURNAL_INFO(kUnit, kFnPing,
                     addressText + " " + kAnswersArpReason + " (" +
                         linkAddressText(neighbour.linkAddress) + ")");
        lastProbeOutcome = ProbeOutcome::Answered;
        lastProbeReason = kAnswersArpReason;
        return true;
    }
    lastProbeOutcome = ProbeOutcome::NoAnswer;
    return false;
}

bool TRKCScanTarvikDevice::checkNewAddress(const std::string& newAddressText,
                                           const std::array<uint8_t, 4>& mask,
                                           std::string& reason) {
    const std::optional<Ipv4Address> address = addressOfText(newAddressText);
    if (!address) {
        reason = "The address " + newAddressText + " is not valid";
        return false;
    }
    const Ipv4Address m = Ipv4Address::fromBytes(mask);
    // A network of one or two addresses (a mask of 31 or 32 leading ones) has no network
    // and broadcast address of its own.
    const bool hasNetworkAddresses = m.leadingOnes() < 31;
    const Ipv4Address host = *address & ~m;
    if (*address == Ipv4Address()) {
        reason = "The address 0.0.0.0 cannot be given to a device";
    } else if (*address == kLimitedBroadcast) {
        reason = "The address 255.255.255.255 is the limited broadcast address";
    } else if (address->octet(0) == 127) {
        reason = "The address " + newAddressText + " is a loopback address";
    } else if (address->octet(0) >= 224 && address->octet(0) <= 239) {
        reason = "The address " + newAddressText + " is a multicast address";
    } else if (hasNetworkAddresses && host == Ipv4Address()) {
        reason = "The address " + newAddressText + " is the network address of its network";
    } else if (hasNetworkAddresses && host == ~m) {
        reason = "The address " + newAddressText + " is the broadcast address of its network";
    } else {
        return true;
    }
    return false;
}
