// The simulated devices: what one device is and the datagrams it answers a scan
// request with, by the book or as its behaviour (SimBehaviour.h) asks. No sockets here:
// the server sends what these functions build.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Frame.h"
#include "SimBehaviour.h"
#include "SimText.h"

namespace sim {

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

// The prefix length of an address-change command's mask; -1 unless its ones are
// contiguous.
int prefixFromMask(const std::array<uint8_t, 4>& mask);

}  // namespace sim
