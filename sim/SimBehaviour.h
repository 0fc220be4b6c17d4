// How a simulated device misbehaves on request, and the one table of behaviours that
// reads behaviour texts ("delay=800,split,stray=3") and writes their help.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// The behaviour table names each field's behaviour; a field's starting value here is
// the default the table gives for it.
struct Behaviour {
    int delayMs = 0;                 // answer this much later
    bool silent = false;             // never answer a scan request
    bool split = false;              // the frame goes out as two datagrams
    int splitAt = 0;                 // bytes in the first datagram (0: half the frame)
    bool severalFrames = false;      // flagged devices share datagrams: one frame each
    bool sharedPacket = false;       // flagged devices share one IP packet (one frame)
    int groupSize = 50;              // devices per shared datagram / packet
    bool badChecksum = false;        // the checksum of the reply frame is wrong
    bool zeroLength = false;         // an 8-byte L = 0 frame goes first in the datagram
    bool unknownVariable = false;    // an unknown variable follows VAR_MAC
    int unknownCode = 0x02;          // its code, 0..255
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
    int applyDelayMs = 0;            // silent this long after an address change
    bool falseMove = false;  // an address change leaves it; a twin with its MAC answers there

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
    int moduleFlood = 0;        // >0: this many module lists, each sent whole in chunks
    int moduleSize = 64992;     // bytes of each of them
};

// What follows a behaviour's name.
enum class BehaviourValue {
    Switch,  // nothing (on), or 1, true, on, 0, false, off
    Number,  // a decimal number, or a hexadecimal one after 0x, within the range
    Bytes,   // hexadecimal bytes, at least one
    Choice,  // one of the choices' names
};

struct BehaviourChoice {
    std::string_view name{};
    int value;
};

// One row of the behaviour table.
struct BehaviourKey {
    std::string_view name{};
    BehaviourValue value = BehaviourValue::Switch;
    std::string_view placeholder{};  // the value in the help: N in "stray[=N]"
    bool valueOptional = false;      // "stray" alone takes the default
    long long min = 0;               // the range of a number
    long long max = 0;
    // A number given bare ("stray") takes this value. A behaviour that needs a value
    // ("group=N") leaves its field at this value when it is not named.
    long long defaultValue = 0;
    bool switchedOffByZero = false;    // "split=0" switches split off
    bool Behaviour::*on = nullptr;     // set when named (a switch: the switch itself)
    int Behaviour::*number = nullptr;  // a Number's or Choice's field
    std::vector<uint8_t> Behaviour::*bytes = nullptr;  // a Bytes' field
    std::span<const BehaviourChoice> choices{};
    bool hostile = false;     // listed among the hostile peers' behaviours
    bool helpInHex = false;   // the help writes the default as 0xNN
    std::string_view help{};  // "{}" stands for the default; '\n' breaks the line
};

// Every behaviour, in the order of the help.
std::span<const BehaviourKey> behaviourTable();

// "delay=800,split,stray=3" (or with ';' between them) -> fields of b, applied on top of
// what b holds.
bool applyBehaviourText(std::string_view text, Behaviour& b, std::string* error);

// The behaviours' part of tarvik-sim --help.
std::string behaviourHelp();

}  // namespace sim
