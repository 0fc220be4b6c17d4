/*
 * Checks how simulated devices are described, loaded and made to answer. Descriptions come as item
 * text, as JSON or from a generator that counts up from a base address, and loading joins such
 * sources into one list before applying behaviours by index. The answer tests then turn devices
 * into frames and datagrams and compare the bytes. Refusals are checked as closely as successes,
 * by the reason they give. The tests share no state: each builds its own devices through the two
 * helpers or the parsers.
 */
#include <gtest/gtest.h>

#include "Frame.h"
#include "Ipv4Address.h"
#include "SimDevice.h"
#include "SimDeviceList.h"
#include "TextHelpers.h"

namespace {

using sim::Behaviour;
using sim::Device;

// Lets expected frames be written as spaced hex pairs. Text that does not parse fails the test and
// is printed, but the helper still returns what it has.
ByteArray hex(const char* text) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(sim::parseHex(text, bytes)) << text;
    return bytes;
}

Device motorA() {
    Device d;
    std::string error;
    EXPECT_TRUE(sim::parseDeviceText(
        "mac=00-11-22-33-44-55,addr=192.168.1.20/24,type=5.2,versions=1.0.2.3,name=Motor-A", {}, d,
        &error))
        << error;
    return d;
}

TEST(SimDevice, AnswerFrameIsTheDocumentedIpPacket) {
    // The expected bytes are spelled out instead of being made with buildFrame, so an error in the
    // frame builder cannot appear on both sides and cancel out.
    EXPECT_EQ(sim::ipPacketFrame(motorA()),
              hex("00 23 00 00 00 22 00 00 05 00 02 11 00 11 22 33 44 55 01 01 00 02 03"
                  "15 4D 6F 74 6F 72 2D 41 00 00 00 00 00 00 00 00 00 18 EC"));
}

TEST(SimDevice, DeviceFileGivesEveryFieldAndLayersBehaviours) {
    const char* json = R"({
      "behaviour": {"delay": 100, "split": true},
      "devices": [
        {"mac": "00:11:22:33:44:55", "address": "10.1.2.3/8", "type": [7, 65535],
         "versions": [0, 7, 9, 3], "name_hex": "ff00417f80", "behaviour": "split=0,stray=2"},
        {"mac": "00-11-22-33-44-66", "address": "198.18.0.9/18", "name": "A-very-long-name-cut"}
      ]})";
    std::vector<Device> devices;
    std::string error;
    ASSERT_TRUE(sim::parseDeviceJson(json, {}, devices, &error)) << error;
    ASSERT_EQ(devices.size(), 2u);
    const Device& a = devices[0];
    // The file wrote this MAC with colons and the next one with dashes. Both are read, and macText
    // writes dashes.
    EXPECT_EQ(macText(a.mac.data()), "00-11-22-33-44-55");
    EXPECT_EQ(Ipv4Address::fromBytes(a.address).text(), "10.1.2.3");
    EXPECT_EQ(a.prefix, 8);
    EXPECT_EQ(a.typeMajor, 7);
    EXPECT_EQ(a.typeMinor, 65535);
    EXPECT_EQ(a.versions, (std::array<uint8_t, 4>{0, 7, 9, 3}));
    // name_hex gives raw bytes, so a name can hold a zero or a byte above 0x7F. The five given
    // here are followed by eleven zeros.
    EXPECT_EQ(a.name, (std::array<uint8_t, 16>{0xFF, 0x00, 0x41, 0x7F, 0x80}));
    // The file's shared behaviour is applied first and the device's own over it: delay stays 100,
    // split=0 undoes the shared split, and stray=2 is added.
    EXPECT_EQ(a.behaviour.delayMs, 100);
    EXPECT_FALSE(a.behaviour.split);
    EXPECT_EQ(a.behaviour.strayBytes, 2);
    const Device& b = devices[1];
    EXPECT_TRUE(b.behaviour.split);
    // The text has 20 characters and the field 16, so "-cut" is dropped. Such a name fills the
    // field and has no terminating zero.
    EXPECT_EQ(std::string(b.name.begin(), b.name.end()), "A-very-long-name");
    EXPECT_EQ(b.typeMajor, 5);
    EXPECT_EQ(b.typeMinor, 2);
}

