// tarvik-sim and scripts/lab against real sockets: each test builds its own lab of
// network namespaces (LabFixture) and talks to the simulators from the PC namespace
// with a small client built on the core's frame code.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "Frame.h"
#include "Ipv4Address.h"
#include "LabFixture.h"
#include "ScanTarvikModule.h"
#include "SimDevice.h"

namespace {

using lab::addressPlus;
using lab::bytesOf;
using lab::generatedMac;
using lab::hexOf;

// The decoded name is compared as the whole 16-byte field, and std::string equality counts NULs:
// "Sim-0" becomes its 5 characters plus 11 NULs. resize would also cut a name longer than 16.
std::string paddedName(const std::string& shown) {
    std::string name = shown;
    name.resize(16, '\0');
    return name;
}

// The generated devices of segment k in a lab (lab::generatedMac) are named Sim-i,
// of type 5.2, versions 1.0 / 2.3.
TEST(SimLab, ScanFromEachAdapterIsAnsweredByThatSegmentsDevicesOnly) {
    // Two segments are the least that can show isolation: each pass scans from one of them and
    // then looks at the records of both.
    LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 3});

    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("segment " + std::to_string(k));
        std::vector<lab::Reply> replies;
        {
            lab::NetnsGuard inPc(lab.pcNamespace());
            ASSERT_TRUE(inPc.ok());
            replies = lab::broadcastExchange(lab.pcAddress(k), buildScanRequest(), 500);
        }
        // Count and set work together: three replies from three different senders means one reply
        // each. The set alone would hide a device that answered twice.
        ASSERT_EQ(replies.size(), 3u);
        std::set<std::string> senders;
        for (const auto& r : replies) {
            senders.insert(r.from);
            EXPECT_EQ(r.fromPort, TARVIK_UDP_PORT);
        }
        EXPECT_EQ(senders, (std::set<std::string>{addressPlus(lab.pcAddress(k), 1),
                                                  addressPlus(lab.pcAddress(k), 2),
                                                  addressPlus(lab.pcAddress(k), 3)}));

        // Keyed by MAC so that the checks do not depend on the order in which the replies arrived.
        // If a MAC is missing, operator[] below yields an empty device and the comparisons fail
        // without a crash.
        std::map<std::string, lab::FoundDevice> byMac;
        for (const auto& d : lab::decodeReplies(replies)) byMac[d.macText] = d;
        ASSERT_EQ(byMac.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const auto& d = byMac[generatedMac(k, i)];
            EXPECT_EQ(d.address, addressPlus(lab.pcAddress(k), 1 + static_cast<uint32_t>(i)));
            EXPECT_EQ(d.typeText, "5.2");
            EXPECT_EQ(d.hardwareVersionText, "1.0");
            EXPECT_EQ(d.firmwareVersionText, "2.3");
            EXPECT_EQ(d.name, paddedName("Sim-" + std::to_string(i)));
        }
        // The request reached this segment's simulator, and only that one.
        auto rx = lab.recordLines(k, "rx ");
        ASSERT_EQ(rx.size(), 1u);
        EXPECT_NE(rx[0].find("from=" + lab.pcAddress(k) + ":"), std::string::npos) << rx[0];
        EXPECT_NE(rx[0].find("hex=" + hexOf(buildScanRequest())), std::string::npos) << rx[0];
        // 1 - k is the other segment. In the first pass it has not been scanned yet, so it has no
        // rx line; in the second it still has the single line of its own scan, and a request
        // leaking across would make that two.
        EXPECT_EQ(lab.recordLines(1 - k, "rx ").size(), k == 0 ? 0u : 1u);
    }
}

