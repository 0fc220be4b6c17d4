#include "SimBehaviour.h"

#include <algorithm>
#include <cstdio>

#include "SimText.h"

namespace sim {

namespace {

using V = BehaviourValue;
using B = Behaviour;

// The flood-kind row of the table keeps a span onto this array, so it needs static storage and
// must stand before the table. The names are what a user types after "flood-kind=".
constexpr BehaviourChoice kFloodKinds[] = {{"mix", FLOOD_MIX},
                                           {"bad-checksum", FLOOD_BAD_CHECKSUM},
                                           {"other-type", FLOOD_OTHER_TYPE},
                                           {"zero-length", FLOOD_ZERO_LENGTH},
                                           {"unknown-var", FLOOD_UNKNOWN_VARIABLE}};

// The behaviours: name, value, range, default, field and help. The parser and the help
// read nothing else.
// clang-format off
constexpr BehaviourKey kBehaviours[] = {
    {.name = "delay", .value = V::Number, .placeholder = "MS", .max = 3600000,
     .number = &B::delayMs, .help = "answer MS milliseconds after the request"},
    {.name = "silent", .on = &B::silent, .help = "never answer a scan request"},
    {.name = "split", .value = V::Number, .placeholder = "N", .valueOptional = true,
     .max = 65535, .switchedOffByZero = true, .on = &B::split, .number = &B::splitAt,
     .help = "send the answer as two datagrams (first N bytes; default half)"},
    {.name = "several-frames", .on = &B::severalFrames,
     .help = "flagged devices answer together: one frame each, several\n"
             "frames in one datagram (from the first device's address)"},
    {.name = "shared-packet", .on = &B::sharedPacket,
     .help = "flagged devices are described together in one IP packet"},
    {.name = "group", .value = V::Number, .placeholder = "N", .min = 1, .max = 10000,
     .defaultValue = 50, .number = &B::groupSize,
     .help = "devices per shared datagram or packet (default {})"},
    {.name = "bad-checksum", .on = &B::badChecksum,
     .help = "the answer frame carries a wrong checksum"},
    {.name = "zero-length", .on = &B::zeroLength,
     .help = "an 8-byte frame with L = 0 goes first in the datagram"},
    {.name = "unknown-var", .value = V::Number, .placeholder = "CODE", .valueOptional = true,
     .max = 255, .defaultValue = 0x02, .on = &B::unknownVariable, .number = &B::unknownCode,
     .helpInHex = true, .help = "an unknown variable (default code {}) follows VAR_MAC"},
    {.name = "truncated-var", .on = &B::truncatedVariable,
     .help = "VAR_NAME carries only 8 of its 16 bytes"},
    {.name = "stray", .value = V::Number, .placeholder = "N", .valueOptional = true,
     .max = 4096, .defaultValue = 3, .number = &B::strayBytes,
     .help = "N junk bytes (0xA5, default {}) before the frame"},
    {.name = "oversize", .value = V::Number, .placeholder = "N", .valueOptional = true,
     .max = 65507, .defaultValue = 5000, .number = &B::oversizeBytes,
     .help = "pad the datagram to N bytes (default {}) with a frame of\n"
             "a type nobody reads"},
    {.name = "module-list", .value = V::Bytes, .placeholder = "HEX", .valueOptional = true,
     .on = &B::moduleList, .bytes = &B::modules,
     .help = "also send a module-list frame (default modules 01 02 03)"},
    {.name = "module-details", .on = &B::moduleDetails,
     .help = "also send a 27-byte module-details frame"},
    {.name = "no-mac", .on = &B::noMac, .help = "the IP packet carries no VAR_MAC"},
    {.name = "mac-of", .value = V::Number, .placeholder = "I", .max = 1 << 24,
     .defaultValue = -1, .number = &B::macOf,
     .help = "use the MAC of device I (two devices with one MAC)"},
    {.name = "junk-flood", .value = V::Number, .placeholder = "N", .valueOptional = true,
     .max = 1000000, .defaultValue = 100, .number = &B::junkFlood,
     .help = "N datagrams of random bytes after the answer (default {})"},
    {.name = "junk-size", .value = V::Number, .placeholder = "N", .min = 1, .max = 65507,
     .defaultValue = 64, .number = &B::junkSize,
     .help = "size of each junk datagram (default {})"},
    {.name = "from-port", .value = V::Number, .placeholder = "P", .min = 1, .max = 65535,
     .number = &B::fromPort, .help = "answer from UDP port P instead of 7010"},
    {.name = "repeat", .value = V::Number, .placeholder = "N", .min = 1, .max = 1000,
     .defaultValue = 1, .number = &B::repeat, .help = "send the whole answer N times"},
    {.name = "apply-delay", .value = V::Number, .placeholder = "MS", .max = 3600000,
     .number = &B::applyDelayMs,
     .help = "after an address change, answer nothing for MS milliseconds,\n"
             "then answer at the new address"},
    {.name = "false-move", .on = &B::falseMove,
     .help = "never take an address change: stay at the old address while a\n"
             "twin with this MAC answers at the new one (a peer that says\n"
             "the device moved)"},

    {.name = "hostile-only", .on = &B::hostileOnly, .hostile = true,
     .help = "send only the junk and hostile frames, not the answer"},
    {.name = "scans", .value = V::Number, .placeholder = "N", .max = 1000000,
     .number = &B::scans, .hostile = true,
     .help = "answer only the first N scan requests (then keep quiet)"},
    {.name = "flood", .value = V::Number, .placeholder = "N", .valueOptional = true,
     .max = 10000000, .defaultValue = 100000, .number = &B::flood, .hostile = true,
     .help = "N well-framed junk frames (default {}) that list nothing"},
    {.name = "flood-kind", .value = V::Choice, .placeholder = "K", .defaultValue = FLOOD_MIX,
     .number = &B::floodKind, .choices = kFloodKinds, .hostile = true,
     .help = "mix (default: the four in turn), bad-checksum, other-type\n"
             "(types no reader takes), zero-length (L = 0), unknown-var\n"
             "(IP packets with an unknown variable code)"},
    {.name = "flood-per-datagram", .value = V::Number, .placeholder = "N", .min = 1,
     .max = 65535, .defaultValue = 1, .number = &B::floodPerDatagram, .hostile = true,
     .help = "junk frames per datagram (default {})"},
    {.name = "flood-spread", .value = V::Number, .placeholder = "MS", .max = 3600000,
     .number = &B::floodSpreadMs, .hostile = true,
     .help = "spread the flood's datagrams evenly over MS milliseconds"},
    {.name = "huge-frame", .value = V::Number, .placeholder = "L", .valueOptional = true,
     .min = 1, .max = 65535, .defaultValue = 65535, .number = &B::hugeFrame, .hostile = true,
     .help = "a frame declaring L (default {}), sent whole in datagrams\n"
             "of `chunk` bytes; its data starts with the frame of a device\n"
             "\"Ghost\" (02-47-48-4F-53-54) that must never be listed"},
    {.name = "chunk", .value = V::Number, .placeholder = "N", .min = 1, .max = 65507,
     .defaultValue = 4096, .number = &B::chunk, .hostile = true,
     .help = "bytes per datagram of a huge frame (default {})"},
    {.name = "module-flood", .value = V::Number, .placeholder = "N", .valueOptional = true,
     .min = 1, .max = 100000, .defaultValue = 400, .number = &B::moduleFlood, .hostile = true,
     .help = "N module-list frames (default {}) of `module-size` modules,\n"
             "each sent whole in datagrams of `chunk` bytes"},
    {.name = "module-size", .value = V::Number, .placeholder = "L", .min = 1, .max = 64992,
     .defaultValue = 64992, .number = &B::moduleSize, .hostile = true,
     .help = "modules in each frame of a module flood (default {}, the\n"
             "most that a frame the reader assembles holds)"},
    {.name = "lone-header", .value = V::Number, .placeholder = "L", .valueOptional = true,
     .max = 65535, .defaultValue = 65535, .number = &B::loneHeader, .hostile = true,
     .help = "a lone 6-byte header declaring L (default {}); the rest\n"
             "of the frame never comes"},
};
// clang-format on

void setError(std::string* error, std::string text) {
    // A caller that wants no message passes null.
    if (error) *error = std::move(text);
}

// Applies one named behaviour; value is what follows '=' (hasValue: there is a '=').
bool applyKey(const BehaviourKey& k, bool hasValue, std::string_view value, Behaviour& b) {
    // A switch needs no field but k.on, so it is finished here. The words are matched exactly:
    // "silent=ON" fails, and so does "silent=", whose empty value is none of them.
    if (k.value == V::Switch) {
        if (!hasValue || value == "1" || value == "true" || value == "on")
            b.*k.on = true;
        else if (value == "0" || value == "false" || value == "off")
            b.*k.on = false;
        else
            return false;
        return true;
    }
    // Naming a behaviour that has both a switch and a value turns the switch on, whatever the
    // value. This comes before the value is read, so b may already be changed when false is
    // returned, and it must stay ahead of the switchedOffByZero test, which can turn it off again.
    if (k.on) b.*k.on = true;
    switch (k.value) {
        case V::Number: {
            // A bare name takes the row's default, but counts as valid only if the value is
            // optional: "stray" gives 3 bytes, while "group" is refused. A bare "split" gets 0,
            // which keeps the switch on and means half the frame.
            if (!hasValue) {
                b.*k.number = static_cast<int>(k.defaultValue);
                return k.valueOptional;
            }
            long long n = 0;
            // The range check also makes the casts to int lossless, since the largest max in the
            // table is 1 << 24. A row with a larger max must still fit an int.
            if (!parseNumber(value, k.min, k.max, n)) return false;
            b.*k.number = static_cast<int>(n);
            // "split=0" and a bare "split" both leave 0 in splitAt; only the written zero switches
            // the behaviour off.
            if (k.switchedOffByZero && n == 0) b.*k.on = false;
            return true;
        }
        case V::Bytes:
            // A bare "module-list" leaves the bytes as they are. A value that yields no bytes is
            // refused, because an empty list already means the default modules.
            return !hasValue || (parseHex(value, b.*k.bytes) && !(b.*k.bytes).empty());
        case V::Choice:
            // A bare name arrives here with an empty value, matches no choice and so fails.
            for (const BehaviourChoice& c : k.choices) {
                if (value == c.name) {
                    b.*k.number = c.value;
                    return true;
                }
            }
            return false;
        // Switches have returned above; the case is here so that each kind is named.
        case V::Switch:
            break;
    }
    return false;
}

// "stray[=N]", "delay=MS", "silent".
std::string syntaxOf(const BehaviourKey& k) {
    std::string s(k.name);
    // Switches have no placeholder and are shown bare, though they also take "=on" or "=off".
    if (k.placeholder.empty()) return s;
    std::string value = "=" + std::string(k.placeholder);
    return s + (k.valueOptional ? "[" + value + "]" : value);
}

// Builds one help entry in two columns: the syntax on the left, the text from column 22 on. The
// default is put in first, then continuation lines are indented, then the left column is padded.
std::string helpOf(const BehaviourKey& k) {
    constexpr size_t TEXT_COLUMN = 22;
    std::string text(k.help);
    // Only the first "{}" is replaced, so a help text can show its default once. With helpInHex a
    // default of 2 becomes "0x02", otherwise "2".
    if (size_t at = text.find("{}"); at != std::string::npos) {
        char value[24];
        std::snprintf(value, sizeof value, k.helpInHex ? "0x%02llX" : "%lld", k.defaultValue);
        text.replace(at, 2, value);
    }
    // Each line after a break is moved under the text column. The search goes on behind the break
    // just handled, so it ends; the closing newline is added later and gets no indent.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        text.insert(at + 1, TEXT_COLUMN, ' ');
    std::string line = "  " + syntaxOf(k);
    // The inner min keeps the unsigned subtraction from wrapping when the syntax is wider than the
    // column, and the outer max keeps at least two blanks. "  silent" has 8 characters and gets 14
    // blanks; "  flood-per-datagram=N" fills all 22 and gets 2, so its text starts a little
    // further right.
    line.append(std::max<size_t>(2, TEXT_COLUMN - std::min(line.size(), TEXT_COLUMN)), ' ');
    return line + text + "\n";
}

}  // namespace

// The span looks at a constant array that lives as long as the program, so callers may keep it.
std::span<const BehaviourKey> behaviourTable() { return kBehaviours; }

// Items are applied from left to right, so the later of two equal names wins: "delay=5,delay=9"
// gives 9. The first bad item ends the work and the items before it stay applied; a caller that
// needs all or nothing passes a copy.
bool applyBehaviourText(std::string_view text, Behaviour& b, std::string* error) {
    text = trim(text);
    if (text.empty()) return true;
    // One ';' anywhere makes ';' the only separator, and commas then stay inside their items. This
    // lets a behaviour list sit in a text that uses commas for itself.
    for (std::string_view item :
         splitOn(text, text.find(';') != std::string_view::npos ? ';' : ',')) {
        item = trim(item);
        // Doubled or trailing separators are harmless: "split,,delay=800," is two items.
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        // Without '=' eq is npos, and substr then takes the whole item as the name.
        const std::string_view name = trim(item.substr(0, eq));
        const bool hasValue = eq != std::string_view::npos;
        // The test for '=' is needed because npos + 1 wraps to 0, which would make the whole item
        // its own value. Only the first '=' divides; later ones belong to the value.
        const std::string_view value = hasValue ? trim(item.substr(eq + 1)) : "";
        const auto key = std::find_if(std::begin(kBehaviours), std::end(kBehaviours),
                                      [&](const BehaviourKey& k) { return k.name == name; });
        if (key == std::end(kBehaviours)) {
            setError(error, "unknown behaviour \"" + std::string(name) + "\"");
            return false;
        }
        if (!applyKey(*key, hasValue, value, b)) {
            setError(error, "bad value in behaviour \"" + std::string(item) + "\"");
            return false;
        }
    }
    return true;
}

std::string behaviourHelp() {
    std::string help = "Behaviours (--behaviour, --device-behaviour, \"behaviour\" in JSON):\n";
    // The second heading is printed once, before the first hostile row. Hostile rows must
    // therefore stay together at the end of the table, or an ordinary row after them would appear
    // under that heading.
    bool hostile = false;
    for (const BehaviourKey& k : kBehaviours) {
        if (k.hostile && !hostile) {
            help += "Hostile peers (usually on a device of their own, with hostile-only):\n";
            hostile = true;
        }
        help += helpOf(k);
    }
    return help + "Several behaviours: \"split,delay=800\" (or with ';' inside a --device text).\n";
}

}  // namespace sim
