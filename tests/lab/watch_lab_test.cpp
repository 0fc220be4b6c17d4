// velmora-cli watch against tarvik-sim: real scans, one second apart, while the test
// changes the simulated devices between them through the simulator's control FIFO
// (scripts/lab sim control). Each change waits until the simulator has received the
// scan before it, so it is seen by the next one.
#include <gtest/gtest.h>

#include <chrono>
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
    // The change after scan k, for scan k + 1.
    auto afterScan = [&](size_t k, const std::vector<std::string>& commands) {
        if (!lab.waitForRecord(0, "rx ", 20000, k)) {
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

}  // namespace
