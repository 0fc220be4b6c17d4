// velmora-cli watch and scan --compare over the scripted platform: the devices of
// each scan are what the test says at that moment; the clock and the pause are the
// test's, so nothing waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "BaselineFile.h"
#include "CliApp.h"
#include "FakeSite.h"
#include "Frame.h"
#include "Globalfunctions.h"
#include "JournalPlatform.h"
#include "NetPlatformFake.h"
#include "ScratchFolder.h"
#include "WatchSiteTest.h"

using namespace vcli;
using nlohmann::json;

namespace {

using testsupport::FakeDevice;

using testsupport::macOf;

// Motor, 00-11-22-33-44-<last> at ip.
FakeDevice motorAt(uint8_t last, const std::string& ip) {
    return testsupport::deviceAt(last, ip, "Motor");
}

using clitest::Outcome;

using clitest::linesOf;

// Tests steer the site through hooks: beforeScan gets the number of the scan about to be answered,
// onPause runs between two cycles, and site_.onAskAgain runs when a quiet device is asked a second
// time. They reach the motors by place: devices[0] is 01 and devices[1] is 02, so pop_back() takes
// 02 away.
class CliWatch : public clitest::WatchSiteTest {
  protected:
    CliWatch() : WatchSiteTest("velmora-cli-watch-test") {}

    void SetUp() override {
        WatchSiteTest::SetUp();
        devices = {motorAt(1, "192.168.1.20"), motorAt(2, "192.168.1.21")};
    }

    // Each call gets a new environment, but the clock reads the running count of scans, which goes
    // on over several calls in one test. Scan 1 is at 14:00:00 and scan 3 at 14:00:20; a watch
    // that follows a saveScan() starts with scan 2, at 14:00:10.
    Outcome run(std::vector<std::string> args) {
        CliEnvironment environment;
        // 2026-12-16 14:00:00 UTC, ten seconds on per scan.
        environment.watchTiming.now = [this] { return 1797429600 + 10 * (scans - 1); };
        // The answer true asks the watch to stop. A call with no time to wait still gets that
        // answer, but is neither recorded nor passed to onPause.
        environment.watchTiming.pause = [this](int64_t ms) {
            if (ms > 0) pauses.push_back(ms);
            if (ms > 0 && onPause) onPause();
            return stopAfterScan > 0 && scans >= stopAfterScan;
        };
        return clitest::runCommandLine(std::move(args), folder_.string(), environment);
    }

    // Counts as a scan, so it moves the clock on by ten seconds. The stream is a temporary that
    // closes at the end of its statement, so the file is written before its path is handed back.
    std::string saveScan() {
        Outcome r = run({"scan", "--json"});
        EXPECT_EQ(r.code, EXIT_DONE);
        const auto path = (folder_ / "saved.json").string();
        std::ofstream(path) << r.out;
        return path;
    }

    // Two networks up, eth0 (192.168.1.10) and lab1 (10.0.0.1), each with a broadcast
    // route.
    static void bothNetworksUp() {
        auto& s = netfake::script();
        s.forwardRows = {netfake::broadcastRow("192.168.1.10"), netfake::broadcastRow("10.0.0.1")};
        s.adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                      netfake::adapter("lab1", {"10.0.0.1"})};
    }
    // Both networks up, a motor on each, and each device answers on its own network only.
    void aMotorOnEachOfTwoNetworks() {
        bothNetworksUp();
        netfake::script().responder = [this](const netfake::SentDatagram& sent) {
            netfake::FakeExchange exchange = site_.respond(sent);
            std::erase_if(exchange.datagrams, [&sent](const netfake::FakeDatagram& d) {
                return d.sender.substr(0, 3) != sent.localAddress.substr(0, 3);
            });
            return exchange;
        };
        devices = {motorAt(1, "192.168.1.20"), motorAt(2, "10.0.0.20")};
    }

    int& scans = site_.scans;
    // 0 means no stop; the watch then ends by --cycles.
    int stopAfterScan = 0;
    std::function<void()> onPause;
};

