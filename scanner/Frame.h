// IP-configuration frames: checksum, building frames, the dotted-quad check,
// and the byte-level part of the frame reader. Shared by the scanner and the
// device simulator; no system networking headers here.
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

// A device's answer to the scan request: one FRAME_IP_PACKET holding VAR_TYPE,
// VAR_MAC, VAR_VERSIONS and VAR_NAME in the order the request asks for them. The
// name is cut or padded with zero bytes to its 16 bytes.
ByteArray buildDeviceReply(uint16_t typeMajor, uint16_t typeMinor,
                           const std::array<uint8_t, 6>& mac,
                           const std::array<uint8_t, 4>& versions, std::string_view name);

// Exactly four dot-separated decimal numbers from 0 to 255. Writes each value
// into out as it is read, so earlier bytes stay written when a later part fails.
bool frameTestIPAddress(std::string_view text, uint8_t out[4]);

// Text to number with a default: decimal digits only; anything
// else (empty text, letters, blanks, overflow) gives the default.
int32_t strToIntDef(std::string_view text, int32_t defaultValue);

// Dotted-quad text of an address held in network order (first octet in the lowest byte
// of memory), as inet_ntoa renders it.
std::string dottedQuad(uint32_t networkOrderAddress);
std::string dottedQuad(const uint8_t bytes[4]);

// Two upper-case hexadecimal digits per byte, joined by "-".
std::string macText(const uint8_t mac[6]);

// Reads a big-endian 16-bit value.
inline uint16_t readBigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// The frame reader's state: one assembly area and its counters. The scanner keeps
// one of these for its whole life; a frame may start in one datagram and end in a
// later one.
struct FrameAssembly {
    std::array<uint8_t, FRAME_BUFFER_SIZE>& frameBuffer;
    int32_t& frameByteCount;
    int32_t& frameBytesExpected;
    int32_t& checksumErrorCount;
    bool& frameHeaderComplete;
    // Bytes of an oversize frame still to skip (never stored).
    int32_t& frameBytesToSkip;
};

// Feeds bytes to the reader. For each complete frame with a good checksum and L > 0,
// onFrame(type, data, L) is called before the next byte is taken. A frame whose length
// exceeds the assembly area is skipped to its end without being stored.
template <typename OnFrame>
void frameFeed(FrameAssembly s, const uint8_t* data, size_t count, OnFrame&& onFrame) {
    size_t pos = 0;
    while (pos < count) {
        if (s.frameBytesToSkip > 0) {
            size_t skip = std::min<size_t>(static_cast<size_t>(s.frameBytesToSkip), count - pos);
            pos += skip;
            s.frameBytesToSkip -= static_cast<int32_t>(skip);
            continue;
        }
        size_t take = std::min<size_t>(static_cast<size_t>(s.frameBytesExpected), count - pos);
        std::copy(data + pos, data + pos + take, s.frameBuffer.data() + s.frameByteCount);
        pos += take;
        s.frameByteCount += static_cast<int32_t>(take);
        s.frameBytesExpected -= static_cast<int32_t>(take);
        if (s.frameBytesExpected != 0) continue;
        const uint8_t* f = s.frameBuffer.data();
        if (!s.frameHeaderComplete) {
            int32_t length = readBigEndian16(f + 4);
            s.frameHeaderComplete = true;
            int32_t rest = length + FRAME_CHECKSUM_SIZE;
            if (FRAME_HEADER_SIZE + rest > FRAME_BUFFER_SIZE) {
                // Too long for the assembly area: skip it whole, then back to rest.
                s.frameBytesToSkip = rest;
                s.frameByteCount = 0;
                s.frameHeaderComplete = false;
                s.frameBytesExpected = FRAME_HEADER_SIZE;
            } else {
                s.frameBytesExpected = rest;
            }
            continue;
        }
        int32_t length = readBigEndian16(f + 4);
        uint16_t carried = readBigEndian16(f + FRAME_HEADER_SIZE + length);
        if (carried != frameChecksum(f, static_cast<size_t>(FRAME_HEADER_SIZE + length))) {
            ++s.checksumErrorCount;
        } else if (length > 0) {
            onFrame(readBigEndian16(f), f + FRAME_HEADER_SIZE, length);
        }
        s.frameByteCount = 0;
        s.frameHeaderComplete = false;
        s.frameBytesExpected = FRAME_HEADER_SIZE;
    }
}
