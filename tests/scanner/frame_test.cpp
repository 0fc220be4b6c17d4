// Checksum, dotted-quad check and the frame reader over received datagrams.
#include "ScannerTestSupport.h"

namespace {

using FrameTest = ScannerTest;

struct ChecksumCase {
    ByteArray bytes;
    uint16_t expected;
};

// The expected values add up the bytes as big-endian 16-bit words and invert the sum. An odd last
// byte counts as the high half of a word: 0x0102 + 0x0300 = 0x0402, inverted 0xFBFD. Empty input
// gives 0x0000, not the 0xFFFF that inverting a zero sum would give.
TEST(Checksum, Examples) {
    const ChecksumCase cases[] = {
        {{0x01, 0x02, 0x03}, 0xFBFD},
        {{}, 0x0000},
        {{0xFF, 0xFF}, 0x0000},
        {{0x00, 0x21, 0x00, 0x00, 0x00, 0x04, 0x00, 0x11, 0x01, 0x15}, 0xFEB4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TRKCScanTarvikDevice::computeChecksum(c.bytes.data(),
                                                        static_cast<int32_t>(c.bytes.size())),
                  c.expected);
        ByteArray withRoom = c.bytes;
        // The filler is 0xAA because two of the cases expect 0x0000: with zero bytes there, an
        // addChecksum that wrote nothing would pass. The length handed over leaves out the two
        // extra bytes, which receive the checksum, high byte first.
        withRoom.resize(c.bytes.size() + 2, 0xAA);
        TRKCScanTarvikDevice::addChecksum(withRoom.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(withRoom[c.bytes.size()], c.expected >> 8);
        EXPECT_EQ(withRoom[c.bytes.size() + 1], c.expected & 0xFF);
    }
}

TEST(Frames, ScanRequestAndAddressCommandBytes) {
    EXPECT_EQ(buildScanRequest(),
              (ByteArray{0x00, 0x21, 0x00, 0x00, 0x00, 0x04, 0x00, 0x11, 0x01, 0x15, 0xFE, 0xB4}));
    // This frame shows the carry: its 16-bit words add up to 0x327AB, the 3 above 16 bits is added
    // back to give 0x27AE, and the inverse is the closing 0xD851. The length field 0x000E is 14:
    // MAC, address and mask (6 + 4 + 4).
    EXPECT_EQ(buildSetAddressCommand({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {192, 168, 1, 50},
                                     {255, 255, 255, 0}),
              (ByteArray{0x00, 0x2A, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x11, 0x22, 0x33, 0x44,
                         0x55, 0xC0, 0xA8, 0x01, 0x32, 0xFF, 0xFF, 0xFF, 0x00, 0xD8, 0x51}));
}

TEST(Frames, DeviceReplyIsTheMotorAExample) {
    // Bytes 4 and 5 hold the data length, 0x22 = 34, so the whole frame is 6 + 34 + 2 = 42 bytes.
    // The name fills 16 bytes from offset 24, padded with zeros.
    const ByteArray expected = {0x00, 0x23, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x05, 0x00, 0x02,
                                0x11, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01, 0x01, 0x00, 0x02,
                                0x03, 0x15, 'M',  'o',  't',  'o',  'r',  '-',  'A',  0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0xEC};
    EXPECT_EQ(buildDeviceReply(5, 2, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {1, 0, 2, 3}, "Motor-A"),
              expected);
    // A name longer than 16 bytes is cut to them.
    ByteArray longName = buildDeviceReply(5, 2, {}, {1, 0, 2, 3}, "0123456789abcdefXYZ");
    ASSERT_EQ(longName.size(), expected.size());
    EXPECT_EQ(std::string(longName.begin() + 24, longName.begin() + 40), "0123456789abcdef");
}

TEST(TestIPAddress, Texts) {
    struct Case {
        std::string text;
        bool ok;
        std::array<uint8_t, 4> bytes;
    };
    const Case cases[] = {
        {"192.168.1.50", true, {0xC0, 0xA8, 0x01, 0x32}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"1.2.3.010", true, {1, 2, 3, 10}},  // decimal, never octal
        {"256.1.1.1", false, {}},
        {"1.2.3", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1..3.4", false, {}},
        {"1.2.3.", false, {}},
        {"", false, {}},
        {"a.b.c.d", false, {}},
        {"1.2.3.4x", false, {}},
        {" 1.2.3.4", false, {}},
        {"-1.2.3.4", false, {}},
        {"1.2.3.99999999999", false, {}},
    };
    for (const auto& c : cases) {
        uint8_t out[4] = {0, 0, 0, 0};
        EXPECT_EQ(TRKCScanTarvikDevice::testIPAddress(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::to_array(out), c.bytes) << c.text;
        }
    }
}

TEST(TestIPAddress, EarlierBytesStayWrittenWhenALaterPartFails) {
    // The 9s mark bytes not written: 10 and 20 are stored as they are read, 300 is over 255 and
    // ends the parse, so the last two stay 9. A caller that gets false must not count on its old
    // bytes.
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(TRKCScanTarvikDevice::testIPAddress("10.20.300.4", out));
    EXPECT_EQ(std::to_array(out), (std::array<uint8_t, 4>{10, 20, 9, 9}));
}

// A frame with a broken checksum.
ByteArray corrupted(ByteArray frame) {
    // The last byte is the low half of the checksum, so length and data stay well formed and only
    // the checksum comparison can fail. Taking the frame by value leaves the caller's copy intact.
    frame.back() ^= 0x01;
    return frame;
}

// A header announcing L = 65535, then the 65537 bytes that follow it, which hold
// copies of a good frame: they must be skipped, not read.
ByteArray oversizeFrame() {
    ByteArray frame = {0x00, 0x23, 0x00, 0x00, 0xFF, 0xFF};
    ByteArray inner = deviceFrame(0x77);
    while (frame.size() < 6 + 65535 + 2) frame.insert(frame.end(), inner.begin(), inner.end());
    frame.resize(6 + 65535 + 2);
    return frame;
}

std::vector<ByteArray> chunks(const ByteArray& all, size_t size) {
    std::vector<ByteArray> out;
    for (size_t i = 0; i < all.size(); i += size)
        out.emplace_back(all.begin() + i, all.begin() + std::min(all.size(), i + size));
    return out;
}

struct DatagramCase {
    const char* name;
    std::vector<ByteArray> datagrams;
    std::vector<int> listed;  // last MAC bytes, in order
    int checksumErrors;
};

TEST_F(FrameTest, DatagramCases) {
    const ByteArray a = deviceFrame(0xA1);
    const ByteArray b = deviceFrame(0xB2);
    const ByteArray stray = {0xAA, 0xBB, 0xCC};
    // Three stray bytes make the header AA BB CC 00 23 00: L = 0x2300 follows.
    const size_t strayRest = 0x2300 + 2 - (a.size() - 3);
    // The stray header takes three bytes of the 42 in a and leaves 39 as data, so strayRest is
    // 8962 - 39 = 8923. That many zero bytes end the long frame exactly, its checksum fails, and b
    // starts on a frame boundary.
    const DatagramCase cases[] = {
        {"two frames in one datagram", {concat({a, b})}, {0xA1, 0xB2}, 0},
        {"split inside the header",
         {ByteArray(a.begin(), a.begin() + 4), ByteArray(a.begin() + 4, a.end())},
         {0xA1},
         0},
        {"split inside the data",
         {ByteArray(a.begin(), a.begin() + 11), ByteArray(a.begin() + 11, a.end())},
         {0xA1},
         0},
        {"split before the checksum",
         {ByteArray(a.begin(), a.end() - 1), ByteArray(a.end() - 1, a.end())},
         {0xA1},
         0},
        {"stray bytes, then the frame taken as data", {concat({stray, a})}, {}, 0},
        {"stray bytes, the long frame ends, then a good one",
         {concat({stray, a}), ByteArray(strayRest, 0x00), b},
         {0xB2},
         1},
        {"bad checksum, then a good frame", {concat({corrupted(a), b})}, {0xB2}, 1},
        {"L = 0 reaches no decoder",
         {concat({buildFrame(FRAME_IP_PACKET, 0, nullptr, 0), b})},
         {0xB2},
         0},
        {"a type no decoder takes", {concat({buildScanRequest(), b})}, {0xB2}, 0},
        {"oversize frame skipped whole", {oversizeFrame(), b}, {0xB2}, 0},
        {"oversize frame in 4096-byte datagrams",
         chunks(concat({oversizeFrame(), b}), 4096),
         {0xB2},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRKCScanTarvikDevice scanner(500);
        // In the 4096-byte case the last datagram holds 49 bytes: the final 7 of the 65543-byte
        // oversize frame, then all of b. The skip has to stop in the middle of a datagram.
        for (const auto& d : c.datagrams) feed(scanner, d);
        EXPECT_EQ(listedMacs(scanner), c.listed);
        EXPECT_EQ(scanner.checksumErrorCount, c.checksumErrors);
        // A broken checksum is only counted; neither it nor a skipped or unknown frame adds a
        // report.
        EXPECT_TRUE(reports.empty());
    }
}

// The value is in network byte order: on a little-endian machine 0x621B holds port 0x1B62 = 7010,
// the number the drop message further down prints.
constexpr uint16_t kPort = 0x621B;  // as ScannerTest::feed passes it

TEST_F(FrameTest, StrayBytesLeaveTheSendersReaderWaitingForTheAnnouncedLength) {
    Reader scanner;
    ByteArray a = deviceFrame(0xA1);
    feed(scanner, concat({{0xAA, 0xBB, 0xCC}, a}));
    const FrameAssembly* state = scanner.frameState("192.168.1.20", kPort);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->frameHeaderComplete());
    EXPECT_EQ(state->frameByteCount(), static_cast<int32_t>(a.size() + 3));
    // The announced frame is 6 + 0x2300 + 2 = 8968 bytes and 45 have come, so 8923 are left. The
    // count is of missing bytes, not of the whole frame.
    EXPECT_EQ(state->frameBytesExpected(), static_cast<int32_t>(0x2300 + 2 - (a.size() - 3)));
    // Sized to what it holds, not to the announced length.
    EXPECT_EQ(state->frameBuffer.capacity(), a.size() + 3);
    // The same address from another port, and another address, are other senders.
    EXPECT_EQ(scanner.frameState("192.168.1.20", kPort + 1), nullptr);
    EXPECT_EQ(scanner.frameState("192.168.1.21", kPort), nullptr);
}

TEST_F(FrameTest, NoStateIsKeptAfterEveryCompleteFrame) {
    Reader scanner;
    EXPECT_EQ(scanner.frameStateCount(), 0u);
    for (const ByteArray& d : {deviceFrame(1), corrupted(deviceFrame(2)), oversizeFrame()}) {
        feed(scanner, d);
        EXPECT_EQ(scanner.frameStateCount(), 0u);
        EXPECT_EQ(scanner.frameBytesHeld(), 0u);
    }
    // A frame ended by a later datagram leaves nothing either.
    const ByteArray a = deviceFrame(3);
    feed(scanner, ByteArray(a.begin(), a.begin() + 20));
    EXPECT_EQ(scanner.frameStateCount(), 1u);
    EXPECT_GT(scanner.frameBytesHeld(), 0u);
    feed(scanner, ByteArray(a.begin() + 20, a.end()));
    EXPECT_EQ(scanner.frameStateCount(), 0u);
    EXPECT_EQ(scanner.frameBytesHeld(), 0u);
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{1, 3}));
}

// One sender's junk, then one whole answer from each of 50 other senders, then the
// junk sender's own device: every other sender is listed, and the junk sender is read
// as before, on its own.
TEST_F(FrameTest, OneSendersJunkHidesNobodyElse) {
    // The bytes are fixed, so a failure repeats. Bytes 4 and 5 are 0x9F and 0xC4, announcing 40900
    // bytes of data, far more than the 6400 sent in 100 datagrams; the sender's own answer
    // therefore falls inside that frame.
    ByteArray random(64);
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>(i * 37 + 11);
    struct JunkCase {
        const char* name;
        std::vector<ByteArray> junk;
        bool ownAnswerListed;  // the junk sender's answer right after its junk
    };
    const JunkCase cases[] = {
        {"lone header, L = 65535", {{0x00, 0x23, 0x00, 0x00, 0xFF, 0xFF}}, false},
        {"lone header, L = 1000", {{0x00, 0x23, 0x00, 0x00, 0x03, 0xE8}}, false},
        {"3 stray bytes", {{0xA5, 0xA5, 0xA5}}, false},
        {"100 random datagrams", std::vector<ByteArray>(100, random), false},
        {"a frame longer than the assembly area", chunks(oversizeFrame(), 4096), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader scanner;
        for (const auto& d : c.junk) feed(scanner, d, "10.9.9.9");
        std::vector<int> expected;
        for (int i = 0; i < 50; ++i) {
            feed(scanner, deviceFrame(static_cast<uint8_t>(i)),
                 "192.168.1." + std::to_string(100 + i));
            expected.push_back(i);
        }
        // After most of the junk this answer is swallowed as data: three 0xA5 bytes plus its first
        // three make a header with L = 0x2300, and the lone headers still wait for 1002 or 65537
        // bytes. The oversize frame was sent to its end, so there the answer starts a new frame.
        feed(scanner, deviceFrame(0xEE), "10.9.9.9");
        if (c.ownAnswerListed) expected.push_back(0xEE);
        EXPECT_EQ(listedMacs(scanner), expected);
        EXPECT_EQ(scanner.partialFramesDropped, 0);
    }
}

TEST_F(FrameTest, SplitFramesOfInterleavedSendersEachAssemble) {
    // Three senders, each frame cut in three, the parts of all interleaved; one sender
    // also sends a bad frame split in two.
    const std::vector<std::string> senders = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    std::vector<ByteArray> frames;
    for (uint8_t i = 0; i < 3; ++i) frames.push_back(deviceFrame(0x10 + i));
    Reader scanner;
    const size_t cuts[] = {0, 4, 25, 42};  // inside the header, inside the data, to the end
    for (size_t part = 0; part < 3; ++part) {
        // Each round in another order of senders.
        for (size_t k = 0; k < 3; ++k) {
            // The rounds run senders 0, 1, 2, then 1, 2, 0, then 2, 0, 1, so no part directly
            // follows another from the same sender.
            const size_t s = (k + part) % 3;
            const ByteArray& f = frames[s];
            feed(scanner, ByteArray(f.begin() + cuts[part], f.begin() + cuts[part + 1]),
                 senders[s]);
        }
        if (part < 2) {
            EXPECT_TRUE(scanner.deviceList.empty());
        }
    }
    // The last round ran 10.0.0.3, 10.0.0.1, 10.0.0.2.
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x12, 0x10, 0x11}));
    // frames[i] carries 0x10 + i as its last MAC byte, so the subtraction gives back the index of
    // the sender whose parts built the device.
    for (const auto& d : scanner.deviceList)
        EXPECT_EQ(d->ipAddressText, senders[d->macAddress[5] - 0x10]);

