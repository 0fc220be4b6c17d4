// The scanner over the Linux platform, run from the PC namespace of a private lab
// against tarvik-sim devices in the segment namespaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LabScan.h"
#include "ScanTarvikModule.h"

namespace {

using lab::addressPlus;
using lab::generatedMac;

using lab::JournalCapture;

// A device as the checks compare it, MAC and address together. The same MAC at two addresses makes
// two different entries, so a record with an outdated address cannot pass for the expected one.
struct Listed {
    std::string mac;
    std::string address;
    // Orders by MAC, and by address where the MACs are equal. It must look at the same two fields
    // as ==, because std::set recognises repeats by this order while whole sets are compared by
    // ==.
    bool operator<(const Listed& other) const {
        return mac != other.mac ? mac < other.mac : address < other.address;
    }
    bool operator==(const Listed& other) const = default;
};

// Keeps the order and any repeats of deviceList. Tests therefore check the size of this vector as
// well as the set made from it: the set alone would swallow a device listed twice.
std::vector<Listed> listed(const TRKCScanTarvikDevice& scanner) {
    std::vector<Listed> devices;
    for (const auto& device : scanner.deviceList)
        devices.push_back({device->macAddressText, device->ipAddressText});
    return devices;
}

// The first count generated devices of each of the segments first..last.
std::set<Listed> generated(const lab::LabFixture& lab, int first, int last, int count) {
    std::set<Listed> devices;
    for (int k = first; k <= last; ++k)
        for (int i = 0; i < count; ++i)
            devices.insert({generatedMac(k, i), addressPlus(lab.pcAddress(k), 1 + uint32_t(i))});
    return devices;
}

// The time stamp of a record line ("rx 1765800000.123456 from=..."), in seconds.
double stampOf(const std::string& line) {
    // In the sample line above, start is 3 and the next space is at 20, so the 17 characters
    // between them are parsed.
    const size_t start = line.find(' ') + 1;
    return std::stod(line.substr(start, line.find(' ', start) - start));
}

// Each listed device was heard by the route of its own segment.
void expectHeardOnItsSegment(const lab::LabFixture& lab, const TRKCScanTarvikDevice& scanner) {
    for (const auto& device : scanner.deviceList) {
        // The fourth octet of a generated MAC is its segment, in hex: characters 9 and 10 of
        // "02-56-4C-01-00-00" give 1. This holds for generated MACs only. 00-11-22-33-44-55 would
        // give 0x33 = 51, which the next check stops before it is used as a segment number.
        const int k = std::stoi(device->macAddressText.substr(9, 2), nullptr, 16);
        ASSERT_LT(k, lab.segments()) << device->macAddressText;
        EXPECT_EQ(device->localAddressText, lab.pcAddress(k)) << device->macAddressText;
    }
}

TEST(ScannerLab, TwoSegmentsGiveTwoExchangesAndTheDevicesOfBoth) {
    LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 3});
    JournalCapture journal;

    TRKCScanTarvikDevice scanner(500);
    // A fatal failure inside a helper returns from the helper alone; this wrapper makes it end the
    // test too, before results of a broken scan are compared.
    ASSERT_NO_FATAL_FAILURE(lab::scanFromPc(lab, scanner));

    EXPECT_EQ(journal.count("Sending a datagram..."), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(lab.recordLines(k, "rx ").size(), 1u) << "one scan request on segment " << k;
        EXPECT_EQ(lab.recordLines(k, "from=" + lab.pcAddress(k) + ":").size(), 1u)
            << "sent from the PC's own address on segment " << k;
    }
    // Both routes are heard at once: the devices in the order their replies came, each
    // heard by its own segment's route.
    const std::vector<Listed> devices = listed(scanner);
    ASSERT_EQ(devices.size(), 6u);
    EXPECT_EQ(std::set<Listed>(devices.begin(), devices.end()), generated(lab, 0, 1, 3));
    expectHeardOnItsSegment(lab, scanner);
}

