#include "ReplyDecoder.h"

#include <algorithm>
#include <memory>

#include "ExchangeReports.h"
#include "Frame.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "ScannerJournal.h"
#include "TextHelpers.h"

using namespace scannerjournal;

namespace {

constexpr int32_t kVarTypeSize = 4;
constexpr int32_t kVarVersionsSize = 4;
constexpr int32_t kVarMacSize = 6;
constexpr int32_t kVarNameSize = 16;
constexpr int32_t kModuleDetailsSize = 27;
constexpr uint8_t kModuleDetailsMark = 0x87;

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
    text.reserve(size_t{2} * kVarNameSize);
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

// The port as a number, from the value stored in the received address record.
unsigned portNumber(uint16_t networkOrderPort) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&networkOrderPort);
    return (unsigned{bytes[0]} << 8) | bytes[1];
}

}  // namespace

std::string ReplySender::text() const {
    return addressText + ":" + std::to_string(portNumber(port));
}

void ReplyDecoder::decodeFrame(uint16_t type, const uint8_t* data, int32_t length,
                               const ReplySender& sender) {
    switch (type) {
        case FRAME_IP_PACKET:
            receiveUDP_IPData(data, length, sender);
            break;
        case FRAME_MODULE_DETAILS:
            receiveUDP_ModuleDetails(data, length, kNoModule);
            break;
        case FRAME_MODULE_LIST:
            receiveUDP_ModuleList(data, length, sender.addressText);
            break;
        default:
            break;
    }
}

void ReplyDecoder::clearDevices() {
    deviceList.clear();
    deviceMacIndex_.clear();
    macOtherAddresses.clear();
    answeredLocalAddresses.clear();
}

void ReplyDecoder::noteOtherAddress(const MacListing& listing, const TRKCTarvikDevice& refused) {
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

void ReplyDecoder::receiveUDP_IPData(const uint8_t* data, int32_t length,
                                     const ReplySender& sender) {
    const std::string& local = sender.localAddressText;
    if (!local.empty() && std::find(answeredLocalAddresses.begin(), answeredLocalAddresses.end(),
                                    local) == answeredLocalAddresses.end())
        answeredLocalAddresses.push_back(local);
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
            if (reports_ == nullptr || reports_->allow(PeerReport::UnknownVariable, sender.text(),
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
            current->ipAddressText = sender.addressText;
            parseDottedQuad(current->ipAddressText, current->ipAddress.data());
            // Already listed (a second VAR_NAME), or a device with this MAC is: done.
            if (currentListed) return;
            if (auto it = deviceMacIndex_.find(current->macAddressText);
                it != deviceMacIndex_.end()) {
                noteOtherAddress(it->second, *current);
                return;
            }
            deviceMacIndex_[current->macAddressText] = {1, deviceList.size()};
            current->localAddressText = local;
            deviceList.push_back(std::move(pending));
            currentListed = true;
        }
    }
}

void ReplyDecoder::receiveUDP_ModuleList(const uint8_t* data, int32_t length,
                                         const std::string& senderAddressText) {
    if (reports_ != nullptr && reports_->inExchange()) {
        // Only the exchange's last list will stand: keep its bytes, build it once.
        pendingModules_.assign(data, data + std::max(length, 0));
        pendingModulesSender_ = senderAddressText;
        moduleListPending_ = true;
        return;
    }
    moduleListPending_ = false;
    buildModuleList(data, length, senderAddressText);
}

void ReplyDecoder::finishExchange() {
    if (!moduleListPending_) return;
    moduleListPending_ = false;
    buildModuleList(pendingModules_.data(), static_cast<int32_t>(pendingModules_.size()),
                    pendingModulesSender_);
    pendingModules_ = {};
}

void ReplyDecoder::buildModuleList(const uint8_t* data, int32_t length,
                                   const std::string& senderAddressText) {
    secondaryDeviceList.clear();
    for (int32_t i = 0; i < length; ++i) {
        auto record = std::make_unique<TRKCTarvikDevice>();
        record->ipAddressText = senderAddressText;
        parseDottedQuad(record->ipAddressText, record->ipAddress.data());
        record->moduleNumber = data[i];
        record->moduleNumberText = std::to_string(data[i]);
        secondaryDeviceList.push_back(std::move(record));
    }
}

void ReplyDecoder::receiveUDP_ModuleDetails(const uint8_t* data, int32_t length,
                                            int32_t moduleIndex) {
    if (length != kModuleDetailsSize || data[4] != kModuleDetailsMark ||
        data[9] != kModuleDetailsMark || data[26] != kModuleDetailsMark) {
        return;
    }
    // Without a module index there is no record to update.
    if (moduleIndex < 0) return;
    finishExchange();
    if (static_cast<size_t>(moduleIndex) >= secondaryDeviceList.size()) return;
    TRKCTarvikDevice& record = *secondaryDeviceList[static_cast<size_t>(moduleIndex)];
    applyType(record, data);
    applyVersions(record, data + 5);
    record.name = nameText(data + 10);
}
