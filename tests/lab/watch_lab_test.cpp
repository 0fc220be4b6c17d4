// velmora-cli watch against tarvik-sim: real scans, one second apart, while the test
// changes the simulated devices between them through the simulator's control FIFO
// (scripts/lab sim control). Each change waits until the simulator has received the
// scan before it, so it is seen by the next one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "LabCli.h"

using nlohmann::json;

namespace {

using lab::addressPlus;
using lab::CliRun;
using lab::generatedMac;

class WatchLab : public lab::HomeFolderTest {
  protected:
    // A live change to segment 0's devices; true when the simulator took it.
    static bool control(const lab::LabFixture& lab, const std::string& command) {
        std::string output;
        const bool ok =
            lab.runLab({"sim", "--segment", "0", "control", "--", command}, &output) == 0;
        EXPECT_TRUE(ok) << command << ": " << output;
        return ok;
    }
};

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(json::parse(line, nullptr, false));
    }
    return lines;
}

// What happened to whom, in order: "appeared 02-56-4C-00-00-00", ...
std::vector<std::string> summaries(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.is_discarded()) {
            out.push_back("(not JSON)");
            continue;
        }
        std::string text = e["event"].get<std::string>() + " " + e["mac"].get<std::string>();
        for (const auto& [field, values] : e["changes"].items()) {
            text += " " + field + " " + values[0].get<std::string>() + " -> " +
                    values[1].get<std::string>();
        }
        out.push_back(text);
    }
    return out;
}

// Waits until the simulator has received the requests of count scans and the last
// one's wait (300 ms) is over. A scan's requests (the first, and those it asks again
// within its wait) come within its wait; scans start a second apart.
bool waitForScans(const lab::LabFixture& lab, size_t count, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        std::vector<double> starts;
        for (const auto& line : lab.recordLines(0, "rx ")) {
            const double at = std::stod(line.substr(3));
            if (starts.empty() || at - starts.back() > 0.6) starts.push_back(at);
        }
        if (starts.size() >= count) {
            const auto since = std::chrono::system_clock::now().time_since_epoch();
            const double now = std::chrono::duration<double>(since).count();
            const double over = starts[count - 1] + 0.35;
            if (now < over) {
                std::this_thread::sleep_for(std::chrono::duration<double>(over - now));
            }
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(WatchLab, EachEventFromRealScans) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 3});
    const std::string pc = lab.pcAddress(0);
    const std::string prefix = lab.range(0).substr(lab.range(0).find('/'));
    const std::string d0 = generatedMac(0, 0), d1 = generatedMac(0, 1), d2 = generatedMac(0, 2);
    const std::string added = "02-57-41-54-43-48";

    CliRun watch;
    std::thread watching([&] {
        watch = runInPc(lab, {VELMORA_CLI, "watch", "--interval", "1", "--misses", "2", "--cycles",
                              "5", "--wait", "300", "--json"});
    });
    // The change after scan k, for scan k + 1: once scan k's wait is over (a scan may
    // ask again within its wait).
    auto afterScan = [&](size_t k, const std::vector<std::string>& commands) {
        if (!waitForScans(lab, k, 20000)) {
            ADD_FAILURE() << "scan " << k << " did not reach the simulator";
            return;
        }
        for (const auto& c : commands) control(lab, c);
    };
    afterScan(1, {"quiet 2"});             // scan 2: device 2 missed once, no event
    afterScan(2, {"set 0 name=Renamed"});  // scan 3: changed; device 2 vanished
    afterScan(3, {"answer 2",              // scan 4: returned,
                  "add mac=" + added + ",addr=" + addressPlus(pc, 2) + prefix});  // conflict
    afterScan(4, {"set 3 addr=" + addressPlus(pc, 9) + prefix,  // scan 5: moved, resolved,
                  "add mac=" + d0 + ",addr=" + addressPlus(pc, 10) + prefix});  // one MAC twice
    watching.join();

    EXPECT_EQ(watch.code, 0) << watch.err;
    const auto events = jsonLines(watch.out);
    EXPECT_EQ(
        summaries(events),
        (std::vector<std::string>{"appeared " + d0, "appeared " + d1, "appeared " + d2,  // scan 1
                                  "changed " + d0 + " name Sim-0 -> Renamed",            // scan 3
                                  "vanished " + d2,
                                  "returned " + d2,  // scan 4
                                  "appeared " + added, "conflict " + d1,
                                  "changed " + added + " ip " + addressPlus(pc, 2) + " -> " +
                                      addressPlus(pc, 9),  // scan 5
                                  "resolved " + d1, "conflict " + d0}))
        << watch.out << watch.err;
    for (const auto& e : events) {
        if (e.is_discarded() || e["event"] != "conflict") continue;
        if (e["mac"] == d1) {
            EXPECT_EQ(e["conflict"], (json{{"ip", {addressPlus(pc, 2)}}, {"macs", {d1, added}}}));
        } else {
            EXPECT_EQ(e["conflict"],
                      (json{{"ip", {addressPlus(pc, 1), addressPlus(pc, 10)}}, {"macs", {d0}}}));
        }
    }
    // The device as the scan gave it, the local address that heard it included.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0]["device"]["ip"], addressPlus(pc, 1));
    EXPECT_EQ(events[0]["device"]["adapter"], pc);
}

