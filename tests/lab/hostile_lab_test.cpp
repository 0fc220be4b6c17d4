// The scanner over the Linux platform, in the PC namespace of a private lab, with a
// hostile peer on the segment beside genuine tarvik-sim devices: floods of junk frames,
// frames longer than the assembly area, datagrams longer than the receive buffer, odd
// source ports, devices that answer twice, unframed junk from one sender, which must
// hide none of the others, replies from the network's own ends, and module lists by the
// hundred. Each test prints a "[ figures  ]" line with what it measured.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LabScan.h"
#include "ScanTarvikModule.h"

namespace {

using Clock = lab::JournalCapture::Clock;

constexpr int kWaitMs = 500;
constexpr int kGenuine = 50;

using lab::addressPlus;
using lab::generatedMac;

// The MACs of the first count generated devices of segment 0.
std::set<std::string> generatedMacs(int count) {
    std::set<std::string> macs;
    for (int i = 0; i < count; ++i) macs.insert(generatedMac(0, i));
    return macs;
}

// The PC's address on segment 0 of a lab with the default ranges.
const std::string kPc = "198.18.0.1";

// Simulator arguments for `count` generated devices on segment 0, as the lab makes them.
std::vector<std::string> generatedArgs(int count) {
    return {"--count",    std::to_string(count), "--base", addressPlus(kPc, 1) + "/18",
            "--mac-base", "02-56-4C-00-00-00"};
}

// A device given by flags: MAC 02-48-4F-53-54-nn at the PC's address + 1000 + nn.
std::string deviceMac(int n) {
    char text[18];
    std::snprintf(text, sizeof text, "02-48-4F-53-54-%02X", n);
    return text;
}
std::string deviceAddress(int n) { return addressPlus(kPc, 1000 + uint32_t(n)); }
std::vector<std::string> deviceArgs(int n, const std::string& behaviour = {}) {
    std::string text =
        "mac=" + deviceMac(n) + ",addr=" + deviceAddress(n) + "/18,name=Dev-" + std::to_string(n);
    if (!behaviour.empty()) text += ",behaviour=" + behaviour;
    return {"--device", text};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using lab::JournalCapture;

// The listed MACs in ascending order: the replies of different senders come in
// whatever order the route's sockets deliver them.
std::vector<std::string> listedMacs(const TRKCScanTarvikDevice& scanner) {
    std::vector<std::string> macs;
    for (const auto& device : scanner.deviceList) macs.push_back(device->macAddressText);
    std::sort(macs.begin(), macs.end());
    return macs;
}

std::string addressOf(const TRKCScanTarvikDevice& scanner, const std::string& mac) {
    for (const auto& device : scanner.deviceList)
        if (device->macAddressText == mac) return device->ipAddressText;
    return "(not listed)";
}

// One scan from the lab's PC namespace, whose address on segment 0 is kPc (the
// devices' addresses count from it).
void scanFrom(const lab::LabFixture& lab, TRKCScanTarvikDevice& scanner) {
    ASSERT_EQ(lab.pcAddress(0), kPc);
    ASSERT_NO_FATAL_FAILURE(lab::scanFromPc(lab, scanner));
}

// No sender has an unfinished frame.
void expectAtRest(const TRKCScanTarvikDevice& scanner) {
    EXPECT_EQ(scanner.frameReader().frameStateCount(), 0u);
    EXPECT_EQ(scanner.frameReader().frameBytesHeld(), 0u);
}

double msSince(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---------------------------------------------------------------------------
// 1. A flood of well-framed junk beside 50 genuine devices.

struct FloodCase {
    const char* what;
    const char* genuine;  // behaviour of the 50 genuine devices
    const char* hostile;  // behaviour of the hostile peer
    int expectedJunk;     // wrong checksums (and unknown variables) received; -1: some
};

TEST(HostileLab, AFloodOfJunkFramesListsEveryGenuineDeviceAndTheScanEndsWithItsWait) {
    // 100,000 junk frames, a quarter each of wrong checksums, types no reader takes, L = 0
    // and IP packets with an unknown variable. Packed 90 to a datagram, the whole flood
    // reaches the PC within the wait, and the genuine answers come in the middle of it.
    // One to a datagram, the simulator cannot send 100,000 datagrams within 500 ms on a
    // small machine: that flood is spread over 2 s so that it is still coming when the
    // wait ends, and the genuine answers come at its start.
    const std::vector<FloodCase> cases = {
        {"no flood (for comparison), genuine answers at 150 ms", "delay=150", "hostile-only", 0},
        {"90 junk frames per datagram over the first 300 ms, genuine answers at 150 ms",
         "delay=150", "hostile-only;flood=100000;flood-per-datagram=90;flood-spread=300", 25000},
        {"one junk frame per datagram over 2 s, genuine answers at once", "delay=0",
         "hostile-only;flood=100000;flood-spread=2000", -1},
    };
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    ASSERT_EQ(lab.pcAddress(0), kPc);
    JournalCapture journal;

    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(lab.restartSim(0, generatedArgs(kGenuine) +
                                          std::vector<std::string>{"--behaviour", c.genuine} +
                                          deviceArgs(0, std::string("delay=0;") + c.hostile)))
            << lab.error();
        journal.clear();
        LAB_IN_PC(lab);
        TRKCScanTarvikDevice scanner(kWaitMs);
        const ScanResult found = scanner.scan();
        ASSERT_TRUE(found.sent);
        const Clock::time_point returned = Clock::now();
        ASSERT_EQ(journal.sent.size(), 1u);
        const double pastDeadline = msSince(journal.sent[0], returned) - kWaitMs;

        const std::vector<std::string> macs = listedMacs(scanner);
        EXPECT_EQ(macs.size(), size_t(kGenuine)) << "every genuine device once, nothing else";
        EXPECT_EQ(std::set<std::string>(macs.begin(), macs.end()), generatedMacs(kGenuine));
        EXPECT_EQ(journal.count("WSARecv failed. Eror code = 10040"), 0u);
        // Each unknown variable is counted: the first shown in a box (at most one per
        // exchange), the others in the exchange's summaries. (Before, each was a box.)
        EXPECT_EQ(journal.boxes, journal.count("Unknown variable in IP Packet."));
        EXPECT_LE(journal.boxes, 1u);
        size_t unknownVariables = journal.boxes;
        for (const RepeatedReport& repeated : found.repeatedReports) {
            if (repeated.kind == PeerReport::UnknownVariable) unknownVariables += repeated.count;
        }
        EXPECT_LE(journal.messages.size(), 10u + ExchangeReports::kEntriesPerKind)
            << "a bounded journal whatever the flood";
        if (c.expectedJunk >= 0) {
            EXPECT_EQ(scanner.checksumErrorCount, c.expectedJunk);
            EXPECT_EQ(unknownVariables, size_t(c.expectedJunk));
            EXPECT_EQ(journal.boxes, c.expectedJunk > 0 ? 1u : 0u);
        } else {
            EXPECT_LT(scanner.checksumErrorCount, 25000) << "the flood outlasts the wait";
        }
        EXPECT_LT(pastDeadline, 10.0 * kWaitMs) << "a sanity bound only";
        std::printf(
            "[ figures  ] %s: returned %.1f ms after the end of the wait; "
            "received %d wrong checksums and %zu unknown variables (of 25,000 each), "
            "%zu boxes, %zu journal entries\n",
            c.what, pastDeadline, scanner.checksumErrorCount, unknownVariables, journal.boxes,
            journal.messages.size());
    }
}

// ---------------------------------------------------------------------------
// 2. Frames that declare more than the assembly area holds.

TEST(HostileLab, FramesLongerThanTheAssemblyAreaAreSkippedWholeAndTheNextDeviceIsListed) {
    // Genuine devices between frames that declare L = 65535 and 64993 (8 + L > 65000:
    // skipped to their end) and 64992 (exactly fills the area: read and handed to the
    // decoder, which meets an unknown variable in it). Each is sent whole in datagrams of
    // 4096 bytes, and its data begins with the frame of a device "Ghost".
    LAB_OPEN(lab, {.segments = 1,
                   .devicesPerSegment = 1,
                   .simArgs = deviceArgs(0) + deviceArgs(1, "hostile-only;huge-frame=65535") +
                              deviceArgs(2) + deviceArgs(3, "hostile-only;huge-frame=64993") +
                              deviceArgs(4) + deviceArgs(5, "hostile-only;huge-frame=64992") +
                              deviceArgs(6)});
    JournalCapture journal;
    TRKCScanTarvikDevice scanner(kWaitMs);
    ASSERT_NO_FATAL_FAILURE(scanFrom(lab, scanner));
    EXPECT_EQ(listedMacs(scanner),
              (std::vector<std::string>{deviceMac(0), deviceMac(2), deviceMac(4), deviceMac(6),
                                        generatedMac(0, 0)}))
        << "the Ghost inside the long frames is never listed";
    EXPECT_EQ(addressOf(scanner, deviceMac(6)), deviceAddress(6));
    EXPECT_EQ(scanner.checksumErrorCount, 0) << "the stream stayed in step";
    EXPECT_EQ(journal.boxes, 1u) << "the 64992-byte IP packet reached the decoder";
    EXPECT_EQ(journal.count("WSARecv failed. Eror code = 10040"), 0u) << "4096 bytes fit";
    expectAtRest(scanner);
}

// ---------------------------------------------------------------------------
// 3. Datagrams longer than the receive buffer.

TEST(HostileLab, ADatagramOverTheReceiveBufferEndsThatExchangeButNotTheScan) {
    // Segment 0: a device whose answer is padded to exactly 4096 bytes, one padded to
    // 4097, and one after them; segment 1: one generated device.
    LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 1});
    ASSERT_EQ(lab.pcAddress(0), kPc);
    ASSERT_TRUE(lab.restartSim(
        0, deviceArgs(0, "oversize=4096") + deviceArgs(1, "oversize=4097") + deviceArgs(2)))
        << lab.error();
    JournalCapture journal;

