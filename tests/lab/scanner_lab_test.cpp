// The scanner over the Linux platform, run from the PC namespace of a private lab
// against tarvik-sim devices in the segment namespaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Globalfunctions.h"
#include "LabFixture.h"
#include "ScanTarvikModule.h"

namespace {

using lab::addressPlus;
using lab::generatedMac;

// A lab of the given segments and generated devices per segment.
lab::LabOptions labOf(int segments, int devicesPerSegment, std::vector<std::string> simArgs = {},
                      std::vector<std::string> ranges = {}) {
    lab::LabOptions options;
    options.segments = segments;
    options.devicesPerSegment = devicesPerSegment;
    options.simArgs = std::move(simArgs);
    options.ranges = std::move(ranges);
    return options;
}

// The journal's messages while it lives, written nowhere else.
class JournalCapture {
  public:
    JournalCapture() {
        saved_ = journalSettings();
        journalSettings().errorOutputs = 0;
        journalSettings().otherOutputs = 0;
        journalSettings().maxLevel = 255;
        journalSetTap([this](const JournalEntry& entry) { messages.push_back(entry.message); });
    }
    ~JournalCapture() {
        journalSetTap(nullptr);
        journalSettings() = saved_;
    }
    size_t count(const std::string& message) const {
        return size_t(std::count(messages.begin(), messages.end(), message));
    }

    std::vector<std::string> messages;

  private:
    JournalSettings saved_;
};

struct Listed {
    std::string mac;
    std::string address;
    bool operator<(const Listed& other) const {
        return mac != other.mac ? mac < other.mac : address < other.address;
    }
    bool operator==(const Listed& other) const = default;
};

std::vector<Listed> listed(const TRKCScanTarvikDevice& scanner) {
    std::vector<Listed> devices;
    for (const auto& device : scanner.deviceList)
        devices.push_back({device->macAddressText, device->ipAddressText});
    return devices;
}

std::set<Listed> generated(const lab::LabFixture& lab, int k, int count) {
    std::set<Listed> devices;
    for (int i = 0; i < count; ++i)
        devices.insert({generatedMac(k, i), addressPlus(lab.pcAddress(k), 1 + uint32_t(i))});
    return devices;
}

TEST(ScannerLab, TwoSegmentsGiveTwoExchangesAndTheDevicesOfBoth) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(labOf(2, 3));
    ASSERT_TRUE(lab.ok()) << lab.error();
    JournalCapture journal;

    lab::NetnsGuard inPc(lab.pcNamespace());
    ASSERT_TRUE(inPc.ok());
    TRKCScanTarvikDevice scanner(500);
    ASSERT_TRUE(scanner.scanTarvikDevice());

    EXPECT_EQ(journal.count("Sending a datagram..."), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(lab.recordLines(k, "rx ").size(), 1u) << "one scan request on segment " << k;
        EXPECT_EQ(lab.recordLines(k, "from=" + lab.pcAddress(k) + ":").size(), 1u)
            << "sent from the PC's own address on segment " << k;
    }
    // Routes in table order: the first segment's devices first.
    const std::vector<Listed> devices = listed(scanner);
    ASSERT_EQ(devices.size(), 6u);
    EXPECT_EQ(std::set<Listed>(devices.begin(), devices.begin() + 3), generated(lab, 0, 3));
    EXPECT_EQ(std::set<Listed>(devices.begin() + 3, devices.end()), generated(lab, 1, 3));
}

TEST(ScannerLab, ADeviceThatAnswersAfterTheWaitIsNotListed) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(labOf(1, 2, {"--device-behaviour", "1:delay=800"}));
    ASSERT_TRUE(lab.ok()) << lab.error();
    JournalCapture journal;

    lab::NetnsGuard inPc(lab.pcNamespace());
    ASSERT_TRUE(inPc.ok());
    TRKCScanTarvikDevice scanner(300);
    ASSERT_TRUE(scanner.scanTarvikDevice());
    EXPECT_EQ(listed(scanner),
              (std::vector<Listed>{{generatedMac(0, 0), addressPlus(lab.pcAddress(0), 1)}}));
}

TEST(ScannerLab, FiveHundredDevicesAnsweringAtOnceAreAllListed) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(labOf(1, 500));
    ASSERT_TRUE(lab.ok()) << lab.error();
    JournalCapture journal;

    lab::NetnsGuard inPc(lab.pcNamespace());
    ASSERT_TRUE(inPc.ok());
    TRKCScanTarvikDevice scanner(500);
    ASSERT_TRUE(scanner.scanTarvikDevice());
    const std::vector<Listed> devices = listed(scanner);
    EXPECT_EQ(devices.size(), 500u);
    EXPECT_EQ(std::set<Listed>(devices.begin(), devices.end()), generated(lab, 0, 500));
    EXPECT_EQ(scanner.checksumErrorCount, 0);
}

