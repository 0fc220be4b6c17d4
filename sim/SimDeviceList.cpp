/*
 * Turns command-line device texts, a JSON file and generated ranges into one list of Device
 * values. loadDevices drives it: behaviours meant for the whole list are gathered first and handed
 * down as the base from which each new device starts. The file's devices, the texts and the
 * generated devices are then appended to the same vector, so a device's index is its place in that
 * order. Per-device behaviours and MAC references come last because they name devices by index.
 * Parsers return false at the first bad item and put the reason in error; out may then already
 * hold devices from before the failure.
 */
#include "SimDeviceList.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Ipv4Address.h"
#include "TextHelpers.h"

namespace sim {

namespace {

// With a null error the text is dropped, so a caller that needs just the true or false result can
// pass none.
void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // An empty file still counts as read: text becomes empty and the result is true, which leaves
    // it to the JSON parser to reject it.
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// The device index before the ':' of INDEX:BEHAVIOURS, read as strtol reads it; -1 when
// there is none.
long deviceIndexOf(const std::string& text) {
    const size_t colon = text.find(':');
    // Without a colon the text carries no index at all. -1 is outside the range of device indexes,
    // so loadDevices can report this and a bad number with one range check.
    if (colon == std::string::npos) return -1;
    const std::string digits = text.substr(0, colon);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like an overflow here.
    errno = 0;
    const long index = std::strtol(digits.c_str(), &end, 10);
    // end stays at the start when no digits were read, as for "x:split". "3:delay=5" gives 3,
    // while a number too large for long gives -1 instead of the clamped value strtol returns.
    return end == digits.c_str() || errno == ERANGE ? -1 : index;
}

}  // namespace

bool resolveMacReferences(std::vector<Device>& devices, std::string* error) {
    // The walk goes front to back, so a reference to an earlier device picks up its resolved MAC.
    // If device 1 has mac-of=0 and device 2 has mac-of=1, both end with the MAC of device 0.
    for (size_t i = 0; i < devices.size(); ++i) {
        int ref = devices[i].behaviour.macOf;
        // A negative macOf means the device keeps its own MAC.
        if (ref < 0) continue;
        // Indexes start at 0, so with three devices mac-of=3 is already out of range. Devices
        // before the bad one keep the MACs copied so far.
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
    // d is reset before the base behaviour is set, so nothing the caller left in it survives, and
    // the items of the text then apply on top of that behaviour.
    d = Device{};
    d.behaviour = base;
    bool haveMac = false, haveAddress = false;
    if (!applyDeviceText(text, d, &haveMac, &haveAddress, error)) return false;
    // These two have no usable default, whereas other items may be left out and keep the value a
    // fresh Device has.
    if (!haveMac || !haveAddress) {
        setError(error, "a device needs mac= and addr=: \"" + std::string(text) + "\"");
        return false;
    }
    return true;
}

bool applyDeviceText(std::string_view text, Device& d, bool* haveMacOut, bool* haveAddressOut,
                     std::string* error) {
    bool haveMac = false, haveAddress = false;
    // Items apply from left to right, so a repeated key takes the later value. On failure the
    // items before the bad one have already changed d.
    for (std::string_view item : splitOn(text, ',')) {
        item = trim(item);
        // Lets doubled or trailing commas pass without an error.
        if (item.empty()) continue;
        // The split is at the first '=', so "behaviour=delay=5" gives the key "behaviour" and the
        // value "delay=5".
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            setError(error, "device item without '=': \"" + std::string(item) + "\"");
            return false;
        }
        std::string_view key = trim(item.substr(0, eq));
        std::string_view value = trim(item.substr(eq + 1));
        bool ok = true;
        // The flag and ok take the same result, so haveMac is true just when a MAC was really
        // parsed; addr= works the same way.
        if (key == "mac")
            ok = haveMac = parseMac(value, d.mac);
        else if (key == "addr" || key == "address")
            ok = haveAddress = parseAddressWithPrefix(value, d.address, d.prefix);
        else if (key == "type") {
            auto parts = splitOn(value, '.');
            long long a = 0, b = 0;
            // The second part is looked at only when there are exactly two, so "5" fails without
            // reading past the list. "5.2" gives major 5 and minor 2.
            ok = parts.size() == 2 && parseNumber(parts[0], 0, 65535, a) &&
                 parseNumber(parts[1], 0, 65535, b);
            d.typeMajor = static_cast<uint16_t>(a);
            d.typeMinor = static_cast<uint16_t>(b);
        } else if (key == "versions") {
            auto parts = splitOn(value, '.');
            ok = parts.size() == 4;
            // ok is part of the loop condition: a wrong number of parts skips the loop, and the
            // first part outside 0 to 255 ends it.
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
            // Returns at once because applyBehaviourText has been given error itself; going on to
            // the general message below would overwrite its reason.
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
    // The caller's flags are written on success only, and either pointer may be null.
    if (haveMacOut) *haveMacOut = haveMac;
    if (haveAddressOut) *haveAddressOut = haveAddress;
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
    // The six bytes become one number, first byte highest, so that adding the device number
    // carries from byte to byte.
    uint64_t macValue = 0;
    for (uint8_t x : mac0) macValue = (macValue << 8) | x;
    const Ipv4Address first = Ipv4Address::fromBytes(base);
    if (count < 0 || uint64_t{first.value()} + static_cast<uint64_t>(count) > 0xFFFFFFFFull) {
        setError(error, "--count runs past the end of the address space");
        return false;
    }
    out.reserve(out.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The pattern supplies type, versions and behaviour; its address, prefix, MAC and name are
        // replaced below.
        Device d = pattern;
        d.address = (first + static_cast<uint32_t>(i)).bytes();
        d.prefix = prefix;
        uint64_t m = macValue + static_cast<uint64_t>(i);
        // Fills the MAC from its last byte backwards. With the base 02-54-53-00-00-FF, device 1
        // gets 02-54-53-00-01-00.
        for (int k = 5; k >= 0; --k) {
            d.mac[static_cast<size_t>(k)] = static_cast<uint8_t>(m);
            m >>= 8;
        }
        // Room for "Sim-", the ten digits of the largest int and the closing zero. The number
        // restarts at 0 in each call, so it differs from the index in out when devices were there
        // before.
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
    // Each member is turned back into KEY=VALUE text and goes through applyBehaviourText, so JSON
    // and flags share one set of keys and checks. {"delay": 5} becomes "delay=5", and a true value
    // becomes "=1".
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
        // These characters separate items in the text form. A value holding one could be read as
        // further behaviours, so it is refused before the text parser sees it.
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
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception, which is why this call can stand outside the try block.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        setError(error, "the device file is not valid JSON");
        return false;
    }
    const nlohmann::json* list = &doc;
    // Behaviours are layered: the caller's base, then the file's own "behaviour", then that of the
    // single device. Each layer works on a copy, so one device's settings do not reach the next.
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
    // Reached for both accepted forms, a bare array and an object with "devices". A document that
    // is just a number or a string also ends here.
    if (!list->is_array()) {
        setError(error, "\"devices\" must be a list");
        return false;
    }
    size_t index = 0;
    for (const auto& j : *list) {
        // The number counts from 0 within the file. loadDevices reads the file first, so for a
        // list that starts empty it is also the index that mac-of and --device-behaviour use.
        std::string where = "device " + std::to_string(index++) + ": ";
        if (!j.is_object()) {
            setError(error, where + "not an object");
            return false;
        }
        Device d;
        d.behaviour = fileBase;
        // The get calls throw when a value has the wrong JSON type, such as a number for "mac".
        // The handler below turns that into an ordinary error that names the device.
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
            // Read after "name", so "name_hex" wins when a device has both.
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
        // A device is added once all its members have been accepted, so a bad one never enters the
        // list, though those before it stay there.
        out.push_back(d);
    }
    return true;
}

std::string describeDevice(const Device& d) {
    char type[16];
    std::snprintf(type, sizeof type, "%u.%u", d.typeMajor, d.typeMinor);
    // The name is written as hex because it may hold bytes that are not printable, and the result
    // has to stay on one line.
    return "mac=" + macText(d.mac.data()) + " address=" + Ipv4Address::fromBytes(d.address).text() +
           "/" + std::to_string(d.prefix) + " type=" + type +
           " versions=" + hexText(d.versions.data(), 4) + " name=" + hexText(d.name.data(), 16);
}

bool loadDevices(const DeviceSources& from, std::vector<Device>& out, std::string* error) {
    // The helpers write their reason here, so that fail can put the flag or file name in front of
    // it before it reaches the caller.
    std::string why;
    auto fail = [&](const std::string& text) {
        setError(error, text);
        return false;
    };
    Behaviour every;
    for (const auto& b : from.behaviours) {
        if (!applyBehaviourText(b, every, &why)) return fail("--behaviour: " + why);
    }
    if (!from.file.empty()) {
        std::string text;
        if (!readFile(from.file, text)) return fail("cannot read " + from.file);
        if (!parseDeviceJson(text, every, out, &why)) return fail(from.file + ": " + why);
    }
    for (const auto& text : from.texts) {
        Device d;
        if (!parseDeviceText(text, every, d, &why)) return fail("--device: " + why);
        out.push_back(d);
    }
    if (from.count > 0) {
        // The pattern goes through the ordinary text parser so that type and versions get the same
        // checks as in --device. The zero MAC and address are there because that parser demands
        // both; generateDevices replaces them in each device.
        Device pattern;
        if (!parseDeviceText("mac=00-00-00-00-00-00,addr=0.0.0.0,type=" + from.type +
                                 ",versions=" + from.versions,
                             every, pattern, &why))
            return fail("--type/--versions: " + why);
        if (from.base.empty()) return fail("--count needs --base A.B.C.D/PREFIX");
        if (!generateDevices(from.count, from.base, from.macBase, pattern, out, &why))
            return fail(why);
    }
    // Runs once the list is complete, so an index may name a device from the file, a text or the
    // generated range. These settings go on top of what the device already has.
    for (const auto& text : from.deviceBehaviours) {
        const long index = deviceIndexOf(text);
        if (index < 0 || index >= static_cast<long>(out.size()))
            return fail("--device-behaviour \"" + text +
                        "\": want INDEX:BEHAVIOURS with a device index");
        // The index check above has passed, so the colon is known to be there. The behaviours may
        // hold further colons, since the first one ends the index.
        if (!applyBehaviourText(text.substr(text.find(':') + 1),
                                out[static_cast<size_t>(index)].behaviour, &why))
            return fail("--device-behaviour: " + why);
    }
    // Has to be last: a mac-of may have been set by any step above, and it may point at a device
    // added after the one that names it.
    return resolveMacReferences(out, error);
}

}  // namespace sim