    // Two senders send this bad frame in parts of 30 and 12 bytes, interleaved. Each must fail in
    // its own assembly, giving two errors; one shared buffer would mix the parts.
    const ByteArray bad = corrupted(deviceFrame(0x20));
    feed(scanner, ByteArray(bad.begin(), bad.begin() + 30), "10.0.0.1");
    feed(scanner, ByteArray(bad.begin(), bad.begin() + 30), "10.0.0.2");
    feed(scanner, ByteArray(bad.begin() + 30, bad.end()), "10.0.0.1");
    feed(scanner, ByteArray(bad.begin() + 30, bad.end()), "10.0.0.2");
    EXPECT_EQ(scanner.checksumErrorCount, 2) << "one count for every sender";
    EXPECT_EQ(scanner.frameStateCount(), 0u);
}

TEST_F(FrameTest, DropFrameStatesForgetsEverySendersUnfinishedFrame) {
    Reader scanner;
    const ByteArray a = deviceFrame(0x31);
    feed(scanner, ByteArray(a.begin(), a.begin() + 7), "10.0.0.1");
    feed(scanner, {0x00, 0x23, 0x00, 0x00, 0xFF, 0xFF}, "10.0.0.2");
    EXPECT_EQ(scanner.frameStateCount(), 2u);
    scanner.dropFrameStates();
    EXPECT_EQ(scanner.frameStateCount(), 0u);
    EXPECT_EQ(scanner.frameBytesHeld(), 0u);
    // The rest of the frame is now read as a frame of its own: nothing is listed.
    feed(scanner, ByteArray(a.begin() + 7, a.end()), "10.0.0.1");
    feed(scanner, deviceFrame(0x32), "10.0.0.2");
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x32}));
}