TEST(ScannerLab, AdapterListHoldsThePcAddressesWithClassMasks) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(labOf(3, 0, {}, {"10.20.0.0/16", "172.16.8.0/24", "198.18.0.0/18"}));
    ASSERT_TRUE(lab.ok()) << lab.error();
    JournalCapture journal;

    std::string links;
    ASSERT_EQ(lab.runInPc({"ip", "-br", "link"}, &links), 0);

    lab::NetnsGuard inPc(lab.pcNamespace());
    ASSERT_TRUE(inPc.ok());
    TRKCScanTarvikDevice scanner(500);
    ASSERT_TRUE(scanner.scanNetworkBoard());

    const struct {
        const char* name;
        const char* address;
        const char* mask;
    } expected[] = {{"lab0", "10.20.0.1", "255.0.0.0"},
                    {"lab1", "172.16.8.1", "255.255.0.0"},
                    {"lab2", "198.18.0.1", "255.255.255.0"}};
    ASSERT_EQ(scanner.netBoardList.size(), 3u) << "loopback's 127.0.0.1 is left out";
    for (size_t i = 0; i < 3; ++i) {
        const TRKCNetBoard& board = *scanner.netBoardList[i];
        SCOPED_TRACE(board.name);
        EXPECT_EQ(board.name, expected[i].name);
        EXPECT_EQ(board.ipAddressText, expected[i].address);
        EXPECT_EQ(board.maskText, expected[i].mask);
        EXPECT_EQ(board.description, "veth");
        // `ip -br link` shows the MAC in lower case with ":".
        std::string mac = board.macAddressText;
        std::replace(mac.begin(), mac.end(), '-', ':');
        std::transform(mac.begin(), mac.end(), mac.begin(), ::tolower);
        EXPECT_NE(links.find(std::string(expected[i].name) + "@"), std::string::npos);
        EXPECT_NE(links.find(mac), std::string::npos) << links;
    }
}

TEST(ScannerLab, ProbeAnswersForASimulatedDeviceAndTimesOutForAFreeAddress) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(labOf(1, 1));
    ASSERT_TRUE(lab.ok()) << lab.error();
    JournalCapture journal;

    lab::NetnsGuard inPc(lab.pcNamespace());
    ASSERT_TRUE(inPc.ok());
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.testPing(addressPlus(lab.pcAddress(0), 1)));
    EXPECT_EQ(journal.count("\t Received from " + addressPlus(lab.pcAddress(0), 1)), 1u);
    EXPECT_EQ(journal.count("\t Status = 0"), 1u);

    EXPECT_FALSE(scanner.testPing(addressPlus(lab.pcAddress(0), 100)));
    EXPECT_EQ(journal.count("Call to IcmpSendEcho return 0."), 1u);
    EXPECT_EQ(journal.count("Request timeout."), 1u);
}

TEST(ScannerLab, AddressChangeSendsTheExactCommandAndTheNextScanFindsTheNewAddress) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(labOf(1, 1, {"--device", "mac=00-11-22-33-44-55,addr=198.18.0.10/18"}));
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_EQ(lab.pcAddress(0), "198.18.0.1");
    JournalCapture journal;

    lab::NetnsGuard inPc(lab.pcNamespace());
    ASSERT_TRUE(inPc.ok());
    TRKCScanTarvikDevice scanner(500);
    ASSERT_TRUE(scanner.scanTarvikDevice());
    const TRKCTarvikDevice* device = nullptr;
    for (const auto& d : scanner.deviceList)
        if (d->macAddressText == "00-11-22-33-44-55") device = d.get();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->ipAddressText, "198.18.0.10");

    ASSERT_TRUE(scanner.scanNetworkBoard());
    ASSERT_EQ(scanner.netBoardList.size(), 1u);
    EXPECT_EQ(scanner.netBoardList[0]->maskText, "255.255.255.0");

    ASSERT_TRUE(scanner.velmora(*device, *scanner.netBoardList[0], "192.168.1.50"));
    ASSERT_TRUE(lab.waitForRecord(0, "set-address mac=00-11-22-33-44-55", 5000));
    const std::string command = "002a0001000e001122334455c0a80132ffffff00d851";
    const auto received = lab.recordLines(0, "hex=" + command);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].find("len=22 "), std::string::npos) << received[0];

    ASSERT_TRUE(scanner.scanTarvikDevice());
    std::set<Listed> devices;
    for (const auto& d : listed(scanner)) devices.insert(d);
    EXPECT_EQ(devices, (std::set<Listed>{{"00-11-22-33-44-55", "192.168.1.50"},
                                         {generatedMac(0, 0), addressPlus(lab.pcAddress(0), 1)}}));
}

}  // namespace