    LAB_IN_PC(lab);
    TRKCScanTarvikDevice scanner(kWaitMs);
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_EQ(journal.count("WSARecv failed. Eror code = 10040"), 1u);
    EXPECT_EQ(journal.count("Sending a datagram..."), 2u) << "the second route is still tried";
    EXPECT_EQ(journal.count("sendSocket failed."), 0u);
    // The long datagram ends the receiving of the socket it came to: the device before
    // it is listed, it is not, and the other route is heard. (The one after it is lost
    // when the system put its reply in the same socket of the route's group.)
    const std::vector<std::string> macs = listedMacs(scanner);
    const auto listedTimes = [&](const std::string& mac) {
        return std::count(macs.begin(), macs.end(), mac);
    };
    EXPECT_EQ(listedTimes(deviceMac(0)), 1);
    EXPECT_EQ(listedTimes(deviceMac(1)), 0);
    EXPECT_EQ(listedTimes("02-56-4C-01-00-00"), 1);
}

// ---------------------------------------------------------------------------
// 4 and 5. Answers from odd source ports, and devices that answer more than once.

TEST(HostileLab, AnswersFromAnyPortAreDecodedAndADeviceThatAnswersTwiceIsListedOnce) {
    LAB_OPEN(lab, {.segments = 1,
                   .devicesPerSegment = 1,
                   .simArgs = deviceArgs(0, "from-port=7011") + deviceArgs(1, "from-port=53") +
                              deviceArgs(2, "from-port=65535") + deviceArgs(3, "repeat=2") +
                              deviceArgs(4, "split;repeat=3") +
                              // Device 0's MAC from another address, answering 100 ms
                              // after it (the replies of different senders may be handed
                              // on in any order when they come together).
                              deviceArgs(5, "mac-of=0;delay=100") +
                              deviceArgs(6, "repeat=2;from-port=40000")});
    JournalCapture journal;
    TRKCScanTarvikDevice scanner(kWaitMs);
    ASSERT_NO_FATAL_FAILURE(scanFrom(lab, scanner));
    EXPECT_EQ(listedMacs(scanner),
              (std::vector<std::string>{deviceMac(0), deviceMac(1), deviceMac(2), deviceMac(3),
                                        deviceMac(4), deviceMac(6), generatedMac(0, 0)}));
    for (int n : {0, 1, 2, 3, 4, 6}) EXPECT_EQ(addressOf(scanner, deviceMac(n)), deviceAddress(n));
    EXPECT_EQ(scanner.checksumErrorCount, 0);
    expectAtRest(scanner);
}

