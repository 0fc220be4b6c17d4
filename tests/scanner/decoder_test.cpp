// Reply decoding: IP packets into deviceList, module lists and module details.
#include "ScannerTestSupport.h"

namespace {

using DecoderTest = ScannerTest;

// Hands the variables straight to the decoder, without the header and checksum that feed's frames
// carry. Tests can so pass packets that are cut anywhere.
void decode(TRKCScanTarvikDevice& scanner, const ByteArray& packet,
            const std::string& sender = "192.168.1.20") {
    // A heap copy of exactly the packet's size, so any read past it is caught by sanitizers.
    std::vector<uint8_t> exact(packet);
    scanner.receiveUDP_IPData(exact.data(), static_cast<int32_t>(exact.size()), sender, 0);
}

TEST_F(DecoderTest, MotorAFrame) {
    // Written out byte by byte, so the test does not lean on buildFrame. The header's last byte,
    // 0x22, is the 34 bytes of variables: 5 for the type, 7 for the MAC, 5 for the versions and 17
    // for the name, each with its code in front. The last two bytes are the checksum.
    const ByteArray frame = {0x00, 0x23, 0x00, 0x00, 0x00, 0x22,              // header
                             0x00, 0x00, 0x05, 0x00, 0x02,                    // type
                             0x11, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,        // MAC
                             0x01, 0x01, 0x00, 0x02, 0x03,                    // versions
                             0x15, 0x4D, 0x6F, 0x74, 0x6F, 0x72, 0x2D, 0x41,  // name
                             0,    0,    0,    0,    0,    0,    0,    0,    0, 0x18, 0xEC};
    TRKCScanTarvikDevice scanner(500);
    feed(scanner, frame, "192.168.1.20");
    ASSERT_EQ(scanner.deviceList.size(), 1u);
    const auto& d = *scanner.deviceList[0];
    EXPECT_EQ(d.ipAddressText, "192.168.1.20");
    EXPECT_EQ(d.ipAddress, (std::array<uint8_t, 4>{0xC0, 0xA8, 0x01, 0x14}));
    EXPECT_EQ(d.macAddressText, "00-11-22-33-44-55");
    EXPECT_EQ(d.macAddress, (std::array<uint8_t, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(d.typeText, "5.2");
    EXPECT_EQ(d.typeMajor, 5);
    EXPECT_EQ(d.typeMinor, 2);
    EXPECT_EQ(d.hardwareVersionText, "1.0");
    EXPECT_EQ(d.firmwareVersionText, "2.3");
    // name keeps the full 16 characters with their zero padding; shownName() stops at the first
    // zero.
    EXPECT_EQ(d.name, std::string("Motor-A") + std::string(9, '\0'));
    EXPECT_EQ(d.shownName(), "Motor-A");
    EXPECT_EQ(d.moduleNumberText, "Not defined");
    EXPECT_EQ(scanner.checksumErrorCount, 0);

    // The same reply through a second adapter adds nothing and keeps the first address.
    feed(scanner, frame, "10.0.0.9");
    ASSERT_EQ(scanner.deviceList.size(), 1u);
    EXPECT_EQ(scanner.deviceList[0]->ipAddressText, "192.168.1.20");
    EXPECT_TRUE(reports.empty());
}

// Four bytes normally hold hardware and firmware, two bytes each. If the first byte is zero the
// hardware version is unknown, and the firmware is taken from the second and fourth bytes.
TEST_F(DecoderTest, VersionsRule) {
    struct Case {
        ByteArray value;
        std::string hwText, fwText;
        std::array<uint8_t, 2> hw, fw;
    };
    // In the last row the third byte, 0x09, is passed over: 7 and 3 make "7.3". The second row
    // shows that bytes are plain numbers, 0x0A being 10.
    const Case cases[] = {
        {{0x01, 0x00, 0x02, 0x03}, "1.0", "2.3", {1, 0}, {2, 3}},
        {{0x0A, 0x0B, 0xFF, 0x0D}, "10.11", "255.13", {10, 11}, {255, 13}},
        {{0x00, 0x07, 0x09, 0x03}, "-.-", "7.3", {0, 0}, {7, 3}},
    };
    for (const auto& c : cases) {
        // These packets carry no MAC, so a shared scanner would take the second one for a
        // duplicate of the first.
        TRKCScanTarvikDevice scanner(500);
        decode(scanner, Packet().type(1, 1).versions(c.value).name("x").bytes);
        ASSERT_EQ(scanner.deviceList.size(), 1u);
        const auto& d = *scanner.deviceList[0];
        EXPECT_EQ(d.hardwareVersionText, c.hwText);
        EXPECT_EQ(d.firmwareVersionText, c.fwText);
        EXPECT_EQ(d.hardwareVersion, c.hw);
        EXPECT_EQ(d.firmwareVersion, c.fw);
    }
}

// Records are told apart by their MAC text. Two without a MAC share the default text, so the
// second is dropped even though it came from another address.
TEST_F(DecoderTest, RecordWithoutMacKeepsDefaultsAndCountsAsOneDevice) {
    TRKCScanTarvikDevice scanner(500);
    decode(scanner, Packet().type(3, 4).name("first").bytes);
    decode(scanner, Packet().type(3, 4).name("second").bytes, "192.168.1.21");
    ASSERT_EQ(scanner.deviceList.size(), 1u);
    const auto& d = *scanner.deviceList[0];
    // The default is written with dots, while a decoded MAC has dashes, so a device that really
    // sends six zeros does not look the same.
    EXPECT_EQ(d.macAddressText, "00.00.00.00.00.00");
    EXPECT_EQ(d.hardwareVersionText, "Not defined");
    EXPECT_EQ(d.firmwareVersionText, "Not defined");
    EXPECT_EQ(d.shownName(), "first");
}

TEST_F(DecoderTest, UnknownVariableShowsTheBoxAndEndsThePacket) {
    TRKCScanTarvikDevice scanner(500);
    // Device 2 has its type and MAC but no name yet. It is the name that puts a record on the
    // list, so the unknown code loses it.
    decode(scanner, Packet().device(1).type(5, 2).mac({0, 0, 0, 0, 0, 2}).add(0x02, {}).bytes);
    ASSERT_EQ(reports.size(), 1u);
    const Report& r = reports[0];
    EXPECT_EQ(r.sourceFile, "ScanTarvikModule");
    EXPECT_EQ(r.function, "TRKCScanTarvikDevice::receiveUDP_IPData");
    EXPECT_EQ(r.outputs, 4);
    EXPECT_EQ(r.level, -1);
    EXPECT_EQ(r.message, "Unknown variable in IP Packet.");
    // The line number moves with edits to the scanner's source, so it need only be set.
    EXPECT_GT(r.line, 0);
    // The device listed before the unknown code stays; the one under way does not.
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{1}));
}

TEST_F(DecoderTest, TwoDevicesInOnePacketInOrder) {
    TRKCScanTarvikDevice scanner(500);
    decode(scanner, Packet().device(0x20, "B").device(0x10, "A").bytes);
    // The list keeps the order of the packet and is not sorted by MAC.
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x20, 0x10}));
    EXPECT_EQ(scanner.deviceList[1]->shownName(), "A");
}

