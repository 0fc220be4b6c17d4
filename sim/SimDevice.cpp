#include "SimDevice.h"

#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "Ipv4Address.h"
#include "TextHelpers.h"

namespace sim {

namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

void append(ByteArray& to, const ByteArray& from) { to.insert(to.end(), from.begin(), from.end()); }

void appendBigEndian16(ByteArray& to, uint16_t v) {
    to.push_back(static_cast<uint8_t>(v >> 8));
    to.push_back(static_cast<uint8_t>(v));
}

// A frame of a type no reader decodes, used to pad a datagram.
constexpr uint16_t FILLER_FRAME_TYPE = 0x0030;

// A device of a junk frame: MAC 02-4A-4E-xx-xx-xx from its number, named "Junk".
Device junkDevice(uint32_t i) {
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
    ByteArray data(static_cast<size_t>(std::max(0, length)), 0x00);
    ByteArray inner = ipPacketFrame(ghost);
    std::copy(inner.begin(), inner.begin() + std::min(inner.size(), data.size()), data.begin());
    return buildFrame(FRAME_IP_PACKET, 0x0000, data.data(), data.size());
}

uint32_t toHostOrder(const std::array<uint8_t, 4>& a) {
    return (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
}

std::array<uint8_t, 4> fromHostOrder(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

std::array<uint8_t, 4> maskFromPrefix(int prefix) {
    uint32_t m = prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
    return fromHostOrder(m);
}

int prefixFromMask(const std::array<uint8_t, 4>& mask) {
    uint32_t m = toHostOrder(mask);
    int prefix = 0;
    while (prefix < 32 && (m & (0x80000000u >> prefix))) ++prefix;
    return toHostOrder(maskFromPrefix(prefix)) == m ? prefix : -1;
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
    r.unknownVariable = b.unknownVariable ? b.unknownCode : -1;
    r.nameBytes = b.truncatedVariable ? 8 : 16;
    return r;
}

ByteArray ipPacketVariables(const Device& d) { return deviceReplyVariables(deviceReply(d)); }

ByteArray ipPacketFrame(const Device& d) {
    ByteArray frame = buildDeviceReply(deviceReply(d));
    if (d.behaviour.badChecksum) frame.back() ^= 0x5A;
    return frame;
}

ByteArray moduleListFrame(const Device& d) {
    static const std::vector<uint8_t> defaults{1, 2, 3};
    const auto& m = d.behaviour.modules.empty() ? defaults : d.behaviour.modules;
    return buildFrame(FRAME_MODULE_LIST, 0x0000, m.data(), m.size());
}

ByteArray moduleDetailsFrame(const Device& d) {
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

std::vector<Outgoing> answerScan(const std::vector<Device>& devices, uint32_t junkSeed,
                                 uint32_t requestNumber) {
    std::vector<Outgoing> out;
    std::mt19937 junk(junkSeed);
    auto outgoing = [](const Device& d, ByteArray bytes) {
        Outgoing o;
        o.from = d.address;
        o.fromPort = d.behaviour.fromPort > 0 ? static_cast<uint16_t>(d.behaviour.fromPort)
                                              : TARVIK_UDP_PORT;
        o.delayMs = d.behaviour.delayMs;
        o.bytes = std::move(bytes);
        return o;
    };

    // Devices that share datagrams or IP packets, gathered in order.
    std::vector<const Device*> frameGroup;
    std::vector<const Device*> packetGroup;
    auto flushFrames = [&] {
        if (frameGroup.empty()) return;
        ByteArray bytes;
        for (const Device* d : frameGroup) append(bytes, ipPacketFrame(*d));
        out.push_back(outgoing(*frameGroup.front(), std::move(bytes)));
        frameGroup.clear();
    };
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
        if (b.scans > 0 && requestNumber > static_cast<uint32_t>(b.scans)) continue;
        int group = b.groupSize > 0 ? b.groupSize : 1;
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
        for (int r = 0; r < std::max(1, b.repeat); ++r) {
            ByteArray bytes(static_cast<size_t>(b.strayBytes), 0xA5);
            if (b.zeroLength) append(bytes, buildFrame(FRAME_IP_PACKET, 0x0000, nullptr, 0));
            if (!b.hostileOnly) append(bytes, ipPacketFrame(d));
            int pad = b.oversizeBytes - static_cast<int>(bytes.size()) - FRAME_HEADER_SIZE -
                      FRAME_CHECKSUM_SIZE;
            if (b.oversizeBytes > 0 && pad >= 0) {
                ByteArray filler(static_cast<size_t>(pad), 0x00);
                append(bytes, buildFrame(FILLER_FRAME_TYPE, 0x0000, filler.data(), filler.size()));
            }
            if (bytes.empty()) {
                // Nothing of the answer itself is sent.
            } else if (b.split && bytes.size() > 1) {
                size_t at = b.splitAt > 0 ? static_cast<size_t>(b.splitAt) : bytes.size() / 2;
                at = std::min(at, bytes.size() - 1);
                out.push_back(outgoing(d, ByteArray(bytes.begin(), bytes.begin() + at)));
                out.push_back(outgoing(d, ByteArray(bytes.begin() + at, bytes.end())));
            } else {
                out.push_back(outgoing(d, std::move(bytes)));
            }
            if (b.moduleList) out.push_back(outgoing(d, moduleListFrame(d)));
            if (b.moduleDetails) out.push_back(outgoing(d, moduleDetailsFrame(d)));
            for (int j = 0; j < b.junkFlood; ++j) {
                ByteArray bytes2(static_cast<size_t>(std::max(1, b.junkSize)));
                for (auto& x : bytes2) x = static_cast<uint8_t>(junk());
                out.push_back(outgoing(d, std::move(bytes2)));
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
            if (b.flood > 0) {
                const int perDatagram = std::max(1, b.floodPerDatagram);
                const int datagrams = (b.flood + perDatagram - 1) / perDatagram;
                uint32_t frame = 0;
                for (int j = 0; j < datagrams; ++j) {
                    ByteArray bytes2;
                    for (int k = 0; k < perDatagram && frame < static_cast<uint32_t>(b.flood); ++k)
                        append(bytes2, floodFrame(b.floodKind, frame++));
                    Outgoing o = outgoing(d, std::move(bytes2));
                    o.delayMs += static_cast<int>(int64_t{b.floodSpreadMs} * j / datagrams);
                    out.push_back(std::move(o));
                }
            }
        }
    }
    flushFrames();
    flushPacket();
    return out;
}

bool resolveMacReferences(std::vector<Device>& devices, std::string* error) {
    for (size_t i = 0; i < devices.size(); ++i) {
        int ref = devices[i].behaviour.macOf;
        if (ref < 0) continue;
        if (ref >= static_cast<int>(devices.size())) {
            setError(error, "device " + std::to_string(i) + ": mac-of=" + std::to_string(ref) +
                                " names no device");
            return false;
        }
        devices[i].mac = devices[static_cast<size_t>(ref)].mac;
    }
    return true;
}

bool parseDeviceText(std::string_view text, const Behaviour& base, Device& d, std::string* error) {
    d = Device{};
    d.behaviour = base;
    bool haveMac = false, haveAddress = false;
    for (std::string_view item : splitOn(text, ',')) {
        item = trim(item);
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            setError(error, "device item without '=': \"" + std::string(item) + "\"");
            return false;
        }
        std::string_view key = trim(item.substr(0, eq));
        std::string_view value = trim(item.substr(eq + 1));
        bool ok = true;
        if (key == "mac")
            ok = haveMac = parseMac(value, d.mac);
        else if (key == "addr" || key == "address")
            ok = haveAddress = parseAddressWithPrefix(value, d.address, d.prefix);
        else if (key == "type") {
            auto parts = splitOn(value, '.');
            long long a = 0, b = 0;
            ok = parts.size() == 2 && parseNumber(parts[0], 0, 65535, a) &&
                 parseNumber(parts[1], 0, 65535, b);
            d.typeMajor = static_cast<uint16_t>(a);
            d.typeMinor = static_cast<uint16_t>(b);
        } else if (key == "versions") {
            auto parts = splitOn(value, '.');
            ok = parts.size() == 4;
            for (size_t i = 0; ok && i < 4; ++i) {
                long long v = 0;
                ok = parseNumber(parts[i], 0, 255, v);
                d.versions[i] = static_cast<uint8_t>(v);
            }
        } else if (key == "name")
            d.name = nameBytes(value);
        else if (key == "name_hex" || key == "name-hex") {
            std::vector<uint8_t> bytes;
            ok = parseHex(value, bytes) && bytes.size() <= 16;
            d.name = {};
            std::copy(bytes.begin(), bytes.end(), d.name.begin());
        } else if (key == "behaviour" || key == "behavior") {
            if (!applyBehaviourText(value, d.behaviour, error)) return false;
        } else {
            setError(error, "unknown device item \"" + std::string(key) + "\"");
            return false;
        }
        if (!ok) {
            setError(error, "bad device item \"" + std::string(item) + "\"");
            return false;
        }
    }
    if (!haveMac || !haveAddress) {
        setError(error, "a device needs mac= and addr=: \"" + std::string(text) + "\"");
        return false;
    }
    return true;
}

bool generateDevices(int count, std::string_view baseAddress, std::string_view macBase,
                     const Device& pattern, std::vector<Device>& out, std::string* error) {
    std::array<uint8_t, 4> base{};
    int prefix = 24;
    if (!parseAddressWithPrefix(baseAddress, base, prefix)) {
        setError(error, "bad --base \"" + std::string(baseAddress) + "\" (want A.B.C.D/PREFIX)");
        return false;
    }
    std::array<uint8_t, 6> mac0{};
    if (!parseMac(macBase, mac0)) {
        setError(error, "bad --mac-base \"" + std::string(macBase) + "\"");
        return false;
    }
    uint64_t macValue = 0;
    for (uint8_t x : mac0) macValue = (macValue << 8) | x;
    uint32_t first = toHostOrder(base);
    if (count < 0 || uint64_t{first} + static_cast<uint64_t>(count) > 0xFFFFFFFFull) {
        setError(error, "--count runs past the end of the address space");
        return false;
    }
    out.reserve(out.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Device d = pattern;
        d.address = fromHostOrder(first + static_cast<uint32_t>(i));
        d.prefix = prefix;
        uint64_t m = macValue + static_cast<uint64_t>(i);
        for (int k = 5; k >= 0; --k) {
            d.mac[static_cast<size_t>(k)] = static_cast<uint8_t>(m);
            m >>= 8;
        }
        char name[17];
        std::snprintf(name, sizeof name, "Sim-%d", i);
        d.name = nameBytes(name);
        out.push_back(d);
    }
    return true;
}

namespace {

// A JSON behaviour: either a text string or an object of the same keys.
bool applyJsonBehaviour(const nlohmann::json& j, Behaviour& b, std::string* error) {
    if (j.is_string()) return applyBehaviourText(j.get<std::string>(), b, error);
    if (!j.is_object()) {
        setError(error, "\"behaviour\" must be an object or a string");
        return false;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string item = it.key();
        const auto& v = it.value();
        if (v.is_boolean())
            item += v.get<bool>() ? "=1" : "=0";
        else if (v.is_number_integer())
            item += "=" + std::to_string(v.get<long long>());
        else if (v.is_string())
            item += "=" + v.get<std::string>();
        else {
            setError(error, "behaviour \"" + it.key() + "\": want a boolean, number or string");
            return false;
        }
        if (item.find(';') != std::string::npos || item.find(',') != std::string::npos) {
            setError(error, "behaviour \"" + it.key() + "\": no ',' or ';' in values");
            return false;
        }
        if (!applyBehaviourText(item, b, error)) return false;
    }
    return true;
}

}  // namespace

bool parseDeviceJson(std::string_view text, const Behaviour& base, std::vector<Device>& out,
                     std::string* error) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        setError(error, "the device file is not valid JSON");
        return false;
    }
    const nlohmann::json* list = &doc;
    Behaviour fileBase = base;
    if (doc.is_object()) {
        if (doc.contains("behaviour") && !applyJsonBehaviour(doc["behaviour"], fileBase, error))
            return false;
        if (!doc.contains("devices")) {
            setError(error, "the device file has no \"devices\" list");
            return false;
        }
        list = &doc["devices"];
    }
    if (!list->is_array()) {
        setError(error, "\"devices\" must be a list");
        return false;
    }
    size_t index = 0;
    for (const auto& j : *list) {
        std::string where = "device " + std::to_string(index++) + ": ";
        if (!j.is_object()) {
            setError(error, where + "not an object");
            return false;
        }
        Device d;
        d.behaviour = fileBase;
        try {
            if (!j.contains("mac") || !parseMac(j["mac"].get<std::string>(), d.mac)) {
                setError(error, where + "missing or bad \"mac\"");
                return false;
            }
            if (!j.contains("address") ||
                !parseAddressWithPrefix(j["address"].get<std::string>(), d.address, d.prefix)) {
                setError(error, where + "missing or bad \"address\" (want A.B.C.D/PREFIX)");
                return false;
            }
            if (j.contains("type")) {
                auto t = j["type"].get<std::vector<int>>();
                if (t.size() != 2 || t[0] < 0 || t[0] > 65535 || t[1] < 0 || t[1] > 65535) {
                    setError(error, where + "\"type\" wants [major, minor]");
                    return false;
                }
                d.typeMajor = static_cast<uint16_t>(t[0]);
                d.typeMinor = static_cast<uint16_t>(t[1]);
            }
            if (j.contains("versions")) {
                auto v = j["versions"].get<std::vector<int>>();
                if (v.size() != 4) {
                    setError(error, where + "\"versions\" wants four bytes");
                    return false;
                }
                for (size_t i = 0; i < 4; ++i) {
                    if (v[i] < 0 || v[i] > 255) {
                        setError(error, where + "\"versions\" wants four bytes");
                        return false;
                    }
                    d.versions[i] = static_cast<uint8_t>(v[i]);
                }
            }
            if (j.contains("name")) d.name = nameBytes(j["name"].get<std::string>());
            if (j.contains("name_hex")) {
                std::vector<uint8_t> bytes;
                if (!parseHex(j["name_hex"].get<std::string>(), bytes) || bytes.size() > 16) {
                    setError(error, where + "\"name_hex\" wants up to 16 bytes in hex");
                    return false;
                }
                d.name = {};
                std::copy(bytes.begin(), bytes.end(), d.name.begin());
            }
            if (j.contains("behaviour") && !applyJsonBehaviour(j["behaviour"], d.behaviour, error))
                return false;
        } catch (const nlohmann::json::exception& e) {
            setError(error, where + e.what());
            return false;
        }
        out.push_back(d);
    }
    return true;
}

std::string describeDevice(const Device& d) {
    char type[16];
    std::snprintf(type, sizeof type, "%u.%u", d.typeMajor, d.typeMinor);
    return "mac=" + macText(d.mac.data()) + " address=" + Ipv4Address::fromBytes(d.address).text() +
           "/" + std::to_string(d.prefix) + " type=" + type +
           " versions=" + hexText(d.versions.data(), 4) + " name=" + hexText(d.name.data(), 16);
}

}  // namespace sim