// With --misses 2, motor 02 is missed in scan 2 (first miss, no line) and in scan 3 (second miss),
// so it vanishes at 14:00:20 with 14:00:00 as last seen. The rename falls in scan 3 as well and is
// written before it. Scan 4 finds nothing new.
TEST_F(CliWatch, TextLinesCarryTheLocalTimeAndEachEvent) {
    beforeScan = [this](int scan) {
        if (scan == 2) devices.pop_back();        // 02 is missed from here on
        if (scan == 3) devices[0].name = "Pump";  // 01 renamed
    };
    Outcome r = run({"watch", "--cycles", "4", "--misses", "2", "--interval", "2.5"});
    EXPECT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(linesOf(r.out),
              (std::vector<std::string>{
                  "2026-12-16 14:00:00 appeared " + macOf(1) +
                      " ip=192.168.1.20 type=5.2 firmware=2.3 hardware=1.0 name=Motor "
                      "adapter=192.168.1.10",
                  "2026-12-16 14:00:00 appeared " + macOf(2) +
                      " ip=192.168.1.21 type=5.2 firmware=2.3 hardware=1.0 name=Motor "
                      "adapter=192.168.1.10",
                  "2026-12-16 14:00:20 changed " + macOf(1) + " name Motor -> Pump",
                  "2026-12-16 14:00:20 vanished " + macOf(2) +
                      " ip=192.168.1.21 type=5.2 firmware=2.3 hardware=1.0 name=Motor "
                      "adapter=192.168.1.10 (last seen 2026-12-16 14:00:00)"}));
    EXPECT_EQ(scans, 4);
    // From the start of one scan to the start of the next: the wait less the scan's time.
    ASSERT_EQ(pauses.size(), 3u);
    // Four cycles have three waits between them and none after the last. An interval of 2.5 is
    // 2500 ms; the lower bound leaves a scan just under a second of its own.
    for (int64_t ms : pauses) {
        EXPECT_LE(ms, 2500);
        EXPECT_GT(ms, 1500);
    }
    EXPECT_EQ(r.err, "");
}

TEST_F(CliWatch, ADeviceOnItsLastAllowedMissIsAskedAgainAndAnAnswerThenIsNoMiss) {
    // 02 is quiet from scan 2 on; in scan 3, its last allowed miss, it answers the
    // second request.
    const FakeDevice quiet = devices[1];
    beforeScan = [this](int scan) {
        if (scan == 2) devices.pop_back();
    };
    // Runs while scan 3 is still going on, so the second request finds the motor in the list
    // again. It stays there for scans 4 and 5, because beforeScan removes it only in scan 2.
    site_.onAskAgain = [&] {
        if (scans == 3) devices.push_back(quiet);
    };
    Outcome r = run({"watch", "--cycles", "5", "--misses", "2"});
    EXPECT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(linesOf(r.out).size(), 2u) << r.out;  // the two appeared, nothing else
    EXPECT_EQ(site_.asksAgain, 1);
    // Scans 4 and 5 hear it at once: nothing to confirm.
    EXPECT_EQ(scans, 5);
    // Five scans send one request each and scan 3 sends one more: 5 + 1 = 6. Scan 2, the first
    // miss, is not followed by a second request.
    EXPECT_EQ(netfake::log().sent.size(), 6u);
}

