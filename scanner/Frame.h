// IP-configuration frames: checksum, building frames, and the byte-level part of the
// frame reader. Shared by the scanner and the device simulator; no system networking
// headers here.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint16_t TARVIK_UDP_PORT = 7010;

// Frame types.
constexpr uint16_t FRAME_SCAN_REQUEST = 0x0021;
constexpr uint16_t FRAME_IP_PACKET = 0x0023;
constexpr uint16_t FRAME_SET_ADDRESS = 0x002A;
constexpr uint16_t FRAME_MODULE_LIST = 0x0006;
constexpr uint16_t FRAME_MODULE_DETAILS = 0x0008;

// Variable codes of an IP packet.
constexpr uint8_t VAR_TYPE = 0x00;
constexpr uint8_t VAR_VERSIONS = 0x01;
constexpr uint8_t VAR_MAC = 0x11;
constexpr uint8_t VAR_NAME = 0x15;

constexpr int FRAME_HEADER_SIZE = 6;
constexpr int FRAME_CHECKSUM_SIZE = 2;
// The longest frame the reader assembles (8 + L bytes); a longer one is skipped unread.
constexpr int FRAME_BUFFER_SIZE = 65000;
constexpr int SCAN_REQUEST_SIZE = 12;
constexpr int SET_ADDRESS_SIZE = 22;

using ByteArray = std::vector<uint8_t>;

// The checksum over the first n bytes (one's complement words, folded twice,
// not complemented again).
uint16_t frameChecksum(const uint8_t* buffer, size_t n);

// Writes the checksum of the first n bytes into buffer[n] (high) and buffer[n+1] (low).
void frameAddChecksum(uint8_t* buffer, size_t n);

// A whole frame: header (type, second word, L), data, checksum.
ByteArray buildFrame(uint16_t type, uint16_t secondWord, const uint8_t* data, size_t length);

// 00 21 00 00 00 04 00 11 01 15 FE B4
ByteArray buildScanRequest();

// The 22-byte address-change command.
ByteArray buildSetAddressCommand(const std::array<uint8_t, 6>& mac,
                                 const std::array<uint8_t, 4>& address,
                                 const std::array<uint8_t, 4>& mask);

// What a device says of itself in answer to the scan request. The last three fields
// let the device simulator say it wrongly; left as they are, the answer is by the book.
struct DeviceReply {
    uint16_t typeMajor = 0;
    uint16_t typeMinor = 0;
    std::array<uint8_t, 6> mac{};
    std::array<uint8_t, 4> versions{};
    std::array<uint8_t, 16> name{};
    bool withMac = true;       // false: no VAR_MAC
    int unknownVariable = -1;  // 0..255: a variable of that code (DE AD BE EF) after VAR_MAC
    size_t nameBytes = 16;     // how many of the name's bytes VAR_NAME carries
};

// The variables of a reply: VAR_TYPE, VAR_MAC, VAR_VERSIONS and VAR_NAME in the order
// the request asks for them.
ByteArray deviceReplyVariables(const DeviceReply& reply);

// A device's answer to the scan request: one FRAME_IP_PACKET holding its variables.
ByteArray buildDeviceReply(const DeviceReply& reply);

// The answer of a device that answers by the book. The name is cut or padded with zero
// bytes to its 16 bytes.
ByteArray buildDeviceReply(uint16_t typeMajor, uint16_t typeMinor,
                           const std::array<uint8_t, 6>& mac,
                           const std::array<uint8_t, 4>& versions, std::string_view name);

// Reads a big-endian 16-bit value.
inline uint16_t readBigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// One sender's frame under assembly. At rest (nothing held, no frame being skipped) it
// owns no memory. The scanner keeps one for each sender whose datagram ended inside a
// frame, and none for any other sender.
struct FrameAssembly {
    // The bytes of the current frame held so far, from its first byte; its size is what it
    // holds, never the length the header announces.
    ByteArray frameBuffer;
    // Bytes of a frame too long for the assembly area still to skip (never stored).
    int32_t frameBytesToSkip = 0;