TEST(SimLab, AddressChangeMovesTheNamedDeviceAndItsKernelAddress) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 3});
    const std::string pc = lab.pcAddress(0);
    // Device i sits at the PC's address plus 1 + i, so device 1 is at plus 2, and its MAC ends in
    // 01 as in the array below.
    const std::string oldAddress = addressPlus(pc, 2);  // device 1
    const std::string newAddress = addressPlus(pc, 200);
    std::array<uint8_t, 6> mac{0x02, 0x56, 0x4C, 0x00, 0x00, 0x01};
    const ByteArray command =
        buildSetAddressCommand(mac, bytesOf(newAddress), bytesOf("255.255.192.0"));
    const ByteArray unknown =
        buildSetAddressCommand({0x02, 0x99, 0x99, 0x99, 0x99, 0x99}, bytesOf(addressPlus(pc, 300)),
                               bytesOf("255.255.192.0"));

    LAB_IN_PC(lab);
    // Both pings run before the command, as the baseline for the same two at the end: only a
    // change of both answers shows that the address really moved.
    ASSERT_TRUE(lab::icmpEcho(oldAddress, 1000)) << "the device's first address answers";
    EXPECT_FALSE(lab::icmpEcho(newAddress, 300));

    EXPECT_TRUE(lab::broadcastExchange(pc, command, 100).empty()) << "no answer to a command";
    // The command gets no answer, so the simulator's record is the only sign that it has been
    // carried out. The scan and the pings below must come after this wait or they could still see
    // the old address.
    ASSERT_TRUE(lab.waitForRecord(0, "set-address mac=02-56-4C-00-00-01", 5000));
    // Looking for the hex of the complete command shows that it arrived byte for byte, and exactly
    // once.
    auto rx = lab.recordLines(0, "hex=" + hexOf(command));
    ASSERT_EQ(rx.size(), 1u);
    EXPECT_NE(rx[0].find("len=22"), std::string::npos) << rx[0];
    EXPECT_NE(lab.recordLines(0, "set-address mac=02-56-4C-00-00-01")[0].find(
                  "old=" + oldAddress + "/18 new=" + newAddress + "/18"),
              std::string::npos);

    // Sent before the last scan on purpose: the comparison of the full address map below then also
    // shows that a command for an unknown MAC moved none of the three devices.
    lab::broadcastExchange(pc, unknown, 100);
    ASSERT_TRUE(lab.waitForRecord(0, "set-address-unknown-mac mac=02-99-99-99-99-99", 5000));

    auto found = lab::decodeReplies(lab::broadcastExchange(pc, buildScanRequest(), 500));
    std::map<std::string, std::string> addressOf;
    for (const auto& d : found) addressOf[d.macText] = d.address;
    EXPECT_EQ(addressOf,
              (std::map<std::string, std::string>{{"02-56-4C-00-00-00", addressPlus(pc, 1)},
                                                  {"02-56-4C-00-00-01", newAddress},
                                                  {"02-56-4C-00-00-02", addressPlus(pc, 3)}}));
    EXPECT_TRUE(lab::icmpEcho(newAddress, 1000)) << "the kernel answers at the new address";
    EXPECT_FALSE(lab::icmpEcho(oldAddress, 300)) << "the old address has left the interface";
}

// One device per behaviour, each at its own address, all answering one scan; the
// table says what the datagrams from each address must be.
struct BehaviourCase {
    // The text goes unescaped into the JSON device file, so it must not contain quotes or
    // backslashes. check gets the datagrams from this device's address in order of arrival, and a
    // reader that has already been fed exactly those.
    const char* behaviour;
    std::function<void(const std::vector<lab::Reply>& fromDevice, TRKCScanTarvikDevice& decoded)>
        check;
};

ByteArray plainFrame(int i) {
    sim::Device d;
    parseDottedQuad("0.0.0.0", d.address.data());
    d.mac = {0x02, 0x42, 0x00, 0x00, 0x00, static_cast<uint8_t>(i)};
    d.name = sim::nameBytes("Dev-" + std::to_string(i));
    return sim::ipPacketFrame(d);
}

