// Checksum, dotted-quad check and the frame reader over received datagrams.
#include "ScannerTestSupport.h"

namespace {

using FrameTest = ScannerTest;

struct ChecksumCase {
    ByteArray bytes;
    uint16_t expected;
};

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
        withRoom.resize(c.bytes.size() + 2, 0xAA);
        TRKCScanTarvikDevice::addChecksum(withRoom.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(withRoom[c.bytes.size()], c.expected >> 8);
        EXPECT_EQ(withRoom[c.bytes.size() + 1], c.expected & 0xFF);
    }
}

TEST(Frames, ScanRequestAndAddressCommandBytes) {
    EXPECT_EQ(buildScanRequest(),
              (ByteArray{0x00, 0x21, 0x00, 0x00, 0x00, 0x04, 0x00, 0x11, 0x01, 0x15, 0xFE, 0xB4}));
    EXPECT_EQ(buildSetAddressCommand({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {192, 168, 1, 50},
                                     {255, 255, 255, 0}),
              (ByteArray{0x00, 0x2A, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x11, 0x22, 0x33, 0x44,
                         0x55, 0xC0, 0xA8, 0x01, 0x32, 0xFF, 0xFF, 0xFF, 0x00, 0xD8, 0x51}));
}

TEST(Frames, DeviceReplyIsTheMotorAExample) {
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
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(TRKCScanTarvikDevice::testIPAddress("10.20.300.4", out));
    EXPECT_EQ(std::to_array(out), (std::array<uint8_t, 4>{10, 20, 9, 9}));
}

// A frame with a broken checksum.
ByteArray corrupted(ByteArray frame) {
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
        for (const auto& d : c.datagrams) feed(scanner, d);
        EXPECT_EQ(listedMacs(scanner), c.listed);
        EXPECT_EQ(scanner.checksumErrorCount, c.checksumErrors);
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(FrameTest, StrayBytesLeaveTheReaderWaitingForTheAnnouncedLength) {
    TRKCScanTarvikDevice scanner(500);
    ByteArray a = deviceFrame(0xA1);
    feed(scanner, concat({{0xAA, 0xBB, 0xCC}, a}));
    EXPECT_TRUE(scanner.frameHeaderComplete);
    EXPECT_EQ(scanner.frameByteCount, static_cast<int32_t>(a.size() + 3));
    EXPECT_EQ(scanner.frameBytesExpected, static_cast<int32_t>(0x2300 + 2 - (a.size() - 3)));
}

TEST_F(FrameTest, ReaderAtRestAfterEveryCompleteFrame) {
    TRKCScanTarvikDevice scanner(500);
    EXPECT_EQ(scanner.frameByteCount, 0);
    EXPECT_EQ(scanner.frameBytesExpected, 6);
    EXPECT_FALSE(scanner.frameHeaderComplete);
    for (const ByteArray& d : {deviceFrame(1), corrupted(deviceFrame(2)), oversizeFrame()}) {
        feed(scanner, d);
        EXPECT_EQ(scanner.frameByteCount, 0);
        EXPECT_EQ(scanner.frameBytesExpected, 6);
        EXPECT_FALSE(scanner.frameHeaderComplete);
    }
}

}  // namespace