// A frame of `size` bytes, cut short: what a sender leaves when its datagram ends
// inside the frame.
ByteArray unfinished(size_t size) {
    // The 8 is the 6-byte header plus the 2-byte checksum, so size must be at least 8 or the
    // unsigned subtraction wraps. Dropping the last byte leaves size - 1 bytes: 41 for 42, 4000
    // for 4001.
    ByteArray frame = buildFrame(FRAME_IP_PACKET, 0, ByteArray(size - 8, 0).data(), size - 8);
    frame.pop_back();
    return frame;
}

TEST_F(FrameTest, TenThousandSendersWithUnfinishedFramesStayWithinTheLimit) {
    constexpr int kSenders = 10000;
    auto sender = [](int i) {
        return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    };
    {
        // Each leaves a header declaring L = 65535, or a small frame cut short: all kept.
        Reader scanner;
        for (int i = 0; i < kSenders; ++i) {
            // Odd senders leave 6 bytes and even ones 41, 235000 in all and far below the 4194304
            // limit. Charging the declared 65535 instead would reach it with about 64 headers.
            feed(scanner, i % 2 ? ByteArray{0x00, 0x23, 0x00, 0x00, 0xFF, 0xFF} : unfinished(42),
                 sender(i));
        }
        EXPECT_EQ(scanner.frameStateCount(), size_t(kSenders));
        EXPECT_LE(scanner.frameBytesHeld(), FrameReader::frameStateLimit);
        EXPECT_EQ(scanner.partialFramesDropped, 0);
        EXPECT_TRUE(infos().empty());
    }
    {
        // Each leaves 4,000 bytes: the oldest go once the limit is reached, one entry each.
        Reader scanner;
        const ByteArray big = unfinished(4001);
        for (int i = 0; i < kSenders; ++i) {
            feed(scanner, big, sender(i));
            ASSERT_LE(scanner.frameBytesHeld(), FrameReader::frameStateLimit);
        }
        const int kept = static_cast<int>(scanner.frameStateCount());
        // 4194304 / 4000 allows about 1048 entries; the bounds leave room for a reader that
        // charges more than the bare bytes.
        EXPECT_GT(kept, 500);
        EXPECT_LT(kept, 1100);
        EXPECT_EQ(scanner.partialFramesDropped, kSenders - kept);
        EXPECT_EQ(scanner.frameState(sender(0), kPort), nullptr) << "the oldest went first";
        // Sender numbers follow arrival order, so the dropped ones must be exactly 0 to kSenders -
        // kept - 1. With 1000 kept, 8999 is the last one gone and 9000 the oldest still held.
        EXPECT_EQ(scanner.frameState(sender(kSenders - kept - 1), kPort), nullptr);
        EXPECT_NE(scanner.frameState(sender(kSenders - kept), kPort), nullptr);
        const std::vector<std::string> notes = infos();
        ASSERT_EQ(notes.size(), size_t(kSenders - kept));
        EXPECT_EQ(notes[0],
                  "Unfinished frame from 10.1.0.0:7010 dropped (4000 bytes held): "
                  "unfinished frames reached 4194304 bytes");
        EXPECT_EQ(reports[0].function, "TRKCScanTarvikDevice::receiveUDP_Datagram");
        EXPECT_EQ(reports[0].sourceFile, "ScanTarvikModule");
        // A sender that was kept still completes its frame.
        const ByteArray whole =
            buildFrame(FRAME_IP_PACKET, 0, ByteArray(4001 - 8, 0).data(), 4001 - 8);
        // Only the last byte is sent, since the other 4000 are already held from the loop. No
        // state left and no checksum error show that the held bytes came through the drops
        // unchanged.
        feed(scanner, ByteArray(whole.end() - 1, whole.end()), sender(kSenders - 1));
        EXPECT_EQ(scanner.frameState(sender(kSenders - 1), kPort), nullptr);
        EXPECT_EQ(scanner.checksumErrorCount, 0);
    }
}

}  // namespace