TEST(SimLab, EachBehaviourSendsWhatItSays) {
    LAB_SKIP_UNLESS_ROOT();
    // The position in this table is the device number: case i gets MAC 02-42-00-00-00-i (in hex),
    // address 198.18.0.(10 + i) and name Dev-i. The numbers passed to plainFrame and the MACs in
    // the checks rely on it, so inserting or moving a case means renumbering those after it. The
    // delayed case must stay last, because the test expects the final reply from the last address.
    const std::vector<BehaviourCase> cases = {
        {"",
         [](auto& r, auto& s) {
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(r[0].bytes, plainFrame(0));
             ASSERT_EQ(s.deviceList.size(), 1u);
         }},
        {"split",
         [](auto& r, auto& s) {
             ASSERT_EQ(r.size(), 2u);
             ByteArray joined = r[0].bytes;
             joined.insert(joined.end(), r[1].bytes.begin(), r[1].bytes.end());
             EXPECT_EQ(joined, plainFrame(1));
             // Integer division: with an odd frame length the first datagram is the shorter one.
             EXPECT_EQ(r[0].bytes.size(), plainFrame(1).size() / 2);
             EXPECT_EQ(s.deviceList.size(), 1u) << "the reader joins the two halves";
         }},
        {"several-frames",
         [](auto& r, auto& s) {
             // Device 2 sends its own frame and that of device 3 together, so the next case,
             // device 3, expects nothing from its own address. The shared-packet pair below
             // divides the work in the same way.
             ASSERT_EQ(r.size(), 1u) << "two devices' frames in one datagram";
             ByteArray both = plainFrame(2);
             ByteArray second = plainFrame(3);
             both.insert(both.end(), second.begin(), second.end());
             EXPECT_EQ(r[0].bytes, both);
             EXPECT_EQ(s.deviceList.size(), 2u);
         }},
        {"several-frames", [](auto& r, auto&) { EXPECT_TRUE(r.empty()); }},
        {"shared-packet",
         [](auto& r, auto& s) {
             ASSERT_EQ(r.size(), 1u);
             // The big-endian length at offset 4 counts the payload only. One device's variables
             // take 34 bytes, so two in one frame give 68.
             EXPECT_EQ(readBigEndian16(r[0].bytes.data() + 4), 2 * 34) << "one frame, two devices";
             ASSERT_EQ(s.deviceList.size(), 2u);
             EXPECT_EQ(s.deviceList[1]->macAddressText, "02-42-00-00-00-05");
         }},
        {"shared-packet", [](auto& r, auto&) { EXPECT_TRUE(r.empty()); }},
        {"bad-checksum",
         [](auto& r, auto& s) {
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(s.checksumErrorCount, 1);
             EXPECT_TRUE(s.deviceList.empty());
         }},
        {"zero-length",
         [](auto& r, auto& s) {
             ASSERT_EQ(r.size(), 1u);
             ByteArray empty = buildFrame(FRAME_IP_PACKET, 0, nullptr, 0);
             // Guards the iterator range below. The empty frame is 8 bytes, 6 of header and 2 of
             // checksum, and more must follow it in the same datagram: the reader has to step over
             // it and still list the device.
             ASSERT_GT(r[0].bytes.size(), 8u);
             EXPECT_EQ(ByteArray(r[0].bytes.begin(), r[0].bytes.begin() + 8), empty);
             EXPECT_EQ(s.deviceList.size(), 1u);
             EXPECT_EQ(s.checksumErrorCount, 0);
         }},
        {"unknown-var",
         [](auto& r, auto& s) {
             ASSERT_EQ(r.size(), 1u);
             // Offset 18: the 6 header bytes and 12 bytes of variables, the last of them
             // VAR_MAC's.
             EXPECT_EQ(r[0].bytes[6 + 5 + 7], 0x02) << "unknown code right after VAR_MAC";
             EXPECT_TRUE(s.deviceList.empty());
         }},
        {"truncated-var",
         [](auto& r, auto&) {
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(readBigEndian16(r[0].bytes.data() + 4), 34 - 8);
             // The payload is 34 - 8 = 26 bytes and its last 9 are the VAR_NAME code and 8 name
             // bytes, so the code is at 6 + 26 - 9 = 23.
             EXPECT_EQ(r[0].bytes[6 + 34 - 8 - 9], VAR_NAME) << "VAR_NAME with 8 bytes";
             // The checksum covers everything but its own last two bytes and is right for the
             // shortened frame, so the short variable cannot be mistaken for a checksum error.
             EXPECT_EQ(readBigEndian16(r[0].bytes.data() + r[0].bytes.size() - 2),
                       frameChecksum(r[0].bytes.data(), r[0].bytes.size() - 2));
         }},
        {"stray=3",
         [](auto& r, auto&) {
             ASSERT_EQ(r.size(), 1u);
             ByteArray expected = {0xA5, 0xA5, 0xA5};
             ByteArray frame = plainFrame(10);
             expected.insert(expected.end(), frame.begin(), frame.end());
             EXPECT_EQ(r[0].bytes, expected);
         }},
        {"oversize",
         [](auto& r, auto&) {
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(r[0].bytes.size(), 5000u);
             ByteArray frame = plainFrame(11);
             EXPECT_EQ(ByteArray(r[0].bytes.begin(), r[0].bytes.begin() + frame.size()), frame);
         }},
        {"module-list",
         [](auto& r, auto& s) {
             // The device's normal answer comes first and the module list follows as a datagram of
             // its own, hence r[1].
             ASSERT_EQ(r.size(), 2u);
             uint8_t modules[] = {1, 2, 3};
             EXPECT_EQ(r[1].bytes, buildFrame(FRAME_MODULE_LIST, 0, modules, 3));
             ASSERT_EQ(s.secondaryDeviceList.size(), 3u);
             EXPECT_EQ(s.secondaryDeviceList[2]->moduleNumberText, "3");
         }},
        {"module-details",
         [](auto& r, auto&) {
             ASSERT_EQ(r.size(), 2u);
             const auto& f = r[1].bytes;
             ASSERT_EQ(f.size(), 8u + 27u);
             EXPECT_EQ(readBigEndian16(f.data()), FRAME_MODULE_DETAILS);
             EXPECT_EQ(f[6 + 4], 0x87);
             EXPECT_EQ(f[6 + 9], 0x87);
             EXPECT_EQ(f[6 + 26], 0x87);
         }},
        {"no-mac",
         [](auto& r, auto& s) {
             ASSERT_EQ(r.size(), 1u);
             ASSERT_EQ(s.deviceList.size(), 1u);
             // A device without a MAC is still listed. Its text has dots where real MACs have
             // dashes.
             EXPECT_EQ(s.deviceList[0]->macAddressText, "00.00.00.00.00.00");
         }},
        {"mac-of=0",
         [](auto& r, auto& s) {
             ASSERT_EQ(r.size(), 1u);
             ASSERT_EQ(s.deviceList.size(), 1u);
             EXPECT_EQ(s.deviceList[0]->macAddressText, "02-42-00-00-00-00");
         }},
        {"junk-flood=5",
         [](auto& r, auto& s) {
             // The normal answer and five junk datagrams make six. The check on the list is only a
             // lower bound, so it does not fix what the reader makes of the junk.
             ASSERT_EQ(r.size(), 6u);
             EXPECT_EQ(r[0].bytes, plainFrame(16));
             for (size_t i = 1; i < r.size(); ++i) EXPECT_EQ(r[i].bytes.size(), 64u);
             EXPECT_GE(s.deviceList.size(), 1u);
         }},
        {"from-port=7011",
         [](auto& r, auto&) {
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(r[0].fromPort, 7011);
         }},
        {"repeat=2",
         [](auto& r, auto& s) {
             ASSERT_EQ(r.size(), 2u);
             EXPECT_EQ(r[0].bytes, r[1].bytes);
             // Two identical datagrams must still leave a single entry in the list.
             EXPECT_EQ(s.deviceList.size(), 1u);
         }},
        {"silent", [](auto& r, auto&) { EXPECT_TRUE(r.empty()); }},
        {"delay=700", [](auto& r, auto&) { ASSERT_EQ(r.size(), 1u); }},
    };

    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const std::string file = "/tmp/velmora-sim-behaviours-" + std::to_string(getpid()) + ".json";
    {
        // The inner block closes the stream, and so flushes the file, before the lab is started
        // with it.
        std::ofstream out(file);
        out << "{\"devices\": [\n";
        for (size_t i = 0; i < cases.size(); ++i) {
            char mac[18];
            // Two hex digits here but decimal in the address: case 16 gets a MAC ending in 10 and
            // the address 198.18.0.26. The buffer is exactly 17 characters and the terminating
            // NUL.
            std::snprintf(mac, sizeof mac, "02-42-00-00-00-%02X", static_cast<unsigned>(i & 0xFF));
            out << (i ? ",\n" : "") << "{\"mac\": \"" << mac << "\", \"address\": \"198.18.0."
                << 10 + i << "/18\", \"name\": \"Dev-" << i << "\", \"behaviour\": \""
                << cases[i].behaviour << "\"}";
        }
        out << "]}\n";
    }
    lab::LabFixture lab({.segments = 1, .devicesPerSegment = 0, .deviceFiles = {file}});
    // Removed before the assertion, so that a lab that fails to start does not leave the file
    // behind. This relies on the constructor having finished with it.
    std::filesystem::remove(file);
    ASSERT_TRUE(lab.ok()) << lab.error();

    std::vector<lab::Reply> replies;
    {
        LAB_IN_PC(lab);
        // The 1500 ms of listening must stay longer than the 700 ms of the delayed case, or its
        // answer would be missed.
        replies = lab::broadcastExchange(lab.pcAddress(0), buildScanRequest(), 1500);
    }
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back().from, "198.18.0." + std::to_string(10 + cases.size() - 1))
        << "the delayed answer comes last";
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string("behaviour \"") + cases[i].behaviour + "\", device " +
                     std::to_string(i));
        std::vector<lab::Reply> mine;
        const std::string address = "198.18.0." + std::to_string(10 + i);
        for (const auto& r : replies)
            if (r.from == address) mine.push_back(r);
        // A fresh reader for each case, so that the lists and the checksum error count come from
        // this device's datagrams alone.
        TRKCScanTarvikDevice decoded(0);
        for (const auto& r : mine)
            decoded.receiveUDP_Datagram(r.bytes.data(), static_cast<int32_t>(r.bytes.size()),
                                        r.from, htons(r.fromPort));
        // A failed ASSERT inside a check leaves only that lambda, so the remaining behaviours are
        // still tested.
        cases[i].check(mine, decoded);
    }
}

