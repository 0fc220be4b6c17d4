// The watch as a service over the scripted platform and the recording service manager:
// the metrics file's text, the system journal's entries, the service manager's states,
// the settings file, and the hooks' queue (over a runner of the test's own, and the
// real process runner with small programs of the system).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "FakeSite.h"
#include "JournalPlatform.h"
#include "NetPlatformFake.h"
#include "ScratchFolder.h"
#include "ServiceManagerFake.h"
#include "WatchHooks.h"
#include "WatchOutputs.h"
#include "WatchSettings.h"
#include "WatchSiteTest.h"

using namespace vcli;
using nlohmann::json;
using testsupport::FakeDevice;

namespace {

using testsupport::deviceAt;
using testsupport::macOf;

using clitest::linesOf;

// A file that cannot be opened reads as an empty string here, so a metrics file that was not
// written shows up as a failed text check, not as an error of its own.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The watch run whole, as in cli_watch_test.cpp: the site's devices answer each scan,
// the clock moves ten seconds a scan, pauses return at once.
class WatchService : public clitest::WatchSiteTest {
  protected:
    WatchService() : WatchSiteTest("velmora-cli-service-test") {}

    // The fakes' state is shared by the whole process, so it is reset before the base sets up. The
    // adapter and the two devices come after the base's own SetUp, so that they are what the test
    // starts from. A test changes them before run(), or from beforeScan while the watch runs.
    void SetUp() override {
        svcfake::reset();
        WatchSiteTest::SetUp();
        netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"})};
        devices = {deviceAt(1, "192.168.1.20", "Motor"), deviceAt(2, "192.168.1.21", "Pump")};
    }
    // The reverse order of SetUp: the base goes first, and only then is the service manager's
    // state wiped, so no journal entries or notifications reach the next test.
    void TearDown() override {
        WatchSiteTest::TearDown();
        svcfake::reset();
    }

    // Runs one command line to its end and returns its exit code and both outputs. The clock
    // follows the scan count: during scan 1 it reads 1797429600 (2026-12-16 14:00:00 UTC), during
    // scan 2 ten seconds more. Tests with expected times rest on this.
    clitest::Outcome run(std::vector<std::string> args) {
        vcli::CliEnvironment environment;
        environment.watchTiming.now = [this] { return 1797429600 + 10 * (site_.scans - 1); };
        // Each requested pause is kept for the tests to look at. Returning false lets the watch go
        // on, so it ends by its --cycles count; a command line that passes the settings checks
        // needs one.
        environment.watchTiming.pause = [this](int64_t ms) {
            pauses.push_back(ms);
            return false;
        };
        environment.runHook = runHook;
        return clitest::runCommandLine(std::move(args), folder().string(), environment);
    }

    const std::filesystem::path& folder() const { return scratch_.path(); }