// One of two adapters loses its link for three cycles: said once, none of its devices
// vanished meanwhile, said again when the link is back.
TEST_F(CliWatch, AnAdapterThatLosesItsLinkIsSaidInsteadOfItsDevicesVanishing) {
    auto& s = netfake::script();
    aMotorOnEachOfTwoNetworks();
    int cycle = 1;
    // The raised number is that of the cycle about to start. The link is gone in cycles 2, 3 and 4
    // and back in cycle 5; counted as misses, that would be more than the two after which a device
    // vanishes.
    onPause = [&] {
        ++cycle;
        if (cycle == 2) {
            s.forwardRows = {netfake::broadcastRow("192.168.1.10")};
            s.adapters[1] = netfake::adapterWithoutLink("lab1", {"10.0.0.1"});
        }
        if (cycle == 5) bothNetworksUp();
    };
    Outcome r = run({"watch", "--cycles", "6", "--misses", "2"});
    EXPECT_EQ(r.code, EXIT_DONE);
    std::vector<std::string> events;
    // The date, the time and the space after it take 20 characters; the events are compared
    // without them.
    for (const auto& line : linesOf(r.out)) events.push_back(line.substr(20));
    EXPECT_EQ(events, (std::vector<std::string>{
                          "appeared " + macOf(1) +
                              " ip=192.168.1.20 type=5.2 firmware=2.3 hardware=1.0 name=Motor "
                              "adapter=192.168.1.10",
                          "appeared " + macOf(2) +
                              " ip=10.0.0.20 type=5.2 firmware=2.3 hardware=1.0 name=Motor "
                              "adapter=10.0.0.1",
                          "lab1 lost its link", "lab1 link back"}));
    EXPECT_EQ(r.err, "");

    // In JSON: the adapter and its addresses.
    cycle = 1;
    // onPause is still set, so with cycle back at 1 the pause of this run takes the link away
    // again before its second cycle. Two appeared lines come first, hence lines[2].
    bothNetworksUp();
    Outcome asJson = run({"watch", "--cycles", "2", "--json"});
    const auto lines = linesOf(asJson.out);
    ASSERT_EQ(lines.size(), 3u) << asJson.out;
    const json lost = json::parse(lines[2]);
    EXPECT_EQ(lost["event"], "link-lost");
    EXPECT_EQ(lost["adapter"], "lab1");
    EXPECT_EQ(lost["ip"], json::array({"10.0.0.1"}));
    EXPECT_TRUE(lost.contains("time"));
}

TEST_F(CliWatch, JsonLinesOneObjectPerEvent) {
    beforeScan = [this](int scan) {
        if (scan == 2) devices[1].address = "192.168.1.30";
    };
    Outcome r = run({"watch", "--cycles", "2", "--json"});
    EXPECT_EQ(r.code, EXIT_DONE);
    auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 3u);
    json first = json::parse(lines[0]);
    EXPECT_EQ(first["time"], "2026-12-16T14:00:00+00:00");
    EXPECT_EQ(first["event"], "appeared");
    EXPECT_EQ(first["mac"], macOf(1));
    EXPECT_EQ(first["device"], (json{{"mac", macOf(1)},
                                     {"ip", "192.168.1.20"},
                                     {"type", "5.2"},
                                     {"firmware", "2.3"},
                                     {"hardware", "1.0"},
                                     {"name", "Motor"},
                                     {"adapter", "192.168.1.10"}}));
    // An appeared event still has the changes key, as an empty object. A changed event maps the
    // field to its old and new value, in that order.
    EXPECT_EQ(first["changes"], json::object());
    json changed = json::parse(lines[2]);
    EXPECT_EQ(changed["event"], "changed");
    EXPECT_EQ(changed["time"], "2026-12-16T14:00:10+00:00");
    EXPECT_EQ(changed["device"]["ip"], "192.168.1.30");
    EXPECT_EQ(changed["changes"], (json{{"ip", {"192.168.1.21", "192.168.1.30"}}}));
}

TEST_F(CliWatch, ConflictSaidOnceThenResolvedInJson) {
    // Scan 2 puts 02 on the address of 01: one changed, one conflict. Scan 3 finds the same clash
    // and says nothing. Scan 4 moves 02 back: one changed, one resolved, which carries the same
    // address and MACs as the conflict it ends.
    beforeScan = [this](int scan) {
        if (scan == 2) devices[1].address = devices[0].address;
        if (scan == 4) devices[1].address = "192.168.1.21";
    };
    Outcome r = run({"watch", "--cycles", "4", "--json"});
    std::vector<std::string> kinds;
    for (const auto& line : linesOf(r.out)) {
        json e = json::parse(line);
        kinds.push_back(e["event"].get<std::string>());
        if (e["event"] == "conflict" || e["event"] == "resolved") {
            EXPECT_EQ(e["conflict"],
                      (json{{"ip", {"192.168.1.20"}}, {"macs", {macOf(1), macOf(2)}}}));
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"appeared", "appeared", "changed", "conflict",
                                               "changed", "resolved"}));
}