TEST(SimLab, TenThousandDevicesAnswerOneScan) {
    // A /18 has 16382 usable addresses, enough for the PC and 10,000 devices.
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 10000});
    std::vector<lab::Reply> replies;
    {
        LAB_IN_PC(lab);
        replies = lab::broadcastExchange(lab.pcAddress(0), buildScanRequest(), 20000, 10000);
    }
    ASSERT_EQ(replies.size(), 10000u);
    std::set<std::string> senders;
    for (const auto& r : replies) senders.insert(r.from);
    EXPECT_EQ(senders.size(), 10000u);
    EXPECT_EQ(senders.count(addressPlus(lab.pcAddress(0), 10000)), 1u);
    EXPECT_EQ(lab::decodeReplies(replies).size(), 10000u);
}

TEST(SimLab, SimRestartTakesNewDevicesAndTheLabSimCommandReportsIt) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 2});
    // The new arguments replace the two generated devices instead of adding to them: the scan
    // below must find exactly one device, and the first old address must stop answering.
    ASSERT_TRUE(lab.restartSim(
        0, {"--device", "mac=00-11-22-33-44-55,addr=" + addressPlus(lab.pcAddress(0), 40) +
                            "/18,type=7.1,versions=0.7.9.3,name=Motor-A"}));
    std::string status;
    EXPECT_EQ(lab.runLab({"sim", "--segment", "0", "status"}, &status), 0) << status;
    LAB_IN_PC(lab);
    auto found =
        lab::decodeReplies(lab::broadcastExchange(lab.pcAddress(0), buildScanRequest(), 500));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].macText, "00-11-22-33-44-55");
    EXPECT_EQ(found[0].typeText, "7.1");
    EXPECT_EQ(found[0].hardwareVersionText, "-.-");
    EXPECT_EQ(found[0].firmwareVersionText, "7.3");
    EXPECT_FALSE(lab::icmpEcho(addressPlus(lab.pcAddress(0), 1), 300))
        << "the old simulator's addresses are gone";
}