// Device 2 follows a device that is already listed and is lost with the rest of the packet,
// although it is new itself.
TEST_F(DecoderTest, DuplicateEndsThePacket) {
    TRKCScanTarvikDevice scanner(500);
    decode(scanner, Packet().device(1).bytes);
    decode(scanner, Packet().device(1).device(2).bytes);
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{1}));
}

TEST_F(DecoderTest, PacketsThatEndEarlyOrStartWithoutType) {
    struct Case {
        const char* name;
        ByteArray packet;
        std::vector<int> listed;
    };
    ByteArray listedThenCut = Packet().device(1).bytes;
    // A MAC code with two of its six bytes. Device 1 was complete before the cut and has to stay.
    listedThenCut.insert(listedThenCut.end(), {VAR_MAC, 0x00, 0x11});
    ByteArray nameCut = Packet().type(5, 2).mac({0, 0, 0, 0, 0, 3}).bytes;
    // Three of the sixteen name bytes: a partial name does not list the device.
    nameCut.insert(nameCut.end(), {VAR_NAME, 'a', 'b', 'c'});
    const Case cases[] = {
        {"type value cut short", {VAR_TYPE, 0x00, 0x05}, {}},
        {"name value cut short", nameCut, {}},
        {"cut after a listed device", listedThenCut, {1}},
        {"no name: nothing listed", Packet().type(5, 2).mac({0, 0, 0, 0, 0, 4}).bytes, {}},
        {"only a code", {VAR_NAME}, {}},
        {"variables before any type are skipped",
         Packet().mac({0, 0, 0, 0, 0, 9}).name("orphan").device(5).bytes,
         {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRKCScanTarvikDevice scanner(500);
        decode(scanner, c.packet);
        EXPECT_EQ(listedMacs(scanner), c.listed);
        // A packet that merely ends early is dropped quietly, unlike one with an unknown code,
        // which raises a report.
        EXPECT_TRUE(reports.empty());
    }
}

// The name lists a record but does not close it: later variables still go to that record until a
// new type begins. A MAC that changes this way must also move in the duplicate check.
TEST_F(DecoderTest, VariablesAfterTheNameChangeTheListedRecord) {
    TRKCScanTarvikDevice scanner(500);
    decode(scanner, Packet()
                        .type(5, 2)
                        .mac({0, 0, 0, 0, 0, 1})
                        .name("dev")
                        .versions({0, 4, 0, 5})
                        .mac({0, 0, 0, 0, 0, 2})
                        .bytes);
    ASSERT_EQ(scanner.deviceList.size(), 1u);
    // The versions {0, 4, 0, 5} start with zero, so this is firmware 4.5 with no known hardware
    // version.
    EXPECT_EQ(scanner.deviceList[0]->firmwareVersionText, "4.5");
    EXPECT_EQ(scanner.deviceList[0]->macAddressText, "00-00-00-00-00-02");
    // The duplicate check follows the record's present MAC text.
    decode(scanner, Packet().type(5, 2).mac({0, 0, 0, 0, 0, 2}).name("dup").bytes);
    // The first record went from MAC 1 to MAC 2, so 2 is now refused and 1 is free again.
    decode(scanner, Packet().type(5, 2).mac({0, 0, 0, 0, 0, 1}).name("new").bytes);
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{2, 1}));
    // A listed record that passes through a MAC text another record carries and moves
    // on leaves that other record's text in the duplicate check.
    decode(scanner, Packet()
                        .type(5, 2)
                        .mac({0, 0, 0, 0, 0, 3})
                        .name("moving")
                        .mac({0, 0, 0, 0, 0, 1})
                        .mac({0, 0, 0, 0, 0, 5})
                        .bytes);
    // "moving" passed through MAC 1 while "new" held it. Had leaving it erased the text from the
    // check, this packet would be listed as a second 1.
    decode(scanner, Packet().type(5, 2).mac({0, 0, 0, 0, 0, 1}).name("dup").bytes);
    // MAC 3 was given up when the record moved on, so it can be listed.
    decode(scanner, Packet().type(5, 2).mac({0, 0, 0, 0, 0, 3}).name("free").bytes);
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{2, 1, 5, 3}));
}