    // Copied into the environment on each run(), so a test has to set it before that call; a later
    // change does not reach a watch already started.
    HookRunner runHook;
};

// ---------------------------------------------------------------------------
// The metrics file

TEST(MetricsLabel, EscapedAsTheExpositionFormatAsksWithControlCharactersAsQuestionMarks) {
    // Only the quote and the backslash are escaped; a line feed becomes a question mark like the
    // other control characters. The C1 character U+009B is two bytes in UTF-8 (c2 9b) but gives
    // one question mark. The last word is split into two literals because a hex escape takes every
    // hex digit after it, and would swallow the "e".
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Motor-A", "Motor-A"},
        {"Pump \"east\"", "Pump \\\"east\\\""},
        {"C:\\plant\\", "C:\\\\plant\\\\"},
        {"two\nlines\r\tand\x1b[2J", "two?lines??and?[2J"},
        {"DEL\x7f C1\xc2\x9b end", "DEL? C1? end"},
        {"Stra\xc3\x9f"
         "e",
         "Stra\xc3\x9f"
         "e"},  // other UTF-8 as it is
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(metricsLabelValue(c.in), c.out) << c.in;
}

TEST_F(WatchService, TheMetricsFileHoldsEveryMetricWithItsLabelsEscaped) {
    devices[1].name = "Pump \"e\\ast\"\n";  // quotes, a backslash and a line feed
    devices.push_back(deviceAt(3, "192.168.1.22", "Valve"));
    // Two scans produce the whole set of counts below. Scan 1 makes three devices appear. Before
    // scan 2 the third is removed, which with --misses 1 is enough to vanish, and the first takes
    // the second's address, which is one change and one conflict.
    beforeScan = [this](int scan) {
        if (scan == 2) devices.pop_back();                   // 03 is missed, then vanished
        if (scan == 2) devices[0].address = "192.168.1.21";  // 01 joins 02: a conflict
    };
    const std::string path = (folder() / "velmora.prom").string();
    auto r = run({"watch", "--cycles", "2", "--misses", "1", "--metrics-file", path});
    ASSERT_EQ(r.code, EXIT_DONE) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string text = slurp(path);
    // The closing brace is left off on purpose: velmora_device_up ends right after these labels,
    // while velmora_device_info goes on with ip, name, type and the rest.
    const std::string labels1 = "mac=\"" + macOf(1) + "\",network=\"eth0\"";
    const std::string labels2 = "mac=\"" + macOf(2) + "\",network=\"eth0\"";
    const std::string labels3 = "mac=\"" + macOf(3) + "\",network=\"eth0\"";
    // The vanished device keeps its velmora_device_up line with the value 0, while velmora_devices
    // counts just the two that are present. Event kinds that did not occur are still written, with
    // 0. The timestamp is that of scan 2: 1797429600 + 10 x (2 - 1) = 1797429610.
    for (const std::string& line : std::vector<std::string>{
             "# TYPE velmora_device_up gauge",
             "velmora_device_up{" + labels1 + "} 1",
             "velmora_device_up{" + labels2 + "} 1",
             "velmora_device_up{" + labels3 + "} 0",
             "# TYPE velmora_device_info gauge",
             "velmora_device_info{" + labels1 +
                 ",ip=\"192.168.1.21\",name=\"Motor\",type=\"5.2\",firmware=\"2.3\","
                 "hardware=\"1.0\"} 1",
             "velmora_device_info{" + labels2 +
                 ",ip=\"192.168.1.21\",name=\"Pump \\\"e\\\\ast\\\"?\",type=\"5.2\","
                 "firmware=\"2.3\",hardware=\"1.0\"} 1",
             "velmora_devices{network=\"eth0\"} 2",
             "velmora_conflicts{network=\"eth0\"} 1",
             "# TYPE velmora_events_total counter",
             "velmora_events_total{event=\"appeared\"} 3",
             "velmora_events_total{event=\"changed\"} 1",
             "velmora_events_total{event=\"vanished\"} 1",
             "velmora_events_total{event=\"returned\"} 0",
             "velmora_events_total{event=\"conflict\"} 1",
             "velmora_events_total{event=\"resolved\"} 0",
             "# TYPE velmora_scan_duration_seconds gauge",
             "velmora_last_scan_timestamp_seconds 1797429610",
             "# TYPE velmora_scan_failures_total counter",
             "velmora_scan_failures_total 0",
         }) {
        // The line feeds on both sides make this a match of a whole line, so a value of 1 cannot
        // pass for 10, nor a metric's name for the end of a longer one.
        EXPECT_TRUE(contains(text, "\n" + line + "\n")) << line << "\nin:\n" << text;
    }
    // Every family has its help and type, and nothing but the file is left in the folder.
    for (const char* family :
         {"velmora_device_up", "velmora_device_info", "velmora_devices", "velmora_conflicts",
          "velmora_events_total", "velmora_scan_duration_seconds",
          "velmora_last_scan_timestamp_seconds", "velmora_scan_failures_total"}) {
        EXPECT_TRUE(contains(text, std::string("# HELP ") + family + " ")) << family;
    }
    // The comparison adds 0 or 1, so this counts the entries ending in .tmp. One left behind would
    // mean that a file used while writing was not moved or removed.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        files += entry.path().extension() == ".tmp";
    }
    EXPECT_EQ(files, 0u);

    // The node exporter's own checker takes it.
    const std::string promtool = "/usr/bin/promtool";
    // This part runs only where promtool is installed; elsewhere the test ends without it. Its
    // complaints are sent to the same pipe by 2>&1, so that a failure shows them.
    if (::access(promtool.c_str(), X_OK) == 0) {
        const std::string command = promtool + " check metrics < '" + path + "' 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buffer[4096];
        std::string said;
        // The pipe is read to its end before pclose, so that the checker can write all it has to
        // say and its exit status is its own. A status of 0 means that the text was accepted.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) said.append(buffer, n);
        EXPECT_EQ(::pclose(p), 0) << said;
    }
}