TEST(SimLab, ALabIsRemovedWhenItsTestProcessIsTerminated) {
    LAB_SKIP_UNLESS_ROOT();
    // The pipe carries the lab's name from the child, which makes the lab, to the parent, which
    // has to know which namespaces to look for.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // The child never leaves this scope normally: it pauses until a signal ends it. Removal
        // therefore cannot come from an ordinary scope exit, which is the point of the test.
        lab::LabFixture lab({.segments = 1, .devicesPerSegment = 1});
        std::string name = lab.ok() ? lab.name() : "";
        // The newline is written even when the lab failed, so the parent's read returns at once
        // and an empty name tells it of the failure.
        name += "\n";
        if (write(fds[1], name.data(), name.size()) < 0) _exit(1);
        while (true) pause();
    }
    // The parent must give up its own write end before reading; otherwise, if the child died
    // without writing, read would wait forever instead of reporting end of file.
    close(fds[1]);
    char buffer[64] = {};
    ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    std::string name(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    // The child has to be ended and reaped before the assertion below returns from the test, or it
    // would stay behind, paused.
    if (name.empty()) {
        kill(child, SIGTERM);  // it waits for the signal either way
        waitpid(child, nullptr, 0);
    }
    ASSERT_FALSE(name.empty()) << "the child could not make its lab";
    // Checked while the child is alive, so that the absence after its death means removal and not
    // a lab that never existed.
    EXPECT_TRUE(std::filesystem::exists("/run/netns/vlm-" + name + "-pc"));
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // The child must die of the signal, not exit with a code. The cleanup must also be complete by
    // then, since the folders are looked at right after waitpid without further waiting.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(std::filesystem::exists("/run/netns/vlm-" + name + "-pc"));
    EXPECT_FALSE(std::filesystem::exists("/run/netns/vlm-" + name + "-seg0"));
    EXPECT_FALSE(std::filesystem::exists("/run/velmora-lab/" + name));
}

