/*
 * Lays out frames as bytes, high byte first: a six-byte header, the data, then a two-byte
 * checksum. The request, command and reply builders arrange their data and hand it to buildFrame,
 * which finishes with frameAddChecksum. The frame reader checks received frames with the same
 * frameChecksum, so a change to the sum affects both directions.
 */
#include "Frame.h"

#include <algorithm>

uint16_t frameChecksum(const uint8_t* buffer, size_t n) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        // Words are complemented before they are added. The scan request's five words give
        // 0x4FEB0, which folds to 0x4 + 0xFEB0 = 0xFEB4, its last two bytes.
        sum += 0xFFFFu - ((static_cast<uint32_t>(buffer[i]) << 8) | buffer[i + 1]);
    }
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (i < n) sum += 0xFFFFu - (static_cast<uint32_t>(buffer[i]) << 8);
    uint32_t t = (sum >> 16) + (sum & 0xFFFFu);
    // The first fold can itself carry: 0x1FFFF gives 0x10000, and only this second fold brings it
    // to 1.
    uint32_t c = (t >> 16) + (t & 0xFFFFu);
    return static_cast<uint16_t>(c);
}

// The buffer must have room for n + 2 bytes.
void frameAddChecksum(uint8_t* buffer, size_t n) {
    uint16_t c = frameChecksum(buffer, n);
    buffer[n] = static_cast<uint8_t>(c >> 8);
    buffer[n + 1] = static_cast<uint8_t>(c & 0xFF);
}

ByteArray buildFrame(uint16_t type, uint16_t secondWord, const uint8_t* data, size_t length) {
    ByteArray frame(FRAME_HEADER_SIZE + length + FRAME_CHECKSUM_SIZE);
    frame[0] = static_cast<uint8_t>(type >> 8);
    frame[1] = static_cast<uint8_t>(type);
    frame[2] = static_cast<uint8_t>(secondWord >> 8);
    frame[3] = static_cast<uint8_t>(secondWord);
    // The header has 16 bits for the length, so it must not exceed 65535.
    frame[4] = static_cast<uint8_t>(length >> 8);
    frame[5] = static_cast<uint8_t>(length);
    if (length > 0) std::copy(data, data + length, frame.begin() + FRAME_HEADER_SIZE);
    frameAddChecksum(frame.data(), FRAME_HEADER_SIZE + length);
    return frame;
}

ByteArray buildScanRequest() {
    static const uint8_t wanted[] = {VAR_TYPE, VAR_MAC, VAR_VERSIONS, VAR_NAME};
    return buildFrame(FRAME_SCAN_REQUEST, 0x0000, wanted, sizeof wanted);
}

ByteArray buildSetAddressCommand(const std::array<uint8_t, 6>& mac,
                                 const std::array<uint8_t, 4>& address,
                                 const std::array<uint8_t, 4>& mask) {
    // The MAC takes bytes 0 to 5, the address 6 to 9 and the mask 10 to 13; with header and
    // checksum that makes 22 bytes.
    uint8_t data[14];
    std::copy(mac.begin(), mac.end(), data);
    std::copy(address.begin(), address.end(), data + 6);
    std::copy(mask.begin(), mask.end(), data + 10);
    return buildFrame(FRAME_SET_ADDRESS, 0x0001, data, sizeof data);
}

ByteArray deviceReplyVariables(const DeviceReply& reply) {
    ByteArray v;
    // Room for the longest reply, 39 bytes, which includes the optional five-byte unknown
    // variable.
    v.reserve(1 + 4 + 1 + 6 + 5 + 1 + 4 + 1 + 16);
    v.push_back(VAR_TYPE);
    v.insert(v.end(),
             {static_cast<uint8_t>(reply.typeMajor >> 8), static_cast<uint8_t>(reply.typeMajor),
              static_cast<uint8_t>(reply.typeMinor >> 8), static_cast<uint8_t>(reply.typeMinor)});
    if (reply.withMac) {
        v.push_back(VAR_MAC);
        v.insert(v.end(), reply.mac.begin(), reply.mac.end());
    }
    if (reply.unknownVariable >= 0) {
        v.push_back(static_cast<uint8_t>(reply.unknownVariable));
        v.insert(v.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    }
    v.push_back(VAR_VERSIONS);
    v.insert(v.end(), reply.versions.begin(), reply.versions.end());
    v.push_back(VAR_NAME);
    // A nameBytes above 16 is capped to the array; a smaller one shortens the variable without
    // padding.
    v.insert(v.end(), reply.name.begin(),
             reply.name.begin() + std::min(reply.nameBytes, reply.name.size()));
    return v;
}

ByteArray buildDeviceReply(const DeviceReply& reply) {
    const ByteArray v = deviceReplyVariables(reply);
    return buildFrame(FRAME_IP_PACKET, 0x0000, v.data(), v.size());
}

ByteArray buildDeviceReply(uint16_t typeMajor, uint16_t typeMinor,
                           const std::array<uint8_t, 6>& mac,
                           const std::array<uint8_t, 4>& versions, std::string_view name) {
    DeviceReply reply;
    reply.typeMajor = typeMajor;
    reply.typeMinor = typeMinor;
    reply.mac = mac;
    reply.versions = versions;
    std::copy_n(name.begin(), std::min(name.size(), reply.name.size()), reply.name.begin());
    return buildDeviceReply(reply);
}