TEST_F(WatchService, AFailedScanCountsAndAnUnwritableFolderIsSaidOncePerChange) {
    // The folder is left out at first, so the write after cycle 1 fails. It is created during the
    // second pause, just before cycle 3.
    const auto missing = folder() / "not-yet";
    const std::string path = (missing / "velmora.prom").string();
    // Cycle 2 cannot read the forwarding table; from cycle 3 on the folder is there.
    beforeScan = nullptr;
    int pausesSeen = 0;
    // This test needs a pause that changes the script between cycles, so it builds its own
    // environment in place of run(). The lambda is called at once and its result kept in r.
    auto r = [&] {
        vcli::CliEnvironment environment;
        environment.watchTiming.now = [] { return int64_t{1797429600}; };
        // Only real pauses are counted, since a call with 0 ms comes at no fixed place. Pause 1
        // makes cycle 2 fail; pause 2 clears the failure and creates the folder; pause 3 changes
        // nothing, so cycle 4 has nothing new to say.
        environment.watchTiming.pause = [&](int64_t ms) {
            if (ms <= 0) return false;  // (a look for a stop)
            ++pausesSeen;
            netfake::script().forwardTableResult = pausesSeen == 1 ? 5 : 0;
            if (pausesSeen == 2) std::filesystem::create_directory(missing);
            return false;
        };
        return clitest::runCommandLine({"watch", "--cycles", "4", "--metrics-file", path},
                                       folder().string(), environment);
    }();
    ASSERT_EQ(r.code, EXIT_DONE);
    const auto lines = linesOf(r.err);
    // Four cycles give four lines: the write that fails in cycle 1, the scan that fails in cycle
    // 2, and both recoveries in cycle 3. A message repeated while its state lasts would make this
    // count larger.
    ASSERT_EQ(lines.size(), 4u) << r.err;
    // rfind with position 0 can match only at the very start, so this is a test for a prefix; the
    // rest of the line is left open.
    EXPECT_EQ(lines[0].rfind("velmora-cli: the metrics file cannot write " + path + ".", 0), 0u)
        << lines[0];
    EXPECT_TRUE(contains(lines[0], "No such file or directory")) << lines[0];
    EXPECT_EQ(lines[1].rfind("velmora-cli: the scan failed; see ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "velmora-cli: scans work again.");
    EXPECT_EQ(lines[3], "velmora-cli: the metrics file is written again: " + path);
    // The failure happened while the folder was still missing, yet the count is there: the watch
    // keeps its totals itself and writes them whole once the file can be written.
    EXPECT_TRUE(contains(slurp(path), "\nvelmora_scan_failures_total 1\n"));
}

// ---------------------------------------------------------------------------
// The system journal and the service manager

TEST_F(WatchService, EachEventIsOneStructuredJournalEntryWithItsFields) {
    devices[1].name = "Pump\n\"1\"";
    // Before scan 2 the first device gets a new address and a new name at once, and the second is
    // removed. The entries are then two appeared, one changed and one vanished, in that order, so
    // index 1 is the second device.
    beforeScan = [this](int scan) {
        if (scan == 2) devices[0] = deviceAt(1, "192.168.1.30", "Motor-B");
        if (scan == 2) devices.pop_back();
    };
    auto r = run({"watch", "--cycles", "2", "--misses", "1", "--journald"});
    ASSERT_EQ(r.code, EXIT_DONE) << r.err;
    EXPECT_EQ(linesOf(r.out).size(), 4u);  // the lines as ever, on a terminal
    const auto& entries = svcfake::state().entries;
    ASSERT_EQ(entries.size(), 4u);
    using svcfake::field;
    using svcfake::fields;
    const auto& appeared = entries[1];
    // Log filters select entries by MESSAGE_ID, so each kind of event has to keep its id. The ids
    // for appeared and changed are expected again in the next test.
    EXPECT_EQ(field(appeared, "MESSAGE_ID"), "9178c7d2da6e431890fd62d0e63033fe");
    EXPECT_EQ(field(appeared, "PRIORITY"), "6");
    EXPECT_EQ(field(appeared, "SYSLOG_IDENTIFIER"), "velmora-cli");
    EXPECT_EQ(field(appeared, "VELMORA_EVENT"), "appeared");
    EXPECT_EQ(field(appeared, "VELMORA_MAC"), macOf(2));
    EXPECT_EQ(field(appeared, "VELMORA_ADDRESS"), "192.168.1.21");
    EXPECT_EQ(field(appeared, "VELMORA_NETWORK"), "eth0");
    // The field holds the name raw except for the line feed, so its quotes are plain. In MESSAGE
    // the same name is quoted as a word of the line, and there its quotes are escaped.
    EXPECT_EQ(field(appeared, "VELMORA_NAME"), "Pump?\"1\"");
    // The message is the line without its time; a name's line feed never splits it.
    EXPECT_EQ(field(appeared, "MESSAGE"),
              "appeared " + macOf(2) +
                  " ip=192.168.1.21 type=5.2 firmware=2.3 hardware=1.0 name=\"Pump?\\\"1\\\"\" "
                  "adapter=192.168.1.10");

    const auto& changed = entries[2];
    EXPECT_EQ(field(changed, "MESSAGE_ID"), "3d4776f379fe4e96986156c573a6c80d");
    EXPECT_EQ(field(changed, "PRIORITY"), "5");
    EXPECT_EQ(fields(changed, "VELMORA_FIELD"), (std::vector<std::string>{"ip", "name"}));
    EXPECT_EQ(fields(changed, "VELMORA_OLD"), (std::vector<std::string>{"192.168.1.20", "Motor"}));
    EXPECT_EQ(fields(changed, "VELMORA_NEW"),
              (std::vector<std::string>{"192.168.1.30", "Motor-B"}));

    const auto& vanished = entries[3];
    EXPECT_EQ(field(vanished, "MESSAGE_ID"), "b056cde6027f4df0a433dd2343ca71e0");
    EXPECT_EQ(field(vanished, "PRIORITY"), "4");
    // The time of scan 1, when the device last answered, not that of scan 2 ten seconds later,
    // when it was found missing.
    EXPECT_EQ(field(vanished, "VELMORA_LAST_SEEN"), "2026-12-16T14:00:00+00:00");
    EXPECT_TRUE(contains(field(vanished, "MESSAGE"), "(last seen 2026-12-16 14:00:00)"));
    // One field per line of the entry, none empty of its name.
    for (const auto& entry : entries) {
        for (const auto& f : entry) EXPECT_NE(f.find('='), std::string::npos) << f;
    }
}

TEST_F(WatchService, AConflictAndAScanFailureHaveTheirOwnIdsAndPriorities) {
    beforeScan = [this](int scan) {
        if (scan == 2) devices[1].address = devices[0].address;
    };
    int pausesSeen = 0;
    vcli::CliEnvironment environment;
    environment.watchTiming.now = [] { return int64_t{1797429600}; };
    environment.watchTiming.pause = [&](int64_t ms) {
        // The second pause falls between cycles 2 and 3, so only the third scan fails. The
        // conflict is made in cycle 2 and has already been reported by then.
        if (ms > 0) netfake::script().forwardTableResult = ++pausesSeen == 2 ? 5 : 0;
        return false;
    };
    auto r = clitest::runCommandLine({"watch", "--cycles", "3", "--journald"}, folder().string(),
                                     environment);
    ASSERT_EQ(r.code, EXIT_DONE);
    std::vector<std::string> kinds;
    for (const auto& e : svcfake::state().entries) {
        kinds.push_back(svcfake::field(e, "VELMORA_EVENT") + " " + svcfake::field(e, "PRIORITY") +
                        " " + svcfake::field(e, "MESSAGE_ID"));
    }
    // The priorities are syslog levels, where a lower number is graver: 6 for appeared, 5 for
    // changed, 4 for conflict, 3 for a failed scan. No vanished entry follows the failure, so a
    // scan that could not be done does not count as devices that did not answer.
    EXPECT_EQ(kinds, (std::vector<std::string>{
                         "appeared 6 9178c7d2da6e431890fd62d0e63033fe",
                         "appeared 6 9178c7d2da6e431890fd62d0e63033fe",
                         "changed 5 3d4776f379fe4e96986156c573a6c80d",
                         "conflict 4 38eb26442ddf4589a5fb0c2d121c1037",
                         "scan-failure 3 ddd869184fc947c497fe35c6a7b832d5",
                     }));
    const auto& conflict = svcfake::state().entries[3];
    // A conflict is one address with several devices, so the MAC field occurs once for each device
    // and the address field just once.
    EXPECT_EQ(svcfake::fields(conflict, "VELMORA_CONFLICT_MAC"),
              (std::vector<std::string>{macOf(1), macOf(2)}));
    EXPECT_EQ(svcfake::fields(conflict, "VELMORA_CONFLICT_ADDRESS"),
              (std::vector<std::string>{"192.168.1.20"}));
}

TEST_F(WatchService, StartedAsAServiceItWritesToTheJournalOnlyOnceAndTellsTheManager) {
    auto& sm = svcfake::state();
    // These are set after SetUp's reset and before run(). The command line has no --journald, so
    // it is the state of the service that sends the lines to the journal.
    sm.startedAsService = true;
    sm.stdoutIsJournal = true;
    sm.stderrIsJournal = true;
    sm.notifying = true;
    sm.watchdog = std::chrono::seconds(4);  // a word every 2 s at least
    netfake::script().forwardTableResult = 0;
    auto r = run({"watch", "--cycles", "3", "--interval", "5"});
    ASSERT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(r.out, "");  // the lines are the journal's entries, not twice
    EXPECT_EQ(sm.entries.size(), 2u);
    ASSERT_FALSE(sm.notified.empty());
    // Readiness is told only after the first scan, in one message with its status and the first
    // watchdog word. Anything that waits for the service to be ready can count on one scan having
    // been done.
    EXPECT_EQ(sm.notified[0],
              "READY=1\nSTATUS=scan 1: 2 answered, 0 vanished, 0 conflicts, 2 events\nWATCHDOG=1");
    size_t ready = 0, watchdogs = 0;
    for (const auto& n : sm.notified) {
        ready += contains(n, "READY=1");
        watchdogs += contains(n, "WATCHDOG=1");
    }
    EXPECT_EQ(ready, 1u);
    // Each cycle's, and in each pause of about 5 s one more every 2 s: 3 + 2 x 2.
    EXPECT_EQ(watchdogs, 7u);
    // A pause of 5 s would pass the 4 s watchdog without a word, so it is cut into pieces of at
    // most half that time.
    for (int64_t ms : pauses) EXPECT_LE(ms, 2000);
    EXPECT_EQ(sm.notified.back(), "STOPPING=1");
    // The message before STOPPING=1 is scan 3's status, which shows that no pause follows the last
    // cycle.
    EXPECT_TRUE(contains(sm.notified[sm.notified.size() - 2],
                         "STATUS=scan 3: 2 answered, 0 vanished, 0 conflicts, 0 events"));
}

TEST_F(WatchService, AJournalThatCannotBeReachedIsSaidOnceAndTheWatchGoesOn) {
    // Both appeared events meet this error, but only the first is reported. The lines on the
    // standard output do not depend on the journal, so both are still there.
    svcfake::state().journalResult = 111;  // ECONNREFUSED
    auto r = run({"watch", "--cycles", "3", "--journald"});
    ASSERT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(linesOf(r.out).size(), 2u);
    EXPECT_EQ(linesOf(r.err),
              (std::vector<std::string>{
                  "velmora-cli: the system journal cannot be reached: Connection refused"}));
}

// ---------------------------------------------------------------------------
// The settings file

TEST(WatchSettingsFile, ReadsEachOptionAndQuotedHookWords) {
    WatchSettings s;
    std::string error;
    ASSERT_TRUE(
        parseWatchSettings("# the watch\n"
                           "interval 2.5\n"
                           "misses 4   # a comment\n"
                           "\n"
                           "wait 300\n"
                           "baseline /var/lib/velmora/site.json\n"
                           "metrics-file '/run/velmora watch/velmora.prom'\n"
                           "journald\n"
                           "json no\n"
                           "exec /usr/bin/notify --room \"plant \\\"4\\\"\" a\\ b '$HOME'\n"
                           "exec logger\n"
                           "exec-timeout 0.5\n",
                           "settings", s, error))
        << error;
    EXPECT_EQ(s.interval, 2.5);
    EXPECT_EQ(s.misses, 4);
    EXPECT_EQ(s.wait, 300);
    EXPECT_EQ(s.baseline, "/var/lib/velmora/site.json");
    EXPECT_EQ(s.metricsFile, "/run/velmora watch/velmora.prom");
    EXPECT_EQ(s.journald, true);
    EXPECT_EQ(s.json, false);
    EXPECT_EQ(s.execTimeout, 0.5);
    // A setting that is not in the file stays without a value, which is different from any value
    // it could be given.
    EXPECT_FALSE(s.cycles.has_value());
    EXPECT_EQ(s.hooks,
              (std::vector<std::vector<std::string>>{
                  {"/usr/bin/notify", "--room", "plant \"4\"", "a b", "$HOME"}, {"logger"}}));
}

TEST(WatchSettingsFile, TheShippedSettingsAreValidAndMatchTheService) {
    WatchSettings s;
    std::string error;
    // This reads the shipped file itself, so a default changed there has to be changed here too.
    // The metrics path has to agree with the service's RuntimeDirectory.
    ASSERT_TRUE(readWatchSettings(VELMORA_WATCH_SETTINGS, s, error)) << error;
    EXPECT_EQ(s.interval, 5.0);
    EXPECT_EQ(s.misses, 3);
    EXPECT_EQ(s.wait, 500);
    EXPECT_EQ(s.metricsFile, "/run/velmora-watch/velmora.prom");  // RuntimeDirectory
    EXPECT_EQ(s.execTimeout, 5.0);
    EXPECT_TRUE(s.hooks.empty());
    EXPECT_FALSE(s.baseline.has_value());
}

TEST(WatchSettingsFile, TheFirstBadLineIsNamedWithWhy) {
    // Lines are counted from 1, and for a setting given twice the second one is named. The ranges
    // differ by setting: interval takes fractions and 0, wait takes whole milliseconds only, and
    // exec-timeout must be above 0. Names are those of the options without their dashes, so
    // "--interval" is unknown.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"interval 5\nintervall 5\n",
         "F, line 2: unknown setting \"intervall\" (known: interval, misses, wait, cycles, "
         "baseline, json, journald, metrics-file, exec, exec-timeout)"},
        {"interval 5s\n", "F, line 1: interval: not a number of seconds from 0 to 86400: \"5s\""},
        {"interval 90000\n",
         "F, line 1: interval: not a number of seconds from 0 to 86400: \"90000\""},
        {"interval -1\n", "F, line 1: interval: not a number of seconds from 0 to 86400: \"-1\""},
        {"interval\n", "F, line 1: interval: one value is needed"},
        {"interval 1 2\n", "F, line 1: interval: one value is needed"},
        {"misses 0\n", "F, line 1: misses: not a whole number from 1 to 1000000: \"0\""},
        {"misses 2\nmisses 3\n", "F, line 2: misses: given twice"},
        {"wait 1.5\n", "F, line 1: wait: not a number of milliseconds from 0 to 3600000: \"1.5\""},
        {"exec\n", "F, line 1: exec: a program to run is needed"},
        {"exec notify 'open\n", "F, line 1: a quote (') that is not closed"},
        {"exec-timeout 0\n",
         "F, line 1: exec-timeout: not a number of seconds above 0, up to 86400: \"0\""},
        {"journald maybe\n", "F, line 1: journald: takes no value, or yes or no"},
        {"--interval 5\n",
         "F, line 1: unknown setting \"--interval\" (known: interval, misses, wait, cycles, "
         "baseline, json, journald, metrics-file, exec, exec-timeout)"},
    };
    for (const auto& c : cases) {
        // Fresh settings for each case, so that what was read before a bad line does not carry
        // over into the next.
        WatchSettings s;
        std::string error;
        EXPECT_FALSE(parseWatchSettings(c.text, "F", s, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST_F(WatchService, BadSettingsOrAMissingHookStopItBeforeAnythingIsSent) {
    const auto path = folder() / "velmora-watch";
    struct Case {
        std::string settings;
        std::string said;
    };
    // The last two cases fail in different ways: a hook with a slash is taken as a path and gives
    // the system's error, while a bare name is looked for on PATH.
    const std::vector<Case> cases = {
        {"interval 5\nnoise on\n", "line 2: unknown setting \"noise\""},
        {"interval soon\n", "line 1: interval: not a number of seconds"},
        {"exec /nonexistent/velmora-hook\n",
         "the hook /nonexistent/velmora-hook: No such file or directory"},
        {"exec velmora-no-such-hook --x\n",
         "the hook velmora-no-such-hook: no such program on PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before run() reads it. Opening it again empties the file, so each case stands alone.
        std::ofstream(path) << c.settings;
        auto r = run({"watch", "--settings", path.string()});
        EXPECT_EQ(r.code, EXIT_USAGE);
        EXPECT_TRUE(contains(r.err, c.said)) << r.err;
        // The log is not cleared between the cases, so a packet sent by any one of them would fail
        // this check.
        EXPECT_EQ(netfake::log().sent.size(), 0u);
    }
    auto r = run({"watch", "--settings", (folder() / "none").string()});
    EXPECT_EQ(r.code, EXIT_USAGE);
    EXPECT_TRUE(contains(r.err, "No such file or directory")) << r.err;
}

TEST_F(WatchService, TheCommandLineWinsOverTheSettingsAndAddsItsHookAfterTheirs) {
    const auto path = folder() / "velmora-watch";
    std::ofstream(path) << "cycles 9\nmisses 1\nexec /bin/true first\n";
    std::vector<std::vector<std::string>> runs;
    // No lock is needed around runs: the queue runs one hook at a time, and the test reads the
    // list only after run() has returned.
    runHook = [&](const HookRun& run) {
        runs.push_back(run.argv);
        return HookOutcome{};
    };
    beforeScan = [this](int scan) {
        if (scan == 2) devices.pop_back();
    };
    // --exec takes all words after it as the hook's own, so it has to come last. The first
    // --cycles replaces the file's 9; the second and -v go to /bin/echo.
    auto r = run({"watch", "--settings", path.string(), "--cycles", "2", "--exec", "/bin/echo",
                  "--cycles", "7", "-v"});
    ASSERT_EQ(r.code, EXIT_DONE) << r.err;
    EXPECT_EQ(site_.scans, 2);  // --cycles 2 from the line; "--cycles 7" is the hook's
    // misses 1 from the file: the second scan vanishes 02 (after asking again twice).
    EXPECT_EQ(linesOf(r.out).size(), 3u) << r.out;
    // The events are two appeared and one vanished. For each event the file's hook runs first and
    // the command line's second, so runs[0] and runs[1] belong to the same event.
    ASSERT_EQ(runs.size(), 6u);  // two hooks for each of three events
    EXPECT_EQ(runs[0], (std::vector<std::string>{"/bin/true", "first"}));
    EXPECT_EQ(runs[1], (std::vector<std::string>{"/bin/echo", "--cycles", "7", "-v"}));

    auto bad = run({"watch", "--exec"});
    EXPECT_EQ(bad.code, EXIT_USAGE);
    EXPECT_TRUE(contains(bad.err, "--exec needs a program to run")) << bad.err;
}

// ---------------------------------------------------------------------------
// The hooks

TEST_F(WatchService, EachEventReachesTheHookInOrderWithItsVariablesAndJsonLine) {
    std::vector<HookRun> runs;
    runHook = [&](const HookRun& run) {
        runs.push_back(run);
        return HookOutcome{};
    };
    beforeScan = [this](int scan) {
        if (scan == 2) devices[1].name = "Pump B";
    };
    auto r = run({"watch", "--cycles", "2", "--exec-timeout", "2.5", "--exec", "/bin/true"});
    ASSERT_EQ(r.code, EXIT_DONE) << r.err;
    ASSERT_EQ(runs.size(), 3u);
    // A variable that is not set gives "(none)", so that it can be told from one set to an empty
    // value.
    auto env = [](const HookRun& run, const std::string& name) {
        for (const auto& [key, value] : run.environment) {
            if (key == name) return value;
        }
        return std::string("(none)");
    };
    EXPECT_EQ(env(runs[0], "VELMORA_EVENT"), "appeared");
    EXPECT_EQ(env(runs[0], "VELMORA_MAC"), macOf(1));
    EXPECT_EQ(env(runs[1], "VELMORA_MAC"), macOf(2));
    EXPECT_EQ(env(runs[1], "VELMORA_ADDRESS"), "192.168.1.21");
    EXPECT_EQ(env(runs[1], "VELMORA_NETWORK"), "eth0");
    EXPECT_EQ(env(runs[1], "VELMORA_TIME"), "2026-12-16T14:00:00+00:00");
    EXPECT_EQ(env(runs[2], "VELMORA_EVENT"), "changed");
    EXPECT_EQ(env(runs[2], "VELMORA_FIELD"), "name");
    EXPECT_EQ(env(runs[2], "VELMORA_OLD"), "Pump");
    EXPECT_EQ(env(runs[2], "VELMORA_NEW"), "Pump B");
    EXPECT_EQ(env(runs[2], "VELMORA_NEW_NAME"), "Pump B");
    // Only the new name is quoted, because it has a space in it; a plain word such as Pump stands
    // bare.
    EXPECT_EQ(env(runs[2], "VELMORA_TEXT"), "changed " + macOf(2) + " name Pump -> \"Pump B\"");
    EXPECT_EQ(runs[2].timeout, std::chrono::milliseconds(2500));
    // The JSON line, as --json writes it.
    EXPECT_EQ(runs[2].input.back(), '\n');
    const json line = json::parse(runs[2].input);
    EXPECT_EQ(line["event"], "changed");
    EXPECT_EQ(line["changes"], (json{{"name", {"Pump", "Pump B"}}}));
}

// A runner that the test holds: each run waits until released, and what ran is kept.
class HeldRunner {
  public:
    // The run's input also serves as the script: "fail" gives exit status 3, "slow" a time-out
    // without any real waiting, and anything else a success. The wait gives up the lock, so the
    // test can call release() and started() while a run is held.
    HookOutcome operator()(const HookRun& run) {
        std::unique_lock<std::mutex> held(lock_);
        started_.push_back(run.input);
        ++running_;
        maxRunning_ = std::max(maxRunning_, running_);
        // One condition variable serves both sides, the test in waitStarted() and the held runs,
        // so everyone is woken and checks its own condition.
        changed_.notify_all();
        changed_.wait(held, [this] { return releases_ > 0; });
        --releases_;
        --running_;
        HookOutcome outcome;
        if (run.input == "fail") outcome.exitStatus = 3;
        if (run.input == "slow") outcome.ended = HookOutcome::Ended::TimedOut;
        return outcome;
    }
    // Releases are counted, not lost: those given before a run starts are used by later runs. A
    // test can therefore call release(6) first and let the queue work through all six.
    void release(int n = 1) {
        std::lock_guard<std::mutex> held(lock_);
        releases_ += n;
        changed_.notify_all();
    }
    // Gives false after 10 s, so that a queue that never starts a run fails the test instead of
    // hanging it.
    bool waitStarted(size_t n) {
        std::unique_lock<std::mutex> held(lock_);
        return changed_.wait_for(held, std::chrono::seconds(10),
                                 [&] { return started_.size() >= n; });
    }
    std::vector<std::string> started() {
        std::lock_guard<std::mutex> held(lock_);
        return started_;
    }
    int maxRunning() {
        std::lock_guard<std::mutex> held(lock_);
        return maxRunning_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    int running_ = 0;
    int maxRunning_ = 0;
    int releases_ = 0;
};

// The second member is what the hook gets as its input, the third is the text that reports use:
// "fail" is named there as "event fail". There are no variables.
HookEvent eventNamed(const std::string& input) { return {{}, input, "event " + input}; }

TEST(HookQueueTest, OneRunAtATimeInEventOrderAndEachHookForEachEvent) {
    // The runner is declared before the queue, so it is destroyed after it, and a run still under
    // way at the end never uses a runner that is gone.
    HeldRunner runner;
    HookQueue queue({{"a"}, {"b"}}, std::chrono::seconds(5),
                    [&runner](const HookRun& run) { return runner(run); });
    for (const char* e : {"1", "2", "3"}) queue.push(eventNamed(e));
    runner.release(6);
    ASSERT_TRUE(queue.waitIdle(std::chrono::seconds(10)));
    EXPECT_EQ(runner.started(), (std::vector<std::string>{"1", "1", "2", "2", "3", "3"}));
    EXPECT_EQ(runner.maxRunning(), 1);
    EXPECT_TRUE(queue.takeReports().empty());
}

TEST(HookQueueTest, AFullQueueDropsTheOldestAndSaysHowMany) {
    HeldRunner runner;
    HookQueue queue(
        {{"hook"}}, std::chrono::seconds(5), [&runner](const HookRun& run) { return runner(run); },
        3);
    queue.push(eventNamed("0"));
    // Without this wait "0" might still be queued when the others arrive, and would then be the
    // oldest one dropped. With it, five events meet three places: 1 and 2 are dropped, and 3, 4
    // and 5 stay.
    ASSERT_TRUE(runner.waitStarted(1));  // "0" runs, held; the queue fills behind it
    for (int i = 1; i <= 5; ++i) queue.push(eventNamed(std::to_string(i)));
    const auto reports = queue.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].dropped);
    EXPECT_EQ(reports[0].text,
              "the hooks fell behind: the oldest 2 events were dropped (the queue holds 3)");
    // One release for the held "0" and one for each of the three events left in the queue.
    runner.release(4);
    ASSERT_TRUE(queue.waitIdle(std::chrono::seconds(10)));
    EXPECT_EQ(runner.started(), (std::vector<std::string>{"0", "3", "4", "5"}));
    EXPECT_TRUE(queue.takeReports().empty());  // said once
}

TEST(HookQueueTest, FailuresAndTimeOutsAreReportedOncePerHookAndOutcome) {
    HeldRunner runner;
    HookQueue queue({{"/usr/local/bin/notify"}}, std::chrono::milliseconds(1500),
                    [&runner](const HookRun& run) { return runner(run); });
    // The three failures make one report, which names the first event and counts the other two,
    // even though a success and a time-out come in between. The time-out is another outcome, so it
    // gets its own report.
    for (const char* e : {"fail", "ok", "fail", "slow", "fail"}) queue.push(eventNamed(e));
    runner.release(5);
    ASSERT_TRUE(queue.waitIdle(std::chrono::seconds(10)));
    const auto reports = queue.takeReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text,
              "the hook /usr/local/bin/notify for event fail: exit status 3 (and 2 more events "
              "like it)");
    EXPECT_EQ(reports[1].text,
              "the hook /usr/local/bin/notify for event slow: killed after 1.5 s "
              "(--exec-timeout)");
}

TEST(HookQueueTest, AStopDropsWhatIsQueuedAndWaitsForTheRunUnderWay) {
    HeldRunner runner;
    // Held by a pointer so that the test can choose the moment at which the queue is destroyed.
    auto queue = std::make_unique<HookQueue>(std::vector<std::vector<std::string>>{{"hook"}},
                                             std::chrono::seconds(5),
                                             [&runner](const HookRun& run) { return runner(run); });
    for (const char* e : {"1", "2", "3"}) queue->push(eventNamed(e));
    ASSERT_TRUE(runner.waitStarted(1));
    // The first event is already running, so it is not counted or stopped; only 2 and 3 are
    // dropped.
    EXPECT_EQ(queue->dropQueued(), 2u);
    // The destructor blocks this thread until the held run ends, so the release has to come from
    // another one. The short sleep gives reset() time to be waiting by then.
    std::thread releasing([&runner] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        runner.release();
    });
    queue.reset();
    releasing.join();
    EXPECT_EQ(runner.started(), (std::vector<std::string>{"1"}));
}

#ifndef _WIN32
// The real runner with programs of the system: no shell comes between, the variables
// and the input arrive, what it writes is read and bounded, a time-out kills it.
TEST(HookProcessTest, RunsTheProgramItselfWithItsVariablesAndInput) {
    HookRun run;
    // After -c and the script, "sh" becomes $0 and the next word $1. That word is full of shell
    // syntax: if the runner passed the command through a shell of its own, the file would be
    // created. cat ends only when its input is closed, so the runner has to close it after
    // writing.
    run.argv = {"/bin/sh", "-c", "printf '%s|%s|' \"$VELMORA_EVENT\" \"$1\"; cat; exit 3", "sh",
                "$(touch /tmp/velmora-never) ; `id`"};
    run.environment = {{"VELMORA_EVENT", "vanished"}, {"PATH", "/usr/bin:/bin"}};
    run.input = "{\"event\": \"vanished\"}\n";
    const HookOutcome outcome = runHookProcess(run);
    EXPECT_EQ(outcome.ended, HookOutcome::Ended::Exited);
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(outcome.output,
              "vanished|$(touch /tmp/velmora-never) ; `id`|{\"event\": \"vanished\"}\n");
    EXPECT_FALSE(std::filesystem::exists("/tmp/velmora-never"));
    // The text for a report leaves out the line feed at the end of the output, so that it stays on
    // one line.
    EXPECT_EQ(hookOutcomeText(outcome, run.timeout),
              "exit status 3; its output began: vanished|$(touch /tmp/velmora-never) ; "
              "`id`|{\"event\": \"vanished\"}");
}

TEST(HookProcessTest, AHangingHookIsKilledAtItsTimeOutWithWhatItStarted) {
    // The process id keeps test runs at the same time apart, and a mark left by an earlier process
    // with the same id is removed first.
    const auto mark = std::filesystem::temp_directory_path() /
                      ("velmora-hook-child-" + std::to_string(::getpid()));
    std::filesystem::remove(mark);
    HookRun run;
    // The hook starts a child of its own that would leave a mark after a second.
    run.argv = {"/bin/sh", "-c", "(sleep 1; touch '" + mark.string() + "') & sleep 30"};
    // The kill comes at 0.3 s, before the child's touch at 1 s. The hook itself would sleep for 30
    // s, so ending within 10 s shows that it was killed.
    run.timeout = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    const HookOutcome outcome = runHookProcess(run);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.ended, HookOutcome::Ended::TimedOut);
    EXPECT_LT(took, std::chrono::seconds(10));
    // By now about 1.8 s have passed since the start, so a child that survived would have left its
    // mark.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(std::filesystem::exists(mark)) << "the hook's child outlived it";
    EXPECT_EQ(hookOutcomeText(outcome, run.timeout), "killed after 0.3 s (--exec-timeout)");
}

TEST(HookProcessTest, AFloodOfOutputIsReadToItsEndAndBoundedAndAMissingProgramSaysSo) {
    HookRun run;
    run.argv = {"/bin/sh", "-c", "head -c 1000000 /dev/zero"};
    const HookOutcome flood = runHookProcess(run);
    EXPECT_EQ(flood.ended, HookOutcome::Ended::Exited);
    EXPECT_EQ(flood.exitStatus, 0);
    EXPECT_EQ(flood.output.size(), HookOutcome::kKeptOutput);
    // What is over the limit is read and counted but not kept: 1000000 - 65536 = 934464 bytes. The
    // exit status 0 shows that head could write everything and was not stopped at the limit.
    EXPECT_EQ(flood.droppedOutput, 1000000u - HookOutcome::kKeptOutput);
    EXPECT_EQ(hookOutcomeText(flood, run.timeout),
              "exit status 0; it wrote 1000000 bytes, of which the first 65536 were read");

    // The rest of run stays as it was. A program that is not there gives an outcome of its own,
    // NotStarted, not an exit status that a hook could also have returned.
    run.argv = {"/nonexistent/velmora-hook"};
    const HookOutcome missing = runHookProcess(run);
    EXPECT_EQ(missing.ended, HookOutcome::Ended::NotStarted);
    EXPECT_EQ(hookOutcomeText(missing, run.timeout),
              "could not be started: No such file or directory");
    std::string error;
    EXPECT_FALSE(findHookProgram("/nonexistent/velmora-hook", error));
    const testsupport::ScratchFolder scratch{"velmora-hook-test"};
    const std::string plain = (scratch.path() / "plain").string();
    std::ofstream(plain) << "not a program\n";
    // The new permissions replace the old ones, so the file exists but has no execute bit. This is
    // the case between a missing path and a program that can be run.
    std::filesystem::permissions(
        plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(findHookProgram(plain, error));
    EXPECT_EQ(error, plain + ": not an executable file");
    EXPECT_TRUE(findHookProgram("sh", error));
}
#endif

}  // namespace