TEST(SimDevice, BadDeviceFilesAreRefusedWithTheReason) {
    struct Case {
        const char* json;
        const char* reason;
    };
    // Several cases sit one step past a limit: prefix 33, version byte 256, and a name_hex of 17
    // bytes. A value of the wrong JSON type, such as the number 5 for a MAC, must be reported with
    // the device's index.
    const Case cases[] = {
        {"not json", "not valid JSON"},
        {R"({"devices": {}})", "must be a list"},
        {R"({"devices": [{"address": "10.0.0.1/8"}]})", "\"mac\""},
        {R"({"devices": [{"mac": "00-11-22-33-44-5", "address": "10.0.0.1/8"}]})", "\"mac\""},
        {R"({"devices": [{"mac": "00-11-22-33-44-55", "address": "10.0.0.256/8"}]})", "address"},
        {R"({"devices": [{"mac": "00-11-22-33-44-55", "address": "10.0.0.1/33"}]})", "address"},
        {R"({"devices": [{"mac": "00-11-22-33-44-55", "address": "10.0.0.1", "type": [1]}]})",
         "type"},
        {R"({"devices": [{"mac": "00-11-22-33-44-55", "address": "10.0.0.1",
             "versions": [1, 2, 3, 256]}]})",
         "versions"},
        {R"({"devices": [{"mac": "00-11-22-33-44-55", "address": "10.0.0.1",
             "name_hex": "00112233445566778899aabbccddeeff00"}]})",
         "name_hex"},
        {R"({"devices": [{"mac": "00-11-22-33-44-55", "address": "10.0.0.1",
             "behaviour": {"wobble": true}}]})",
         "wobble"},
        {R"({"devices": [{"mac": 5, "address": "10.0.0.1"}]})", "device 0"},
    };
    for (const auto& c : cases) {
        std::vector<Device> devices;
        std::string error;
        EXPECT_FALSE(sim::parseDeviceJson(c.json, {}, devices, &error)) << c.json;
        // Only a telling part of the message is looked for, so its wording can change as long as
        // it still names the item at fault.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << " -> " << error;
    }
}

TEST(SimDevice, BehaviourTexts) {
    Behaviour b;
    std::string error;
    // Some names stand without a value and bring their own number: stray gives 3, oversize 5000
    // and junk-flood 100. split=5 sets two fields, the switch and the position. Spaces after the
    // commas are allowed.
    ASSERT_TRUE(sim::applyBehaviourText(
        "delay=800, split=5, stray, oversize, unknown-var=0x7f, module-list=0a0b, junk-flood, "
        "from-port=7011, group=7, mac-of=3",
        b, &error))
        << error;
    EXPECT_EQ(b.delayMs, 800);
    EXPECT_TRUE(b.split);
    EXPECT_EQ(b.splitAt, 5);
    EXPECT_EQ(b.strayBytes, 3);
    EXPECT_EQ(b.oversizeBytes, 5000);
    EXPECT_TRUE(b.unknownVariable);
    EXPECT_EQ(b.unknownCode, 0x7F);
    EXPECT_EQ(b.modules, (std::vector<uint8_t>{0x0A, 0x0B}));
    EXPECT_EQ(b.junkFlood, 100);
    EXPECT_EQ(b.fromPort, 7011);
    EXPECT_EQ(b.groupSize, 7);
    EXPECT_EQ(b.macOf, 3);
    // delay has no number of its own, so the bare name is refused. Ports 0 and 70000 lie outside 1
    // to 65535, and "module-list=0" is half a byte.
    for (const char* bad : {"delay", "delay=-1", "from-port=0", "from-port=70000", "split=x",
                            "silent=maybe", "module-list=", "module-list=0", "nonsense"}) {
        Behaviour x;
        EXPECT_FALSE(sim::applyBehaviourText(bad, x, &error)) << bad;
    }
}