// ---------------------------------------------------------------------------
// 6. Unframed junk from one sender beside 50 genuine devices. The frame reader keeps one
// state per sender and drops them all where an exchange starts, so the junk can only
// spoil its own sender's frames: every scan lists all 50, the first one included.

TEST(HostileLab, OneSendersUnframedJunkHidesNoOtherDeviceInAnyScan) {
    struct JunkCase {
        const char* hostile;  // the hostile peer's behaviour, in every scan, before the answers
        const char* genuine;  // the 50 genuine devices' behaviour
    };
    const std::vector<JunkCase> cases = {
        {"lone-header=65535", ""}, {"lone-header=1000", "split"},
        {"stray=3", ""},           {"junk-flood=100", ""},  // 100 datagrams of 64 random bytes
        {"huge-frame=65535", ""},
    };
    constexpr int kScans = 3;
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    ASSERT_EQ(lab.pcAddress(0), kPc);
    JournalCapture journal;
    const std::set<std::string> genuine = generatedMacs(kGenuine);

    for (const JunkCase& c : cases) {
        const std::string what = std::string(c.hostile) + (*c.genuine ? " beside " : "") +
                                 (*c.genuine ? std::string(c.genuine) + " answers" : "");
        SCOPED_TRACE(what);
        std::vector<std::string> args =
            deviceArgs(0, std::string("hostile-only;") + c.hostile) + generatedArgs(kGenuine);
        if (*c.genuine) args = args + std::vector<std::string>{"--behaviour", c.genuine};
        ASSERT_TRUE(lab.restartSim(0, args)) << lab.error();
        LAB_IN_PC(lab);
        TRKCScanTarvikDevice scanner(kWaitMs);
        std::vector<int> listed;
        for (int scan = 0; scan < kScans; ++scan) {
            ASSERT_TRUE(scanner.scanTarvikDevice());
            const std::vector<std::string> macs = listedMacs(scanner);
            EXPECT_EQ(std::set<std::string>(macs.begin(), macs.end()), genuine) << "scan " << scan;
            EXPECT_EQ(macs.size(), size_t(kGenuine)) << "scan " << scan;
            listed.push_back(int(macs.size()));
        }
        EXPECT_EQ(scanner.frameReader().partialFramesDropped, 0);
        std::string counts;
        for (int n : listed) counts += (counts.empty() ? "" : ", ") + std::to_string(n);
        std::printf(
            "[ figures  ] %s: listed %s of %d in %d scans; %d checksum errors, %zu "
            "unfinished frames left after the last\n",
            what.c_str(), counts.c_str(), kGenuine, kScans, scanner.checksumErrorCount,
            scanner.frameReader().frameStateCount());
    }
}