TEST(SimLab, LabScriptRefusesWithoutRoot) {
    LAB_SKIP_UNLESS_ROOT();
    const std::string setpriv = lab::findProgram("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "no setpriv";
    std::string out;
    // Root is needed to start with, because setpriv can change the user and group ids only with
    // privilege. The script itself then runs as id 65534, and the refusal has to be its own.
    const int status =
        lab::runProgram({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash",
                         lab::LabFixture::scriptPath(), "up", "--name", "nobodylab"},
                        &out);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("needs root"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists("/run/netns/vlm-nobodylab-pc"));
}

// The lab script's address arithmetic: each segment's network, the PC's address
// (the first of the range), the mask and the peer's address (the next one); numbers
// are decimal whatever their leading zeros; the default ranges go on /18 by /18 from
// 198.18.0.0, across an octet.
TEST(SimLab, LabScriptWorksOutEachSegmentsAddresses) {
    // The rows test one trap each: 020 must be 20 and not octal 16, /08 must not fail as bad
    // octal, and the host part .77 must be cleared. A /30 has just two usable addresses, for the
    // PC and the peer. The last row is segment 4 by default: four /18 steps of 64 in the third
    // octet make 256, which carries 198.18 to 198.19.
    const struct {
        const char* range;  // as given; empty: the default of its segment
        const char* network;
        const char* pc;
        const char* mask;
        const char* peer;
    } cases[] = {
        {"10.020.0.0/16", "10.20.0.0/16", "10.20.0.1", "255.255.0.0", "10.20.0.2"},
        {"172.16.8.77/24", "172.16.8.0/24", "172.16.8.1", "255.255.255.0", "172.16.8.2"},
        {"10.1.2.3/08", "10.0.0.0/8", "10.0.0.1", "255.0.0.0", "10.0.0.2"},
        {"198.019.255.252/30", "198.19.255.252/30", "198.19.255.253", "255.255.255.252",
         "198.19.255.254"},
        {"", "198.19.0.0/18", "198.19.0.1", "255.255.192.0", "198.19.0.2"},
    };
    lab::LabOptions options{.segments = 5, .devicesPerSegment = 0, .peerAddress = true};
    // Only given ranges are passed on, so segment k matches row k only while the rows with an
    // empty range stand at the end.
    for (const auto& c : cases)
        if (*c.range) options.ranges.push_back(c.range);
    LAB_OPEN(lab, options);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(cases[k].network);
        EXPECT_EQ(lab.range(k), cases[k].network);
        EXPECT_EQ(lab.pcAddress(k), cases[k].pc);
        EXPECT_EQ(lab.mask(k), cases[k].mask);
        EXPECT_EQ(lab.peerAddress(k), cases[k].peer);
    }
    std::string addresses;
    ASSERT_EQ(lab.runInPc({"ip", "-br", "-4", "addr"}, &addresses), 0);
    EXPECT_NE(addresses.find("198.19.255.253/30"), std::string::npos) << addresses;
    LAB_IN_PC(lab);
    EXPECT_TRUE(lab::icmpEcho("10.20.0.2", 1000)) << "the peer's address is on its segment";
}

TEST(SimLab, LabScriptRefusesRangesOutsideTheLabsNetworks) {
    LAB_SKIP_UNLESS_ROOT();
    const struct {
        const char* range;
        const char* message;
    } cases[] = {
        {"192.168.1.0/24", "is outside"}, {"172.32.0.0/16", "is outside"},
        {"198.16.0.0/14", "is outside"},  {"198.20.0.0/16", "is outside"},
        {"10.0.0.0/31", "bad range"},     {"10.0.0.256/8", "bad range"},
        {"10.0.0/8", "bad range"},        {"10.0.0.0/7", "bad range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        lab::LabFixture lab({.segments = 1, .devicesPerSegment = 0, .ranges = {c.range}});
        EXPECT_FALSE(lab.ok());
        EXPECT_NE(lab.error().find(c.message), std::string::npos) << lab.error();
        // A refusal must come before anything is created, so not even the PC namespace may exist
        // under this lab's name.
        EXPECT_FALSE(std::filesystem::exists("/run/netns/vlm-" + lab.name() + "-pc"));
    }
}

}  // namespace