TEST(ScannerLab, FourSegmentsAreScannedInOneWait) {
    LAB_OPEN(lab, {.segments = 4, .devicesPerSegment = 3});
    JournalCapture journal;

    TRKCScanTarvikDevice scanner(500);
    ScanResult found;
    ASSERT_NO_FATAL_FAILURE(lab::scanFromPc(lab, scanner, &found));

    EXPECT_EQ(journal.count("Sending a datagram..."), 4u);
    std::vector<double> requestStamps;
    for (int k = 0; k < 4; ++k) {
        const auto requests = lab.recordLines(k, "rx ");
        ASSERT_EQ(requests.size(), 1u) << "one scan request on segment " << k;
        // The assertion above guarantees an element to read here, and leaves exactly four stamps
        // for the comparison below.
        requestStamps.push_back(stampOf(requests[0]));
    }
    // Every request went out before the first route's wait was over: one wait for all.
    // (One after the other, they would lie a whole wait apart.)
    const auto [first, last] = std::minmax_element(requestStamps.begin(), requestStamps.end());
    EXPECT_LT(*last - *first, 0.25) << "the requests left " << (*last - *first) << " s apart";

    const std::vector<Listed> devices = listed(scanner);
    EXPECT_EQ(devices.size(), 12u);
    EXPECT_EQ(std::set<Listed>(devices.begin(), devices.end()), generated(lab, 0, 3, 3));
    expectHeardOnItsSegment(lab, scanner);
    // Compared as a vector, so the order counts too: the addresses are reported in the order of
    // the segments.
    EXPECT_EQ(found.askedFrom, (std::vector<std::string>{lab.pcAddress(0), lab.pcAddress(1),
                                                         lab.pcAddress(2), lab.pcAddress(3)}));
}

TEST(ScannerLab, ADeviceAnsweringOnTwoNetworksIsListedOnce) {
    LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 2});
    // Segment 1 also holds a device with the MAC of segment 0's first device.
    const std::string twin = addressPlus(lab.pcAddress(1), 50);
    // The new start has to repeat the count, base address and first MAC of the generated devices,
    // or segment 1 would hold the twin alone. With them it holds three devices, and segment 0
    // still has its two: five answers for four distinct MACs.
    ASSERT_TRUE(lab.restartSim(
        1, {"--device", "mac=" + generatedMac(0, 0) + ",addr=" + twin + "/18", "--count", "2",
            "--base", addressPlus(lab.pcAddress(1), 1) + "/18", "--mac-base", generatedMac(1, 0)}))
        << lab.error();
    JournalCapture journal;

    TRKCScanTarvikDevice scanner(500);
    ASSERT_NO_FATAL_FAILURE(lab::scanFromPc(lab, scanner));

    std::set<std::string> macs;
    const TRKCTarvikDevice* shared = nullptr;
    for (const auto& device : scanner.deviceList) {
        // insert reports false for a MAC already seen, so a second record of one device fails here
        // and is named. expectHeardOnItsSegment does not suit this test: the twin's MAC says
        // segment 0 even when segment 1 heard it.
        EXPECT_TRUE(macs.insert(device->macAddressText).second) << device->macAddressText;
        if (device->macAddressText == generatedMac(0, 0)) shared = device.get();
    }
    EXPECT_EQ(macs, (std::set<std::string>{generatedMac(0, 0), generatedMac(0, 1),
                                           generatedMac(1, 0), generatedMac(1, 1)}));
    ASSERT_NE(shared, nullptr);
    // Whichever network's answer came first, the record is that network's.
    if (shared->ipAddressText == twin) {
        // Which reply wins is left open, but address and route must come from the same one. A
        // record with the twin's address and segment 0's route would be a mixture of two replies.
        EXPECT_EQ(shared->localAddressText, lab.pcAddress(1));
    } else {
        EXPECT_EQ(shared->ipAddressText, addressPlus(lab.pcAddress(0), 1));
        EXPECT_EQ(shared->localAddressText, lab.pcAddress(0));
    }
}