TEST_F(CliWatch, AStopEndsTheWatchAfterTheScanInProgressWithExitZero) {
    // No --cycles is given here: the pause after scan 1 answers true, and that ends the watch.
    stopAfterScan = 1;
    Outcome r = run({"watch"});
    EXPECT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(linesOf(r.out).size(), 2u);  // the first scan's events, whole
}

TEST_F(CliWatch, ABaselineReplacesTheFirstScansAppeared) {
    // Scan 1 goes into the file, so the watch's only scan is scan 2, at 14:00:10. Against the
    // file, 01 has a new name and 03 is new, while 02 is as saved and gets no line.
    const std::string saved = saveScan();
    devices[0].name = "Pump";
    devices.push_back(motorAt(3, "192.168.1.23"));
    Outcome r = run({"watch", "--cycles", "1", "--baseline", saved});
    EXPECT_EQ(r.code, EXIT_DONE);
    auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2026-12-16 14:00:10 changed " + macOf(1) + " name Motor -> Pump");
    EXPECT_EQ(lines[1].rfind("2026-12-16 14:00:10 appeared " + macOf(3), 0), 0u) << lines[1];
}

TEST_F(CliWatch, CompareExitsZeroWhenNothingDiffersAndTenWhenSomethingDoes) {
    const std::string saved = saveScan();
    Outcome same = run({"scan", "--compare", saved});
    EXPECT_EQ(same.code, EXIT_DONE);
    EXPECT_EQ(same.out, "");

    devices.erase(devices.begin());
    Outcome gone = run({"scan", "--compare", saved, "--json"});
    EXPECT_EQ(gone.code, EXIT_DIFFERENT);
    EXPECT_EQ(EXIT_DIFFERENT, 10);
    auto lines = linesOf(gone.out);
    ASSERT_EQ(lines.size(), 1u);
    json e = json::parse(lines[0]);
    EXPECT_EQ(e["event"], "vanished");  // one scan: not heard is vanished at once
    EXPECT_EQ(e["mac"], macOf(1));
}

// A device saved on a network whose adapter has no link now is not called vanished:
// the comparison says the link is lost.
TEST_F(CliWatch, CompareSaysALostLinkInsteadOfItsDevicesVanishing) {
    auto& s = netfake::script();
    aMotorOnEachOfTwoNetworks();
    const std::string saved = saveScan();
    // The scan was saved with both networks up, so the file holds the motor at 10.0.0.20. The row
    // removed is the one of 10.0.0.1. The motor on eth0 still answers, so the lost link is the one
    // difference, and it is enough for EXIT_DIFFERENT.
    s.forwardRows.pop_back();
    s.adapters[1] = netfake::adapterWithoutLink("lab1", {"10.0.0.1"});
    Outcome r = run({"scan", "--compare", saved});
    EXPECT_EQ(r.code, EXIT_DIFFERENT);
    const auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].substr(20), "lab1 lost its link");
}

TEST_F(CliWatch, AnUnreadableSavedScanIsAFailureThatSaysWhy) {
    const auto path = (folder_ / "broken.json").string();
    std::ofstream(path) << "{\"devices\": [{\"ip\": \"1.2.3.4\"}]}";
    Outcome r = run({"scan", "--compare", path});
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_EQ(r.err, "velmora-cli: the saved scan " + path + ": device 1 has no \"mac\"\n");
    Outcome w = run({"watch", "--baseline", (folder_ / "missing.json").string()});
    EXPECT_EQ(w.code, EXIT_FAILED);
    EXPECT_NE(w.err.find("cannot be opened"), std::string::npos) << w.err;
    // The file is the broken one, yet the result is EXIT_USAGE: --compare together with --csv is
    // refused whatever the file holds.
    EXPECT_EQ(run({"scan", "--compare", path, "--csv"}).code, EXIT_USAGE);
}