// ---------------------------------------------------------------------------
// 7. Replies from the network's own ends.

TEST(HostileLab, RepliesFromTheNetworksOwnEndsAreDroppedWithOneNotePerScan) {
    // Peers answering from the broadcast and the network address of the segment's /18
    // (the PC's kernel takes them in: the lab's namespaces filter no sources), beside a
    // device at 198.18.0.255, a host address of the /18, and a generated device.
    LAB_OPEN(lab,
             {.segments = 1,
              .devicesPerSegment = 1,
              .simArgs = {"--device", "mac=02-42-52-4F-41-44,addr=198.18.63.255/18,name=Bcast",
                          "--device", "mac=02-4E-45-54-00-00,addr=198.18.0.0/18,name=Net",
                          "--device", "mac=02-4F-4B-00-00-00,addr=198.18.0.255/18,name=Host"}});
    JournalCapture journal;
    TRKCScanTarvikDevice scanner(kWaitMs);
    const std::string note = "Replies from a network or broadcast address or 0.0.0.0 dropped: 2";
    for (int scan = 0; scan < 2; ++scan) {
        journal.clear();
        ASSERT_NO_FATAL_FAILURE(scanFrom(lab, scanner));
        EXPECT_EQ(listedMacs(scanner),
                  (std::vector<std::string>{"02-4F-4B-00-00-00", generatedMac(0, 0)}))
            << "scan " << scan;
        const auto notes =
            std::count_if(journal.messages.begin(), journal.messages.end(),
                          [&](const std::string& m) { return m.rfind(note, 0) == 0; });
        EXPECT_EQ(notes, 1) << "scan " << scan;
    }
    std::printf(
        "[ figures  ] replies from 198.18.63.255 and 198.18.0.0: dropped, one note per "
        "scan; 198.18.0.255 listed\n");
}