TEST(ScannerLab, AFailingRouteIsNamedAndEveryOtherRouteStillDelivers) {
    // The devices answer late, well after every route has been tried.
    LAB_OPEN(lab, {.segments = 4, .devicesPerSegment = 2, .simArgs = {"--behaviour", "delay=200"}});
    // The PC's own packet filter refuses what leaves through the third adapter, so that
    // the send on that route fails (EPERM).
    std::string output;
    // Segments count from 0, so 2 is the third adapter. The rule has to be in place before the
    // scan starts.
    ASSERT_EQ(lab.dropScansOut(2, &output), 0) << output;
    JournalCapture journal;

    LAB_IN_PC(lab);
    TRKCScanTarvikDevice scanner(500);
    const ScanResult found = scanner.scan();
    // One failed route is enough to make sent false, although the other three sent their requests
    // and their devices are listed below.
    EXPECT_FALSE(found.sent);

    // Keeps the journal's order, so the comparison below fixes the number of failure messages as
    // well as their sequence. The message naming the adapter does not contain "failed" and is
    // counted separately.
    std::vector<std::string> failures;
    for (const auto& message : journal.messages)
        if (message.find("failed") != std::string::npos) failures.push_back(message);
    // The failing route is named with its adapter; the route after it still sends.
    // (Before, the first failing route ended the starting: the fourth was never tried.)
    EXPECT_EQ(failures,
              (std::vector<std::string>{"WSASendTo failed, Error Code = " + std::to_string(EPERM),
                                        "sendBroadcast_Add failed.", "sendSocket failed."}));
    EXPECT_EQ(journal.count("Nothing was sent through the adapter " + lab.pcInterface(2) + " (" +
                            lab.pcAddress(2) + ")"),
              1u);
    // The failing route writes this message as well, so it counts attempts. What really arrived is
    // read from the records of segments 2 and 3.
    EXPECT_EQ(journal.count("Sending a datagram..."), 4u);
    EXPECT_EQ(lab.recordLines(2, "rx ").size(), 0u);
    EXPECT_EQ(lab.recordLines(3, "rx ").size(), 1u) << "the route after the failing one sent";
    ASSERT_EQ(found.failedRoutes.size(), 1u);
    EXPECT_EQ(found.failedRoutes[0].localAddressText, lab.pcAddress(2));

    const std::vector<Listed> devices = listed(scanner);
    // generated takes one unbroken range, so segment 3 is added by a second call and segment 2
    // stays out: three segments of two devices, six entries.
    std::set<Listed> expected = generated(lab, 0, 1, 2);
    for (const Listed& d : generated(lab, 3, 3, 2)) expected.insert(d);
    EXPECT_EQ(std::set<Listed>(devices.begin(), devices.end()), expected);
    expectHeardOnItsSegment(lab, scanner);
}

TEST(ScannerLab, ADeviceThatAnswersAfterTheWaitIsNotListed) {
    LAB_OPEN(
        lab,
        {.segments = 1, .devicesPerSegment = 2, .simArgs = {"--device-behaviour", "1:delay=800"}});
    JournalCapture journal;

    TRKCScanTarvikDevice scanner(300);
    ASSERT_NO_FATAL_FAILURE(lab::scanFromPc(lab, scanner));
    // Device 1 answers after 800, past the wait of 300, so exactly one entry, device 0, may
    // remain. Comparing vectors also rules out a repeat of it.
    EXPECT_EQ(listed(scanner),
              (std::vector<Listed>{{generatedMac(0, 0), addressPlus(lab.pcAddress(0), 1)}}));
}

TEST(ScannerLab, FiveHundredDevicesAnsweringAtOnceAreAllListed) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 500});
    JournalCapture journal;

    TRKCScanTarvikDevice scanner(500);
    ASSERT_NO_FATAL_FAILURE(lab::scanFromPc(lab, scanner));
    const std::vector<Listed> devices = listed(scanner);
    EXPECT_EQ(devices.size(), 500u);
    EXPECT_EQ(std::set<Listed>(devices.begin(), devices.end()), generated(lab, 0, 0, 500));
    EXPECT_EQ(scanner.checksumErrorCount, 0);
}

