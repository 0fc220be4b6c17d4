// The simulated devices: what one device is, how it misbehaves on request, and the
// datagrams it answers a scan request with. No sockets here: the server sends what
// these functions build.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Frame.h"

namespace sim {

// The junk frames of a flood: wrong checksums, types no reader takes, L = 0, IP packets
// with an unknown variable, or all four in turn.
enum FloodKind {
    FLOOD_MIX,
    FLOOD_BAD_CHECKSUM,
    FLOOD_OTHER_TYPE,
    FLOOD_ZERO_LENGTH,
    FLOOD_UNKNOWN_VARIABLE
};

// Ways a device can answer other than by the book. Every field off means one
// FRAME_IP_PACKET frame (VAR_TYPE, VAR_MAC, VAR_VERSIONS, VAR_NAME) in one datagram.
struct Behaviour {
    int delayMs = 0;               // answer this much later
    bool silent = false;           // never answer a scan request
    bool split = false;            // the frame goes out as two datagrams
    int splitAt = 0;               // bytes in the first datagram (0: half the frame)
    bool severalFrames = false;    // flagged devices share datagrams: one frame each
    bool sharedPacket = false;     // flagged devices share one IP packet (one frame)
    int groupSize = 50;            // devices per shared datagram / packet
    bool badChecksum = false;      // the checksum of the reply frame is wrong
    bool zeroLength = false;       // an 8-byte L = 0 frame goes first in the datagram
    bool unknownVariable = false;  // an unknown variable follows VAR_MAC
    uint8_t unknownCode = 0x02;
    bool truncatedVariable = false;  // VAR_NAME carries only 8 of its 16 bytes
    int strayBytes = 0;              // junk bytes before the frame
    int oversizeBytes = 0;           // >0: pad the datagram to this many bytes
    bool moduleList = false;         // also send a FRAME_MODULE_LIST frame
    std::vector<uint8_t> modules;    // empty: 01 02 03
    bool moduleDetails = false;      // also send a FRAME_MODULE_DETAILS frame
    bool noMac = false;              // the IP packet carries no VAR_MAC
    int macOf = -1;                  // >=0: use the MAC of the device at that index
    int junkFlood = 0;               // this many junk datagrams after the answer
    int junkSize = 64;               // size of each junk datagram
    int fromPort = 0;                // >0: answer from this UDP port instead of 7010
    int repeat = 1;                  // send the whole answer this many times

    // Hostile peers.
    bool hostileOnly = false;   // send only the extras below and the junk, not the answer
    int scans = 0;              // >0: answer only the first N scan requests
    int flood = 0;              // this many well-framed junk frames
    int floodKind = FLOOD_MIX;  // which junk frames
    int floodPerDatagram = 1;   // junk frames per datagram
    int floodSpreadMs = 0;      // spread the flood's datagrams over this many ms
    int hugeFrame = 0;          // >0: a frame declaring L = hugeFrame, sent whole in chunks
    int chunk = 4096;           // bytes per datagram of a huge frame
    int loneHeader = -1;        // >=0: a frame header declaring this L; the rest never comes
};

struct Device {
    std::array<uint8_t, 6> mac{};
    std::array<uint8_t, 4> address{};
    int prefix = 24;
    uint16_t typeMajor = 5;
    uint16_t typeMinor = 2;
    std::array<uint8_t, 4> versions{1, 0, 2, 3};
    std::array<uint8_t, 16> name{};
    Behaviour behaviour;
};

// One datagram to send: from which device address and port, what bytes, and how much
// later than the request.
struct Outgoing {
    std::array<uint8_t, 4> from{};
    uint16_t fromPort = TARVIK_UDP_PORT;
    int delayMs = 0;
    ByteArray bytes;
};

// What one device says of itself, honouring noMac, unknownVariable and
// truncatedVariable.
DeviceReply deviceReply(const Device& d);

// The variables of one device in an IP packet.
ByteArray ipPacketVariables(const Device& d);

// The FRAME_IP_PACKET frame of one device (with a wrong checksum if asked for).
ByteArray ipPacketFrame(const Device& d);

// FRAME_MODULE_LIST and FRAME_MODULE_DETAILS frames of a device.
ByteArray moduleListFrame(const Device& d);
ByteArray moduleDetailsFrame(const Device& d);

// Everything the devices send for one scan request, in sending order (not yet sorted
// by delay). junkSeed makes junk datagrams reproducible; requestNumber counts the scan
// requests received so far, this one included (for Behaviour::scans).
std::vector<Outgoing> answerScan(const std::vector<Device>& devices, uint32_t junkSeed = 1,
                                 uint32_t requestNumber = 1);

// Junk frame number i of a flood of the given kind: well framed, and listing nothing.
ByteArray floodFrame(int kind, uint32_t i);

// A frame that declares L = length: the IP-packet frame of a device that exists nowhere
// (MAC 02-47-48-4F-53-54) at the start of its data, zeros after it, a right checksum.
ByteArray hugeFrame(int length);

// Applies macOf: copies the MAC of the named device. Returns false on a bad index.
bool resolveMacReferences(std::vector<Device>& devices, std::string* error);

// Address helpers.
uint32_t toHostOrder(const std::array<uint8_t, 4>& a);
std::array<uint8_t, 4> fromHostOrder(uint32_t v);
int prefixFromMask(const std::array<uint8_t, 4>& mask);  // -1 unless contiguous
std::array<uint8_t, 4> maskFromPrefix(int prefix);

// Parsing of texts used by flags and JSON. All return false with a message on error.
bool parseMac(std::string_view text, std::array<uint8_t, 6>& out);  // 00-11-22-33-44-55 or :
bool parseAddressWithPrefix(std::string_view text, std::array<uint8_t, 4>& address, int& prefix);
bool parseHex(std::string_view text, std::vector<uint8_t>& out);  // "00 1a-2B:3c" etc.
std::string hexText(const uint8_t* data, size_t n);               // lower case, no blanks
std::array<uint8_t, 16> nameBytes(std::string_view text);         // zero padded, cut at 16

// "delay=800,split,stray=3" -> fields of b (applied on top of what b holds).
bool applyBehaviourText(std::string_view text, Behaviour& b, std::string* error);

// "mac=..,addr=A/P,type=5.2,versions=1.0.2.3,name=Motor-A,name_hex=..,behaviour=split;delay=5"
bool parseDeviceText(std::string_view text, const Behaviour& base, Device& d, std::string* error);

// N devices with consecutive addresses from base and consecutive MACs from macBase.
bool generateDevices(int count, std::string_view baseAddress, std::string_view macBase,
                     const Device& pattern, std::vector<Device>& out, std::string* error);

// The JSON device file (see README "Lab").
bool parseDeviceJson(std::string_view text, const Behaviour& base, std::vector<Device>& out,
                     std::string* error);

// A device as one line of text (for the record's device dump).
std::string describeDevice(const Device& d);

}  // namespace sim