    // Bytes of the current frame held.
    int32_t frameByteCount() const { return static_cast<int32_t>(frameBuffer.size()); }
    // True once the six header bytes are in.
    bool frameHeaderComplete() const { return frameBuffer.size() >= FRAME_HEADER_SIZE; }
    // Bytes still to come before the next step: the rest of the header, then the rest of
    // the frame (8 + L bytes in all).
    int32_t frameBytesExpected() const {
        if (!frameHeaderComplete()) return FRAME_HEADER_SIZE - frameByteCount();
        return FRAME_HEADER_SIZE + readBigEndian16(frameBuffer.data() + 4) + FRAME_CHECKSUM_SIZE -
               frameByteCount();
    }
    bool atRest() const { return frameBuffer.empty() && frameBytesToSkip == 0; }
};

// Hands one complete frame (8 + L bytes at f) on: a bad checksum adds 1 to
// checksumErrorCount, a good one with L > 0 goes to onFrame(type, data, L).
template <typename OnFrame>
void frameFinish(const uint8_t* f, int32_t& checksumErrorCount, OnFrame& onFrame) {
    const int32_t length = readBigEndian16(f + 4);
    const uint16_t carried = readBigEndian16(f + FRAME_HEADER_SIZE + length);
    if (carried != frameChecksum(f, FRAME_HEADER_SIZE + static_cast<size_t>(length))) {
        ++checksumErrorCount;
    } else if (length > 0) {
        onFrame(readBigEndian16(f), f + FRAME_HEADER_SIZE, length);
    }
}

// Reads one datagram of one sender, going on with the frame that the sender's earlier
// datagrams left in s. Whole frames are read where they lie in the datagram; only the
// bytes of a frame that the datagram ends inside are copied into s, sized to what they
// are. For each complete frame with a good checksum and L > 0, onFrame(type, data, L) is
// called before the next byte is taken; a bad checksum adds 1 to checksumErrorCount. A
// frame whose length exceeds FRAME_BUFFER_SIZE is skipped to its end without being
// stored. Bytes that are no frame are taken as a header all the same, as any bytes are.
// Returns true when the frame left in s (if any) began in this datagram, false when it is
// the one s already held.
template <typename OnFrame>
bool frameRead(FrameAssembly& s, const uint8_t* data, size_t count, int32_t& checksumErrorCount,
               OnFrame&& onFrame) {
    bool startedHere = s.atRest();
    size_t pos = 0;
    while (pos < count) {
        if (s.frameBytesToSkip > 0) {
            const size_t skip =
                std::min<size_t>(static_cast<size_t>(s.frameBytesToSkip), count - pos);
            pos += skip;
            s.frameBytesToSkip -= static_cast<int32_t>(skip);
            if (s.frameBytesToSkip == 0) startedHere = true;
            continue;
        }
        ByteArray& held = s.frameBuffer;
        if (!held.empty()) {
            // Going on with a frame begun in an earlier datagram.
            const bool hadHeader = s.frameHeaderComplete();
            const auto need = static_cast<size_t>(s.frameBytesExpected());
            const size_t take = std::min(need, count - pos);
            held.reserve(held.size() + take);
            held.insert(held.end(), data + pos, data + pos + take);
            pos += take;
            if (take < need) break;
            if (!hadHeader) {
                if (s.frameBytesExpected() + FRAME_HEADER_SIZE > FRAME_BUFFER_SIZE) {
                    // Too long for the assembly area: skip it whole.
                    s.frameBytesToSkip = s.frameBytesExpected();
                    ByteArray().swap(held);
                }
                continue;
            }
            frameFinish(held.data(), checksumErrorCount, onFrame);
            ByteArray().swap(held);
            startedHere = true;
            continue;
        }
        // At rest: whole frames straight from the datagram.
        const uint8_t* f = data + pos;
        const size_t left = count - pos;
        if (left < static_cast<size_t>(FRAME_HEADER_SIZE)) {
            held.assign(f, f + left);
            break;
        }
        const size_t total =
            FRAME_HEADER_SIZE + size_t{readBigEndian16(f + 4)} + FRAME_CHECKSUM_SIZE;
        if (total > static_cast<size_t>(FRAME_BUFFER_SIZE)) {
            pos += FRAME_HEADER_SIZE;
            s.frameBytesToSkip = static_cast<int32_t>(total) - FRAME_HEADER_SIZE;
            continue;
        }
        if (total > left) {
            held.assign(f, f + left);
            break;
        }
        frameFinish(f, checksumErrorCount, onFrame);
        pos += total;
    }
    return startedHere;
}