// Sets an environment variable while it lives.
class ScopedSetting {
  public:
    // The 1 makes setenv replace a value that is already there. Afterwards the variable is unset,
    // whatever it held before.
    ScopedSetting(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedSetting() { unsetenv(name_); }
    // A copy would unset the variable at its own end, while the first object still relies on it.
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

  private:
    // Kept as a pointer for the destructor, so the name must outlive the object; the string
    // literals used here do.
    const char* name_;
};

TEST(ScannerLab, EveryReplyTheSystemDropsIsCountedAndReported) {
    constexpr int kDevices = 2000;
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = kDevices});
    JournalCapture journal;

    LAB_IN_PC(lab);
    // The smallest buffer the system gives: a few replies per socket, in a group of 128
    // sockets, which cannot hold 2,000 replies at once.
    ScopedSetting tinyBuffer("VELMORA_RECEIVE_BUFFER", "1");
    // Both settings are made before the scanner and, being destroyed in reverse order, outlast it.
    ScopedSetting sockets("VELMORA_RECEIVE_SOCKETS", "128");
    TRKCScanTarvikDevice scanner(500);
    const ScanResult found = scanner.scan();
    ASSERT_TRUE(found.sent);

    // Each device answered once: what is not listed was dropped, and counted.
    EXPECT_GT(found.droppedReplies, 0u);
    // The two numbers must add up exactly: 1,800 listed devices would require 200 dropped replies.
    // A reply lost without being counted, or a device listed twice, breaks the sum.
    EXPECT_EQ(scanner.deviceList.size() + found.droppedReplies, size_t(kDevices));
    EXPECT_EQ(journal.count("Replies dropped, receive buffer full: " +
                            std::to_string(found.droppedReplies)),
              1u);
}

TEST(ScannerLab, AdapterListHoldsThePcAddressesWithClassMasks) {
    LAB_OPEN(lab, {.segments = 3,
                   .devicesPerSegment = 0,
                   .ranges = {"10.20.0.0/16", "172.16.8.0/24", "198.18.0.0/18"}});
    JournalCapture journal;

    std::string links;
    ASSERT_EQ(lab.runInPc({"ip", "-br", "link"}, &links), 0);

    LAB_IN_PC(lab);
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
        // A veth is shown as its name, "@" and its peer. Including the "@" keeps lab1 from
        // matching a longer name such as lab10.
        EXPECT_NE(links.find(std::string(expected[i].name) + "@"), std::string::npos);
        EXPECT_NE(links.find(mac), std::string::npos) << links;
    }
}

TEST(ScannerLab, ProbeAnswersForASimulatedDeviceAndTimesOutForAFreeAddress) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    JournalCapture journal;

    LAB_IN_PC(lab);
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.testPing(addressPlus(lab.pcAddress(0), 1)));
    EXPECT_EQ(journal.count("\t Received from " + addressPlus(lab.pcAddress(0), 1)), 1u);
    EXPECT_EQ(journal.count("\t Status = 0"), 1u);

    EXPECT_FALSE(scanner.testPing(addressPlus(lab.pcAddress(0), 100)));
    // Both probes write to the same journal, so a count of one also shows that the successful
    // probe before it reported no timeout.
    EXPECT_EQ(journal.count("Call to IcmpSendEcho return 0."), 1u);
    EXPECT_EQ(journal.count("Request timeout."), 1u);
}

TEST(ScannerLab, AddressChangeSendsTheExactCommandAndTheNextScanFindsTheNewAddress) {
    LAB_OPEN(lab, lab::withDevice(1, 1, "mac=00-11-22-33-44-55,addr=198.18.0.10/18"));
    ASSERT_EQ(lab.pcAddress(0), "198.18.0.1");
    JournalCapture journal;

    LAB_IN_PC(lab);
    TRKCScanTarvikDevice scanner(500);
    ASSERT_TRUE(scanner.scanTarvikDevice());
    // Points into the scanner's deviceList, so it is used only up to the address change and not
    // after the second scan.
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