TEST_F(DecoderTest, NameBytesAboveAsciiBecomeTheirLatin1Characters) {
    TRKCScanTarvikDevice scanner(500);
    // Sixteen bytes with a zero in the middle, so that the x behind it shows where name and
    // shownName() differ.
    ByteArray name = {'C', 'a', 'f', 0xE9, 0xFF, 0x80, 0, 'x', 0, 0, 0, 0, 0, 0, 0, 0};
    decode(scanner, Packet().type(1, 0).add(VAR_NAME, name).bytes);
    ASSERT_EQ(scanner.deviceList.size(), 1u);
    const auto& d = *scanner.deviceList[0];
    // Each byte above ASCII becomes two bytes of UTF-8: E9 gives C3 A9, FF gives C3 BF and 80
    // gives C2 80.
    EXPECT_EQ(d.name,
              std::string("Caf\xC3\xA9\xC3\xBF\xC2\x80") + '\0' + "x" + std::string(8, '\0'));
    EXPECT_EQ(d.shownName(), "Caf\xC3\xA9\xC3\xBF\xC2\x80");
}

TEST_F(DecoderTest, ModuleListReplacedByTheNextOne) {
    TRKCScanTarvikDevice scanner(500);
    const ByteArray first = {0x01, 0x02, 0x03};
    // Each data byte of a module list is one module number. The address of the records comes from
    // the sender, as the list holds none.
    feed(scanner, buildFrame(FRAME_MODULE_LIST, 0, first.data(), first.size()), "192.168.1.20");
    ASSERT_EQ(scanner.secondaryDeviceList.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& m = *scanner.secondaryDeviceList[i];
        EXPECT_EQ(m.moduleNumberText, std::to_string(i + 1));
        EXPECT_EQ(m.moduleNumber, i + 1);
        EXPECT_EQ(m.ipAddressText, "192.168.1.20");
        EXPECT_EQ(m.ipAddress, (std::array<uint8_t, 4>{192, 168, 1, 20}));
        EXPECT_EQ(m.typeText, "Not defined");
    }
    const ByteArray second = {0x07};
    feed(scanner, buildFrame(FRAME_MODULE_LIST, 0, second.data(), second.size()), "10.0.0.3");
    // One record and not four: the new list replaces the old one even though it comes from another
    // sender.
    ASSERT_EQ(scanner.secondaryDeviceList.size(), 1u);
    EXPECT_EQ(scanner.secondaryDeviceList[0]->moduleNumberText, "7");
    EXPECT_EQ(scanner.secondaryDeviceList[0]->ipAddressText, "10.0.0.3");
    EXPECT_TRUE(scanner.deviceList.empty());
}