// A behaviour that needs a value ("group=N") leaves its field at the table's default when
// it is not named, and the help states that default: a device that names no behaviour
// must hold it.
TEST(SimDevice, BehaviourTableDefaultsAreThoseOfADeviceThatNamesNone) {
    const Behaviour none;
    for (const sim::BehaviourKey& k : sim::behaviourTable()) {
        // Keys without a number field are passed over, since the member pointer must not be null
        // when it is followed. So are keys with an optional value: their bare name supplies a
        // number, as stray gives 3, which need not be what an untouched device holds.
        if (k.number && !k.valueOptional) {
            EXPECT_EQ(none.*k.number, k.defaultValue) << k.name;
        }
    }
}

TEST(SimDevice, GeneratedDevicesHaveConsecutiveAddressesAndDistinctMacs) {
    Device pattern;
    std::vector<Device> devices;
    std::string error;
    // With 300 devices both counters must carry out of their last byte. Address: 250 + 5 = 255,
    // the next is 1.0, and 250 + 299 = 549 = 2 * 256 + 37, hence 2.37. MAC: F0 + 15 = FF, and one
    // more gives 01-00.
    ASSERT_TRUE(
        sim::generateDevices(300, "198.18.0.250/18", "02-00-00-00-00-F0", pattern, devices, &error))
        << error;
    ASSERT_EQ(devices.size(), 300u);
    EXPECT_EQ(Ipv4Address::fromBytes(devices[5].address).text(), "198.18.0.255");
    EXPECT_EQ(Ipv4Address::fromBytes(devices[6].address).text(), "198.18.1.0");
    EXPECT_EQ(Ipv4Address::fromBytes(devices[299].address).text(), "198.18.2.37");
    EXPECT_EQ(macText(devices[15].mac.data()), "02-00-00-00-00-FF");
    EXPECT_EQ(macText(devices[16].mac.data()), "02-00-00-00-01-00");
    EXPECT_EQ(devices[299].prefix, 18);
    // Reading the name as a C string needs a zero inside the 16 bytes; "Sim-299" leaves room for
    // it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(devices[299].name.data())), "Sim-299");
    EXPECT_FALSE(sim::generateDevices(2, "255.255.255.255/32", "02-00-00-00-00-00", pattern,
                                      devices, &error));
}

TEST(SimDevice, LoadedDevicesAreTheTextsThenTheGeneratedWithTheirBehaviours) {
    sim::DeviceSources from;
    from.texts = {"mac=00-11-22-33-44-55,addr=10.0.0.9/8,behaviour=stray=2"};
    from.count = 2;
    from.base = "198.18.0.2/18";
    from.type = "7.1";
    from.behaviours = {"delay=5"};
    // The indices count the whole list, texts included: 0 is the text device, 1 and 2 are the
    // generated ones. So "1:silent" means the first generated device.
    from.deviceBehaviours = {"2:mac-of=0", "1:silent"};
    std::vector<Device> devices;
    std::string error;
    ASSERT_TRUE(sim::loadDevices(from, devices, &error)) << error;
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].behaviour.strayBytes, 2);
    EXPECT_EQ(Ipv4Address::fromBytes(devices[1].address).text(), "198.18.0.2");
    // No base MAC was given, so a built-in one is used. Its count starts at zero for the first
    // generated device, although that device is at index 1 in the list.
    EXPECT_EQ(macText(devices[1].mac.data()), "02-54-53-00-00-00");
    EXPECT_EQ(devices[1].typeMajor, 7);
    EXPECT_TRUE(devices[1].behaviour.silent);
    // mac-of=0 gave this device the MAC of device 0 in place of its generated one.
    EXPECT_EQ(macText(devices[2].mac.data()), "00-11-22-33-44-55");
    // The common behaviours reach the text device too, next to the stray=2 it brought itself.
    for (const Device& d : devices) EXPECT_EQ(d.behaviour.delayMs, 5);
}

