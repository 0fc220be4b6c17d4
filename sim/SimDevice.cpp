#include "SimDevice.h"

#include <random>

#include "Ipv4Address.h"

namespace sim {

namespace {

void append(ByteArray& to, const ByteArray& from) { to.insert(to.end(), from.begin(), from.end()); }

// High byte first: 5 becomes 00 05.
void appendBigEndian16(ByteArray& to, uint16_t v) {
    to.push_back(static_cast<uint8_t>(v >> 8));
    to.push_back(static_cast<uint8_t>(v));
}

// A frame of a type no reader decodes, used to pad a datagram.
constexpr uint16_t FILLER_FRAME_TYPE = 0x0030;

// A device of a junk frame: MAC 02-4A-4E-xx-xx-xx from its number, named "Junk".
Device junkDevice(uint32_t i) {
    // The low 24 bits of i make the MAC, so junk devices differ until i passes 16777215; number
    // 258 ends in 00-01-02.
    Device d;
    d.mac = {0x02,
             0x4A,
             0x4E,
             static_cast<uint8_t>(i >> 16),
             static_cast<uint8_t>(i >> 8),
             static_cast<uint8_t>(i)};
    d.name = nameBytes("Junk");
    return d;
}

}  // namespace

ByteArray floodFrame(int kind, uint32_t i) {
    // The mix relies on the four kinds following FLOOD_BAD_CHECKSUM in the enum. Frame 5 has
    // remainder 1, so it is an other-type frame, and i becomes 1. The division lets each kind step
    // through its own list below one by one; with the raw number, other-type would only ever reach
    // every second type.
    if (kind == FLOOD_MIX) {
        kind = FLOOD_BAD_CHECKSUM + static_cast<int>(i % 4);
        i /= 4;
    }
    Device d = junkDevice(i);
    switch (kind) {
        case FLOOD_BAD_CHECKSUM:
            d.behaviour.badChecksum = true;
            return ipPacketFrame(d);
        case FLOOD_OTHER_TYPE: {
            // Whole IP packets, but under types that no reader decodes.
            static const uint16_t types[] = {
                FRAME_SCAN_REQUEST, FRAME_SET_ADDRESS, 0x0000, 0x0030, 0x0106, 0xFFFF};
            ByteArray vars = ipPacketVariables(d);
            return buildFrame(types[i % std::size(types)], 0x0000, vars.data(), vars.size());
        }
        case FLOOD_ZERO_LENGTH: {
            static const uint16_t types[] = {FRAME_IP_PACKET, FRAME_MODULE_LIST,
                                             FRAME_MODULE_DETAILS};
            return buildFrame(types[i % std::size(types)], 0x0000, nullptr, 0);
        }
        // Takes FLOOD_UNKNOWN_VARIABLE and any kind not handled above.
        default: {
            // Codes that name no variable, in turn.
            static const uint8_t codes[] = {0x02, 0x03, 0x10, 0x12, 0x14, 0x16, 0x7F, 0x80, 0xFF};
            d.behaviour.unknownVariable = true;
            d.behaviour.unknownCode = codes[i % std::size(codes)];
            return ipPacketFrame(d);
        }
    }
}

ByteArray hugeFrame(int length) {
    Device ghost;
    ghost.mac = {0x02, 0x47, 0x48, 0x4F, 0x53, 0x54};
    ghost.name = nameBytes("Ghost");
    // A negative length counts as 0. The ghost's whole frame is laid at the start of the data,
    // where a reader that looks for frames inside the data would find it; a length shorter than
    // that frame cuts it off.
    ByteArray data(static_cast<size_t>(std::max(0, length)), 0x00);
    ByteArray inner = ipPacketFrame(ghost);
    std::copy(inner.begin(), inner.begin() + std::min(inner.size(), data.size()), data.begin());
    return buildFrame(FRAME_IP_PACKET, 0x0000, data.data(), data.size());
}

int prefixFromMask(const std::array<uint8_t, 4>& mask) {
    const Ipv4Address m = Ipv4Address::fromBytes(mask);
    const int prefix = m.leadingOnes();
    return Ipv4Address::maskOfPrefix(prefix) == m ? prefix : -1;
}

DeviceReply deviceReply(const Device& d) {
    const Behaviour& b = d.behaviour;
    DeviceReply r;
    r.typeMajor = d.typeMajor;
    r.typeMinor = d.typeMinor;
    r.mac = d.mac;
    r.versions = d.versions;
    r.name = d.name;
    r.withMac = !b.noMac;
    // -1 stands for no unknown variable, since 0 is a code that can be asked for.
    r.unknownVariable = b.unknownVariable ? b.unknownCode : -1;
    r.nameBytes = b.truncatedVariable ? 8 : 16;
    return r;
}

ByteArray ipPacketVariables(const Device& d) { return deviceReplyVariables(deviceReply(d)); }

ByteArray ipPacketFrame(const Device& d) {
    ByteArray frame = buildDeviceReply(deviceReply(d));
    // XOR with a value other than zero changes the byte whatever it was, so the checksum cannot
    // come out right by chance.
    if (d.behaviour.badChecksum) frame.back() ^= 0x5A;
    return frame;
}

ByteArray moduleListFrame(const Device& d) {
    // Static, so the reference m stays valid and neither list is copied.
    static const std::vector<uint8_t> defaults{1, 2, 3};
    const auto& m = d.behaviour.modules.empty() ? defaults : d.behaviour.modules;
    return buildFrame(FRAME_MODULE_LIST, 0x0000, m.data(), m.size());
}

ByteArray moduleDetailsFrame(const Device& d) {
    // The data is 4 type bytes, 4 version bytes and 16 name bytes with three 0x87 bytes among
    // them, 27 in all. The name goes out whole even when truncatedVariable is set.
    ByteArray data;
    appendBigEndian16(data, d.typeMajor);
    appendBigEndian16(data, d.typeMinor);
    data.push_back(0x87);
    data.insert(data.end(), d.versions.begin(), d.versions.end());
    data.push_back(0x87);
    data.insert(data.end(), d.name.begin(), d.name.end());
    data.push_back(0x87);
    return buildFrame(FRAME_MODULE_DETAILS, 0x0000, data.data(), data.size());
}

namespace {

// A datagram from the device: from its address and port, as late as it answers.
Outgoing outgoing(const Device& d, ByteArray bytes) {
    Outgoing o;
    o.from = d.address;
    o.fromPort =
        d.behaviour.fromPort > 0 ? static_cast<uint16_t>(d.behaviour.fromPort) : TARVIK_UDP_PORT;
    o.delayMs = d.behaviour.delayMs;
    o.bytes = std::move(bytes);
    return o;
}

// The answer itself: stray bytes, an L = 0 frame, the device's frame and the padding,
// as asked for, in one datagram or split in two.
void addAnswer(const Device& d, std::vector<Outgoing>& out) {
    const Behaviour& b = d.behaviour;
    // strayBytes must not be negative, as the cast would turn it into a huge size; the behaviour
    // table allows 0 to 4096.
    ByteArray bytes(static_cast<size_t>(b.strayBytes), 0xA5);
    if (b.zeroLength) append(bytes, buildFrame(FRAME_IP_PACKET, 0x0000, nullptr, 0));
    // hostileOnly drops just the device's own frame; stray bytes, the L = 0 frame and padding are
    // still sent.
    if (!b.hostileOnly) append(bytes, ipPacketFrame(d));
    // The filler's own header and checksum count towards the size: with 100 bytes so far and
    // oversize 5000, its data is 5000 - 100 - 6 - 2 = 4892 bytes. A negative result means there is
    // no room for a filler frame, and the datagram stays as it is.
    int pad =
        b.oversizeBytes - static_cast<int>(bytes.size()) - FRAME_HEADER_SIZE - FRAME_CHECKSUM_SIZE;
    if (b.oversizeBytes > 0 && pad >= 0) {
        ByteArray filler(static_cast<size_t>(pad), 0x00);
        append(bytes, buildFrame(FILLER_FRAME_TYPE, 0x0000, filler.data(), filler.size()));
    }
    if (bytes.empty()) {
        // Nothing of the answer itself is sent.
    } else if (b.split && bytes.size() > 1) {
        size_t at = b.splitAt > 0 ? static_cast<size_t>(b.splitAt) : bytes.size() / 2;
        // Keeps at least one byte for the second datagram: a splitAt of 200 on 100 bytes gives 99
        // and 1. This is why a single byte is not split.
        at = std::min(at, bytes.size() - 1);
        out.push_back(outgoing(d, ByteArray(bytes.begin(), bytes.begin() + at)));
        out.push_back(outgoing(d, ByteArray(bytes.begin() + at, bytes.end())));
    } else {
        out.push_back(outgoing(d, std::move(bytes)));
    }
}

// What follows the answer: module frames, random junk, then the hostile frames.
void addExtras(const Device& d, std::mt19937& junk, std::vector<Outgoing>& out) {
    const Behaviour& b = d.behaviour;
    if (b.moduleList) out.push_back(outgoing(d, moduleListFrame(d)));
    if (b.moduleDetails) out.push_back(outgoing(d, moduleDetailsFrame(d)));
    for (int j = 0; j < b.junkFlood; ++j) {
        ByteArray bytes(static_cast<size_t>(std::max(1, b.junkSize)));
        for (auto& x : bytes) x = static_cast<uint8_t>(junk());
        out.push_back(outgoing(d, std::move(bytes)));
    }
    if (b.loneHeader >= 0) {
        ByteArray header = buildFrame(FRAME_IP_PACKET, 0x0000, nullptr, 0);
        header.resize(FRAME_HEADER_SIZE);
        header[4] = static_cast<uint8_t>(b.loneHeader >> 8);
        header[5] = static_cast<uint8_t>(b.loneHeader);
        out.push_back(outgoing(d, std::move(header)));
    }
    if (b.hugeFrame > 0) {
        ByteArray frame = hugeFrame(b.hugeFrame);
        size_t step = static_cast<size_t>(std::max(1, b.chunk));
        for (size_t at = 0; at < frame.size(); at += step) {
            size_t end = std::min(frame.size(), at + step);
            out.push_back(outgoing(d, ByteArray(frame.begin() + static_cast<long>(at),
                                                frame.begin() + static_cast<long>(end))));
        }
    }
    if (b.moduleFlood > 0) {
        ByteArray modules(static_cast<size_t>(std::max(1, b.moduleSize)));
        for (size_t i = 0; i < modules.size(); ++i) modules[i] = static_cast<uint8_t>(i);
        const ByteArray frame =
            buildFrame(FRAME_MODULE_LIST, 0x0000, modules.data(), modules.size());
        const size_t step = static_cast<size_t>(std::max(1, b.chunk));
        for (int n = 0; n < b.moduleFlood; ++n) {
            for (size_t at = 0; at < frame.size(); at += step) {
                const size_t end = std::min(frame.size(), at + step);
                out.push_back(outgoing(d, ByteArray(frame.begin() + static_cast<long>(at),
                                                    frame.begin() + static_cast<long>(end))));
            }
        }
    }
    if (b.flood > 0) {
        const int perDatagram = std::max(1, b.floodPerDatagram);
        const int datagrams = (b.flood + perDatagram - 1) / perDatagram;
        uint32_t frame = 0;
        for (int j = 0; j < datagrams; ++j) {
            ByteArray bytes;
            for (int k = 0; k < perDatagram && frame < static_cast<uint32_t>(b.flood); ++k)
                append(bytes, floodFrame(b.floodKind, frame++));
            Outgoing o = outgoing(d, std::move(bytes));
            o.delayMs += static_cast<int>(int64_t{b.floodSpreadMs} * j / datagrams);
            out.push_back(std::move(o));
        }
    }
}

}  // namespace

std::vector<Outgoing> answerScan(const std::vector<Device>& devices, uint32_t junkSeed,
                                 uint32_t requestNumber) {
    std::vector<Outgoing> out;
    // Seeded anew on each call, so equal arguments give equal junk.
    std::mt19937 junk(junkSeed);

    // Devices that share datagrams or IP packets, gathered in order.
    std::vector<const Device*> frameGroup;
    // The groups hold pointers into devices, which stays unchanged during the call.
    std::vector<const Device*> packetGroup;
    // Sender, port and delay come from the group's first device. Each device still has its own
    // frame, so one can have a wrong checksum while the others are right; splitting, stray bytes
    // and extras do not apply to grouped devices.
    auto flushFrames = [&] {
        if (frameGroup.empty()) return;
        ByteArray bytes;
        for (const Device* d : frameGroup) append(bytes, ipPacketFrame(*d));
        out.push_back(outgoing(*frameGroup.front(), std::move(bytes)));
        frameGroup.clear();
    };
    // All variables go into one frame with one checksum, so badChecksum of a single device has no
    // effect here.
    auto flushPacket = [&] {
        if (packetGroup.empty()) return;
        ByteArray vars;
        for (const Device* d : packetGroup) append(vars, ipPacketVariables(*d));
        ByteArray frame = buildFrame(FRAME_IP_PACKET, 0x0000, vars.data(), vars.size());
        out.push_back(outgoing(*packetGroup.front(), std::move(frame)));
        packetGroup.clear();
    };

    for (const Device& d : devices) {
        const Behaviour& b = d.behaviour;
        if (b.silent) continue;
        // With scans = 2, requests 1 and 2 are answered and the third is not; 0 sets no limit.
        if (b.scans > 0 && requestNumber > static_cast<uint32_t>(b.scans)) continue;
        int group = b.groupSize > 0 ? b.groupSize : 1;
        // Tested first, so it wins when severalFrames is set as well. The group is closed by the
        // size set on the device just added: 120 devices at 50 give packets of 50, 50 and 20, the
        // last one sent after the loop.
        if (b.sharedPacket) {
            packetGroup.push_back(&d);
            if (static_cast<int>(packetGroup.size()) >= group) flushPacket();
            continue;
        }
        if (b.severalFrames) {
            frameGroup.push_back(&d);
            if (static_cast<int>(frameGroup.size()) >= group) flushFrames();
            continue;
        }
        // The extras are repeated along with the answer, and random junk differs from round to
        // round because the generator runs on.
        for (int r = 0; r < std::max(1, b.repeat); ++r) {
            addAnswer(d, out);
            addExtras(d, junk, out);
        }
    }
    // Sends groups that did not fill up; without this their devices would never answer.
    flushFrames();
    flushPacket();
    return out;
}

}  // namespace sim