// ---------------------------------------------------------------------------
// 8. Module lists by the hundred.

TEST(HostileLab, FourHundredModuleListsOf64KbEndWithTheWaitAndHideNoDevice) {
    // A peer sends 400 module-list frames of 64,992 modules (the most a frame the reader
    // assembles holds), each in datagrams of 4,096 bytes, beside 50 genuine devices. Each
    // list replaced the one before record by record, 65,000 records at a time.
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    ASSERT_TRUE(
        lab.restartSim(0, generatedArgs(kGenuine) + deviceArgs(0, "hostile-only;module-flood=400")))
        << lab.error();
    JournalCapture journal;
    LAB_IN_PC(lab);
    TRKCScanTarvikDevice scanner(kWaitMs);
    timespec cpuBefore{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
    const ScanResult found = scanner.scan();
    const Clock::time_point returned = Clock::now();
    timespec cpuAfter{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
    ASSERT_TRUE(found.sent);
    ASSERT_EQ(journal.sent.size(), 1u);
    const double pastDeadline = msSince(journal.sent[0], returned) - kWaitMs;
    const double cpuMs = double(cpuAfter.tv_sec - cpuBefore.tv_sec) * 1000.0 +
                         double(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e6;

    const std::vector<std::string> macs = listedMacs(scanner);
    EXPECT_EQ(std::set<std::string>(macs.begin(), macs.end()), generatedMacs(kGenuine));
    // The last whole list stands, whichever that was.
    const size_t modules = scanner.secondaryDeviceList.size();
    EXPECT_TRUE(modules == 0 || modules == 64992) << modules;
    if (modules > 0) {
        EXPECT_EQ(scanner.secondaryDeviceList.back()->moduleNumber, 64991 % 256);
    }
    EXPECT_LT(pastDeadline, 10.0 * kWaitMs) << "a sanity bound only";
    std::printf(
        "[ figures  ] 400 module lists of 64,992 modules beside %d devices: returned %.1f "
        "ms after the end of the wait, %.1f ms CPU for the scan; %zu modules listed, "
        "%u replies dropped by the system\n",
        kGenuine, pastDeadline, cpuMs, modules, found.droppedReplies);
}

}  // namespace