// The cable of one of two adapters pulled for three scans, longer than --misses: the
// watch says so once, calls none of that network's devices vanished, and says when the
// link is back.
TEST_F(WatchLab, APulledCableIsSaidOnceAndItsDevicesDoNotVanish) {
    LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 2});
    CliRun watch;
    std::thread watching([&] {
        watch = runInPc(lab, {VELMORA_CLI, "watch", "--interval", "1", "--misses", "2", "--cycles",
                              "7", "--wait", "300"});
    });
    // After the first scan reached it, segment 1's far end goes down, for about three
    // scans.
    const bool firstScan = lab.waitForRecord(1, "rx ", 20000, 1);
    if (firstScan) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        lab.runInSegment(1, {"ip", "link", "set", "lan", "down"});
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        lab.runInSegment(1, {"ip", "link", "set", "lan", "up"});
    }
    watching.join();
    ASSERT_TRUE(firstScan) << "the first scan did not reach segment 1";

    EXPECT_EQ(watch.code, 0) << watch.err;
    std::vector<std::string> events;
    std::istringstream out(watch.out);
    for (std::string line; std::getline(out, line);) events.push_back(line.substr(20));
    const std::string seen = " type=5.2 firmware=2.3 hardware=1.0 name=Sim-";
    EXPECT_EQ(events,
              (std::vector<std::string>{
                  "appeared " + generatedMac(0, 0) + " ip=" + addressPlus(lab.pcAddress(0), 1) +
                      seen + "0 adapter=" + lab.pcAddress(0),
                  "appeared " + generatedMac(0, 1) + " ip=" + addressPlus(lab.pcAddress(0), 2) +
                      seen + "1 adapter=" + lab.pcAddress(0),
                  "appeared " + generatedMac(1, 0) + " ip=" + addressPlus(lab.pcAddress(1), 1) +
                      seen + "0 adapter=" + lab.pcAddress(1),
                  "appeared " + generatedMac(1, 1) + " ip=" + addressPlus(lab.pcAddress(1), 2) +
                      seen + "1 adapter=" + lab.pcAddress(1),
                  "lab1 lost its link", "lab1 link back"}))
        << watch.out << watch.err;
}

TEST_F(WatchLab, SigtermEndsItAfterTheScansEventsWithExitZero) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 3});
    CliRun r = runInPc(lab, {"timeout", "--preserve-status", "-s", "TERM", "2.5", VELMORA_CLI,
                             "watch", "--interval", "1", "--wait", "300"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream out(r.out);
    size_t lines = 0;
    for (std::string line; std::getline(out, line); ++lines) {
        EXPECT_NE(line.find(" appeared 02-56-4C-00-00-0"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 3u) << r.out;
}

// A command in one of the lab's namespaces that must succeed (nft).
void mustRun(const lab::LabFixture& lab, int segment, const std::vector<std::string>& argv) {
    std::string output;
    const int code =
        segment < 0 ? lab.runInPc(argv, &output) : lab.runInSegment(segment, argv, &output);
    ASSERT_EQ(code, 0) << output;
}

TEST_F(WatchLab, LostRequestsMakeNoDeviceVanishedWhenItAnswersBeingAskedAgain) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 3});
    // The segment's input drops every other scan request: the first of each scan from
    // the third on, whose second request (asked again within the wait) gets through.
    mustRun(lab, 0, {"nft", "add table inet loss"});
    mustRun(lab, 0, {"nft", "add chain inet loss input { type filter hook input priority 0; }"});
    mustRun(lab, 0, {"nft", "add rule inet loss input udp dport 7010 numgen inc mod 2 0 drop"});
    CliRun r = runInPc(lab, {VELMORA_CLI, "watch", "--interval", "0.5", "--cycles", "6", "--wait",
                             "300", "--misses", "1", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Scan 1 heard nothing (and knew nothing to ask for again); scan 2 every device;
    // no scan after it calls one vanished.
    EXPECT_EQ(summaries(jsonLines(r.out)),
              (std::vector<std::string>{"appeared " + generatedMac(0, 0),
                                        "appeared " + generatedMac(0, 1),
                                        "appeared " + generatedMac(0, 2)}))
        << r.out;
    // Requests that reached the simulator: scan 2's, then in each of scans 3 to 6 the
    // one asked again (the first was dropped).
    EXPECT_EQ(lab.recordLines(0, "rx ").size(), 1u + 4u);
}

// The figures of docs/robustness.md: a lossy network under a watch of 300 devices that
// never leave. Not in the suite (a minute, and chance decides); run it by hand with
// --gtest_also_run_disabled_tests, and VELMORA_WATCH_CLI to measure another build.
TEST_F(WatchLab, DISABLED_RepliesLostAtRandomMakeNoDeviceVanished) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 300});
    // 10 % of the replies lost on the PC's input.
    mustRun(lab, -1, {"nft", "add table inet loss"});
    mustRun(lab, -1, {"nft", "add chain inet loss input { type filter hook input priority 0; }"});
    mustRun(lab, -1,
            {"nft", "add rule inet loss input udp sport 7010 numgen random mod 10 0 drop"});
    const char* other = std::getenv("VELMORA_WATCH_CLI");
    const std::string cli = other != nullptr ? other : VELMORA_CLI;
    CliRun r = runInPc(lab, {cli, "watch", "--interval", "1", "--cycles", "60", "--wait", "500",
                             "--misses", "3", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    size_t vanished = 0, returned = 0, appeared = 0;
    for (const auto& e : jsonLines(r.out)) {
        if (e.is_discarded()) continue;
        vanished += e["event"] == "vanished";
        returned += e["event"] == "returned";
        appeared += e["event"] == "appeared";
    }
    std::printf(
        "[ figures  ] %s: 60 cycles, 300 devices, 10%% of replies lost: %zu appeared, "
        "%zu vanished, %zu returned; %zu requests\n",
        cli.c_str(), appeared, vanished, returned, lab.recordLines(0, "rx ").size());
    EXPECT_EQ(appeared, 300u);
    EXPECT_EQ(vanished, 0u);
}

}  // namespace