// Within one exchange each module list replaces the one before: the exchange leaves
// the last one, from whoever sent it, as a list of its own received alone would; a
// scan without any leaves the list as it was.
TEST_F(DecoderTest, AnExchangeLeavesItsLastModuleList) {
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10")};
    auto list = [](const ByteArray& modules, const std::string& sender, int32_t atMs) {
        return netfake::FakeDatagram{
            buildFrame(FRAME_MODULE_LIST, 0, modules.data(), modules.size()), sender, 7010, atMs};
    };
    ByteArray big(64992);
    // The numbers wrap at 256, so the last of the 64,992 is 64,991 mod 256 = 223.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
    netfake::FakeExchange exchange;
    exchange.datagrams = {list({0x01, 0x02, 0x03}, "192.168.1.20", 5),
                          {deviceFrame(0x01), "192.168.1.21", 7010, 6},
                          list({0x09, 0x08}, "192.168.1.22", 7)};
    // The first scan gets the three datagrams and the second gets no reply at all.
    netfake::script().exchanges = {exchange, {}};
    TRKCScanTarvikDevice scanner(500);
    scanner.scan();
    // Two records, not five, and the device frame between the two lists is decoded as usual.
    ASSERT_EQ(scanner.secondaryDeviceList.size(), 2u);
    EXPECT_EQ(scanner.secondaryDeviceList[0]->moduleNumberText, "9");
    EXPECT_EQ(scanner.secondaryDeviceList[1]->moduleNumberText, "8");
    EXPECT_EQ(scanner.secondaryDeviceList[1]->ipAddressText, "192.168.1.22");
    EXPECT_EQ(listedMacs(scanner), std::vector<int>{0x01});
    scanner.scan();
    EXPECT_EQ(scanner.secondaryDeviceList.size(), 2u);

    // The largest list a frame holds, many times over, sent whole in datagrams of
    // 4,096 bytes: one list of 64,992 records stands.
    const ByteArray frame = buildFrame(FRAME_MODULE_LIST, 0, big.data(), big.size());
    netfake::FakeExchange flood;
    for (int n = 0; n < 20; ++n) {
        // With 6 header and 2 checksum bytes the frame is 65,000 bytes long, which makes 16
        // datagrams, the last of 3,560 bytes. The reader has to join them before it can decode the
        // list.
        for (size_t at = 0; at < frame.size(); at += 4096) {
            const size_t end = std::min(frame.size(), at + 4096);
            flood.datagrams.push_back({ByteArray(frame.begin() + static_cast<long>(at),
                                                 frame.begin() + static_cast<long>(end)),
                                       "192.168.1.23", 7010, 10});
        }
    }
    netfake::script().exchanges = {flood};
    scanner.scan();
    // Adding the lists up would give 20 times as many records, 1,299,840.
    ASSERT_EQ(scanner.secondaryDeviceList.size(), big.size());
    EXPECT_EQ(scanner.secondaryDeviceList.back()->moduleNumber, big.back());
    EXPECT_EQ(scanner.secondaryDeviceList.front()->ipAddressText, "192.168.1.23");
}