TEST(SimDevice, LoadingRefusesWithTheFlagToBlame) {
    struct Case {
        sim::DeviceSources from;
        const char* error;
    };
    // Starts from settings for two generated devices and lets the case spoil or add one thing, so
    // the refusal can be laid to that one setting. With two devices the highest index is 1, which
    // makes 2 the first that names no device.
    auto with = [](auto set) {
        sim::DeviceSources from;
        from.count = 2;
        from.base = "10.0.0.1/8";
        set(from);
        return from;
    };
    const Case cases[] = {
        {with([](auto& f) { f.behaviours = {"wobble"}; }),
         "--behaviour: unknown behaviour \"wobble\""},
        {with([](auto& f) { f.file = "/nonexistent/devices.json"; }),
         "cannot read /nonexistent/devices.json"},
        {with([](auto& f) { f.texts = {"mac=00-11-22-33-44-55"}; }),
         "--device: a device needs mac= and addr="},
        {with([](auto& f) { f.versions = "1.2.3"; }),
         "--type/--versions: bad device item \"versions=1.2.3\""},
        {with([](auto& f) { f.base = ""; }), "--count needs --base A.B.C.D/PREFIX"},
        {with([](auto& f) { f.deviceBehaviours = {"2:silent"}; }),
         "--device-behaviour \"2:silent\": want INDEX:BEHAVIOURS with a device index"},
        {with([](auto& f) { f.deviceBehaviours = {"silent"}; }),
         "--device-behaviour \"silent\": want INDEX:BEHAVIOURS with a device index"},
        {with([](auto& f) { f.deviceBehaviours = {"1:delay"}; }),
         "--device-behaviour: bad value in behaviour \"delay\""},
        {with([](auto& f) { f.behaviours = {"mac-of=2"}; }), "device 0: mac-of=2 names no device"},
    };
    for (const Case& c : cases) {
        std::vector<Device> devices;
        std::string error;
        EXPECT_FALSE(sim::loadDevices(c.from, devices, &error)) << c.error;
        // rfind from position 0 can match only at the very start, so this checks that the message
        // begins with the expected text; more may follow.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(SimDevice, SharedDatagramsAndPacketsGoInGroupsFromTheFirstDevice) {
    Device pattern;
    std::vector<Device> devices;
    std::string error;
    ASSERT_TRUE(
        sim::generateDevices(5, "10.0.0.1/8", "02-00-00-00-00-00", pattern, devices, &error));
    for (auto& d : devices)
        ASSERT_TRUE(sim::applyBehaviourText("several-frames,group=2", d.behaviour, &error));
    // Five devices in groups of two make 0-1, 2-3 and 4. Each datagram leaves from the first
    // device of its group, so the second comes from device 2, 10.0.0.3. The last group is short
    // and holds a single frame.
    auto out = sim::answerScan(devices);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(Ipv4Address::fromBytes(out[1].from).text(), "10.0.0.3");
    EXPECT_EQ(out[0].bytes.size(), 2 * sim::ipPacketFrame(devices[0]).size());
    EXPECT_EQ(out[2].bytes, sim::ipPacketFrame(devices[4]));

    // Behaviours add to what a device already has, so several-frames must be switched off by name.
    // Groups of three then make 0-2 and 3-4.
    for (auto& d : devices)
        ASSERT_TRUE(
            sim::applyBehaviourText("several-frames=0,shared-packet,group=3", d.behaviour, &error));
    out = sim::answerScan(devices);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(Ipv4Address::fromBytes(out[1].from).text(), "10.0.0.4");
    // A shared packet is one frame around the variables of all its devices in order, unlike the
    // whole frames set end to end above.
    ByteArray vars = sim::ipPacketVariables(devices[3]);
    ByteArray more = sim::ipPacketVariables(devices[4]);
    vars.insert(vars.end(), more.begin(), more.end());
    EXPECT_EQ(out[1].bytes, buildFrame(FRAME_IP_PACKET, 0, vars.data(), vars.size()));
}

TEST(SimDevice, MaskAndPrefix) {
    EXPECT_EQ(sim::prefixFromMask({255, 255, 192, 0}), 18);
    EXPECT_EQ(sim::prefixFromMask({0, 0, 0, 0}), 0);
    EXPECT_EQ(sim::prefixFromMask({255, 255, 255, 255}), 32);
    // The set bits must be unbroken from the top. A mask with a gap gives -1, because 0 is itself
    // a valid prefix.
    EXPECT_EQ(sim::prefixFromMask({255, 0, 255, 0}), -1);
    EXPECT_EQ(Ipv4Address::maskOfPrefix(18).bytes(), (std::array<uint8_t, 4>{255, 255, 192, 0}));
}

}  // namespace