TEST_F(CliWatch, AFailureOfEveryCycleIsJournalledOnceAndSaidOnce) {
    // Reading the forwarding table now fails in each of the four cycles. The watch goes on and
    // still ends with EXIT_DONE.
    netfake::script().forwardTableResult = 5;
    Outcome r = run({"watch", "--cycles", "4"});
    EXPECT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(r.out, "");
    const std::string journal = errorFile();
    size_t count = 0;
    for (size_t at = journal.find("sendSocket failed."); at != std::string::npos;
         at = journal.find("sendSocket failed.", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << journal;
    EXPECT_EQ(linesOf(r.err).size(), 1u) << r.err;
}

TEST_F(CliWatch, AFailureThatStopsAndComesBackIsSaidAgain) {
    // Cycles 1 and 3 cannot read the forwarding table; cycle 2 can.
    netfake::script().forwardTableResult = 5;
    int pausesSeen = 0;
    // After the first pause the table can be read, after the second it cannot. The success in
    // between ends the silence about the failure, so it is said and journalled a second time, in
    // the same words.
    onPause = [&] {
        ++pausesSeen;
        netfake::script().forwardTableResult = pausesSeen == 1 ? 0 : 5;
    };
    Outcome r = run({"watch", "--cycles", "3"});
    EXPECT_EQ(r.code, EXIT_DONE);
    const auto lines = linesOf(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0].rfind("velmora-cli: the scan failed; see ", 0), 0u);
    EXPECT_EQ(lines[1], "velmora-cli: scans work again.");
    EXPECT_EQ(lines[2], lines[0]);
    const std::string journal = errorFile();
    // The first and the last match differ only if the text is there at least twice; with no match
    // both are npos and the check fails.
    EXPECT_NE(journal.find("sendSocket failed."), journal.rfind("sendSocket failed.")) << journal;
}

TEST_F(CliWatch, ThePlainScanSaysWhenTwoMacsAnswerFromOneAddress) {
    devices[1].address = devices[0].address;
    Outcome r = run({"scan"});
    EXPECT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(r.err, "velmora-cli: conflict: 192.168.1.20 answered by " + macOf(1) + " and " +
                         macOf(2) + ".\n");
}

TEST(BaselineReader, ReadsWhatScanJsonWritesAndRefusesTheRest) {
    std::vector<WatchDevice> devices;
    std::string error;
    ASSERT_TRUE(readBaseline(R"({"devices": [{"mac": "A", "ip": "1.2.3.4", "extra": "x"},
                                             {"mac": "B"}]})",
                             devices, error));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].fields[WATCH_IP], "1.2.3.4");
    EXPECT_FALSE(devices[0].fields[WATCH_ADAPTER].has_value());
    // The record keeps the extra key beside mac and ip, which makes 3. An ip is not required, as
    // the second device shows.
    EXPECT_EQ(devices[0].record.size(), 3u);
    // An empty list is a good baseline, and this read replaces the two devices left in the vector
    // by the call before.
    EXPECT_TRUE(readBaseline(R"({"devices": []})", devices, error));
    EXPECT_TRUE(devices.empty());

    struct Bad {
        const char* text;
        const char* error;
    };
    // Each text gets one step further than the one before: parsing, the devices list, the entry's
    // kind, the MAC's kind, its repetition. Messages count devices from 1.
    for (const Bad& bad : {Bad{"", "not JSON"},
                           Bad{"[1]", "no \"devices\" list, as velmora-cli scan --json writes it"},
                           Bad{R"({"devices": [1]})", "device 1 is not an object"},
                           Bad{R"({"devices": [{"mac": 5}]})", "device 1: \"mac\" is not a text"},
                           Bad{R"({"devices": [{"mac": "A"}, {"mac": "A"}]})",
                               "device 2: the MAC A is listed twice"}}) {
        EXPECT_FALSE(readBaseline(bad.text, devices, error)) << bad.text;
        EXPECT_EQ(error, bad.error);
    }
}

}  // namespace