// Builds details of 27 bytes: type (9.1), versions (firmware 4.6, no hardware version) and a
// 16-byte name, each followed by the mark 0x87 at positions 4, 9 and 26.
ByteArray moduleDetails() {
    ByteArray d = {0x00, 0x09, 0x00, 0x01, 0x87, 0x00, 0x04, 0x00, 0x06, 0x87};
    ByteArray name = {'I', '/', 'O', 0xB5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    d.insert(d.end(), name.begin(), name.end());
    d.push_back(0x87);
    return d;
}

// Details do not name their module, so the caller has to pass its index in secondaryDeviceList.
// The refused inputs come first, while "Not defined" still proves that nothing was written.
TEST_F(DecoderTest, ModuleDetailsUpdateOnlyAnIndexedModule) {
    TRKCScanTarvikDevice scanner(500);
    const ByteArray modules = {0x01, 0x02};
    feed(scanner, buildFrame(FRAME_MODULE_LIST, 0, modules.data(), modules.size()));
    ByteArray details = moduleDetails();

    // Through the frame reader there is no index: nothing changes.
    feed(scanner, buildFrame(FRAME_MODULE_DETAILS, 0, details.data(), details.size()));
    for (const auto& m : scanner.secondaryDeviceList) EXPECT_EQ(m->typeText, "Not defined");

    // Malformed details are ignored even with an index.
    ByteArray noMark = details;
    // Position 9 is the mark between the versions and the name; the length stays right, so the
    // mark alone is at fault.
    noMark[9] = 0x00;
    ByteArray shortData(details.begin(), details.end() - 1);
    for (const ByteArray& bad : {noMark, shortData}) {
        scanner.receiveUDP_ModuleDetails(bad.data(), static_cast<int32_t>(bad.size()), 1);
    }
    scanner.receiveUDP_ModuleDetails(details.data(), 27, 5);  // no such module
    EXPECT_EQ(scanner.secondaryDeviceList[1]->typeText, "Not defined");

    // The index counts from zero, so 1 is the second entry, module number 2. Its number must stay
    // as the list gave it.
    scanner.receiveUDP_ModuleDetails(details.data(), 27, 1);
    const auto& m = *scanner.secondaryDeviceList[1];
    EXPECT_EQ(m.typeText, "9.1");
    EXPECT_EQ(m.hardwareVersionText, "-.-");
    EXPECT_EQ(m.firmwareVersionText, "4.6");
    EXPECT_EQ(m.shownName(), "I/O\xC2\xB5");
    EXPECT_EQ(m.moduleNumberText, "2");
    EXPECT_EQ(scanner.secondaryDeviceList[0]->typeText, "Not defined");
    EXPECT_TRUE(reports.empty());
}

}  // namespace
