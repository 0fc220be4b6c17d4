// The change log over the scripted platform: its records as set-ip's change and a plan's
// waves write them, the JSON text the core writes and reads, a torn or foreign line, a
// folder that cannot be written; and the helpers it rests on (SHA-256, the wall clock).
#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "AddressChange.h"
#include "AddressPlan.h"
#include "ChangeLog.h"
#include "FakeSite.h"
#include "JsonText.h"
#include "ScannerTestSupport.h"
#include "Sha256.h"
#include "TextHelpers.h"
#include "WallClock.h"

namespace {

using testsupport::FakeDevice;

// 16 December 2026, 13:20:05.123 at UTC+01:00, a millisecond later at each reading.
WallTime fixedTime(int64_t& tick) { return {1797423605123 + tick++, 60}; }

// Fixes what would otherwise vary in a log line: clock, user, host and program name. The clock
// moves on by one millisecond per reading, so the times in the log show the order in which the
// records were made.
class ChangeLogTest : public ScannerTest {
  protected:
    void SetUp() override {
        ScannerTest::SetUp();
        tick_ = 0;
        // The clock function holds a pointer to this fixture. TearDown has to take it out before
        // the fixture is destroyed, or a later reading would use a dead object.
        setWallClock([this] { return fixedTime(tick_); });
        setChangeLogIdentity("anna", "site-pc");
        setChangeLogProgram("velmora-cli");
        site_.devices = {testsupport::kMotorA,
                         {{0x00, 0x11, 0x22, 0x33, 0x44, 0x66}, "192.168.1.21", "Pump"}};
        site_.scriptOneNetwork("192.168.1.10", netfake::adapter("eth0", {"192.168.1.10/24"}));
    }
    void TearDown() override {
        setWallClock(nullptr);
        setChangeLogProgram("velmora");
        ScannerTest::TearDown();
    }

    // Binary mode keeps the line ends as written, so tests can compare bytes and sizes. A log that
    // does not exist yet gives an empty string.
    std::string logText() const {
        std::ifstream in(std::filesystem::path(changeLogPath()), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs one whole change with a scanner of its own, so no device list carries over from an
    // earlier call.
    AddressChangeResult setIp(const std::string& mac, const std::string& address,
                              bool verify = true) {
        TRKCScanTarvikDevice scanner(500);
        AddressChangeRequest request;
        request.mac = mac;
        request.address = address;
        request.verify = verify;
        return changeDeviceAddress(scanner, request);
    }

    int64_t tick_ = 0;
    testsupport::FakeSite site_;
};

TEST_F(ChangeLogTest, ASetIpLeavesItsSentRecordBeforeTheWaitAndItsResultAfter) {
    // What the log holds when the first scan after the command goes out.
    std::optional<std::string> atFirstRescan;
    // A scan made while changes is still empty comes before the command and is passed over. The
    // first one after it takes the snapshot, and the check on atFirstRescan keeps later scans from
    // replacing it.
    site_.onScan = [&] {
        if (!site_.changes.empty() && !atFirstRescan) atFirstRescan = logText();
    };
    EXPECT_EQ(setIp("00-11-22-33-44-55", "192.168.1.50").status, AddressChangeStatus::Done);
    site_.onScan = nullptr;
    ASSERT_TRUE(atFirstRescan);
    EXPECT_NE(atFirstRescan->find("\"result\":\"sent\""), std::string::npos) << *atFirstRescan;
    EXPECT_EQ(atFirstRescan->find("\"result\":\"verified\""), std::string::npos);
    const std::string text = logText();
    std::istringstream lines(text);
    std::string sent, verified, more;
    std::getline(lines, sent);
    std::getline(lines, verified);
    EXPECT_FALSE(std::getline(lines, more)) << text;
    // The change id is not known beforehand, so it is read from the first line and spliced into
    // the expected text.
    const auto change = nlohmann::json::parse(sent)["change"].get<std::string>();
    ASSERT_EQ(change.size(), 16u);
    // Comparing the whole line pins the order of the keys as well as their values. Without a plan,
    // plan and line are written as null, not left out.
    EXPECT_EQ(sent, "{\"time\":\"2026-12-16T13:20:05.123+01:00\",\"change\":\"" + change +
                        "\",\"program\":\"velmora-cli\",\"user\":\"anna\",\"host\":\"site-pc\","
                        "\"mac\":\"00-11-22-33-44-55\",\"name\":\"Motor-A\",\"from\":"
                        "\"192.168.1.20\",\"to\":\"192.168.1.50\",\"mask\":\"255.255.255.0\","
                        "\"adapter\":{\"name\":\"eth0\",\"address\":\"192.168.1.10\",\"network\":"
                        "\"192.168.1.0/24\"},\"result\":\"sent\",\"plan\":null,\"line\":null}");
    const auto second = nlohmann::json::parse(verified);
    EXPECT_EQ(second["change"], change);
    EXPECT_EQ(second["result"], "verified");
    EXPECT_EQ(second["time"], "2026-12-16T13:20:05.124+01:00");

    // Unverified (--no-verify) leaves the sent record alone; a change that cannot go out
    // says not-sent.
    EXPECT_EQ(setIp("00-11-22-33-44-66", "192.168.1.51", false).status, AddressChangeStatus::Done);
    netfake::script().sendError = 101;
    // The failure is counted from the exchanges already made, so the two changes above are not
    // touched by it.
    netfake::script().failFromExchange = netfake::log().exchanges + 1;
    EXPECT_EQ(setIp("00-11-22-33-44-66", "192.168.1.52").status, AddressChangeStatus::NotSent);
    const ChangeLogContents contents = readChangeLog(logText());
    ASSERT_TRUE(contents.skipped.empty());
    std::vector<std::string> results;
    for (const auto& r : contents.records) results.push_back(r.to + " " + r.result);
    EXPECT_EQ(results, (std::vector<std::string>{"192.168.1.50 sent", "192.168.1.50 verified",
                                                 "192.168.1.51 sent", "192.168.1.52 not-sent"}));
    // The history: one entry per change, its latest result, the time it was sent.
    const auto history = changeHistory(contents.records);
    // Four records become three entries: two records for .50, one for .51 and one for .52.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(changeHistoryCells(history[0]),
              (std::vector<std::string>{"2026-12-16T13:20:05.123+01:00", "00-11-22-33-44-55",
                                        "Motor-A", "192.168.1.20", "192.168.1.50", "255.255.255.0",
                                        "192.168.1.0/24", "verified", "anna"}));
    EXPECT_EQ(history[0].resultTime, "2026-12-16T13:20:05.124+01:00");
    EXPECT_EQ(history[1].record.result, "sent");
    EXPECT_EQ(history[2].record.result, "not-sent");
}

// Two devices trade addresses, so neither can go straight to its target while the other holds it.
// The records must lead back to the plan: its file name, the digest of its text and the line
// behind the command.
TEST_F(ChangeLogTest, APlansCommandsCarryThePlanAndItsLine) {
    const std::string text =
        "mac,ip\n00-11-22-33-44-55,192.168.1.21\n00-11-22-33-44-66,192.168.1.20\n";
    // The plan is read from text, not from a file, so its file name is set by hand afterwards.
    AddressPlan plan = readAddressPlan(text, macFromText);
    plan.file = "site plan.csv";
    TRKCScanTarvikDevice scanner(500);
    const auto prep = preparePlan(scanner, plan, {});
    const auto rows = executePlan(scanner, prep, {});
    ASSERT_TRUE(planDone(rows));
    const auto records = readChangeLog(logText()).records;
    // A swap: three commands, each sent and verified.
    std::vector<std::string> got;
    for (const auto& r : records) {
        EXPECT_EQ(r.planFile, "site plan.csv");
        EXPECT_EQ(r.planSha256, sha256Hex(text));
        got.push_back(std::to_string(r.line) + " " + r.from + ">" + r.to + " " + r.result);
    }
    EXPECT_EQ(got,
              (std::vector<std::string>{
                  "2 192.168.1.20>192.168.1.254 sent", "2 192.168.1.20>192.168.1.254 verified",
                  "3 192.168.1.21>192.168.1.20 sent", "3 192.168.1.21>192.168.1.20 verified",
                  "2 192.168.1.254>192.168.1.21 sent", "2 192.168.1.254>192.168.1.21 verified"}));
    // Motor-A's two moves stay separate entries though they share a MAC and a plan line; grouping
    // by either would give two entries, not three.
    EXPECT_EQ(changeHistory(records).size(), 3u);
    EXPECT_EQ(changeHistory(records, {std::string("00-11-22-33-44-66"), std::nullopt}).size(), 1u);
    // Sent at or after a moment: .123 and .124 are the first change's records.
    ChangeFilter later;
    // With one clock reading per record, the commands are sent at .123, .125 and .127. The bound
    // drops the first and keeps the second, which lies exactly on it.
    later.sinceEpochMs = *instantOfIsoText("2026-12-16T13:20:05.125+01:00");
    EXPECT_EQ(changeHistory(records, later).size(), 2u);
}

TEST_F(ChangeLogTest, TheReaderSkipsATornLastLineAndAForeignOneAndANewRecordStandsAlone) {
    ChangeRecord a;
    a.time = "2026-12-16T13:20:05.123+01:00";
    a.mac = "00-11-22-33-44-55";
    a.to = "192.168.1.50";
    a.result = kChangeSent;
    const std::string whole = changeRecordLine(a);
    {
        std::ofstream out(std::filesystem::path(changeLogPath()), std::ios::binary);
        out << whole << "not json at all\n\n" << whole.substr(0, 40);  // power lost mid-write
    }
    ChangeLogContents contents = readChangeLog(logText());
    EXPECT_EQ(contents.records.size(), 1u);
    ASSERT_EQ(contents.skipped.size(), 2u);
    EXPECT_EQ(contents.skipped[0].text, "line 2 is not a change record; skipped");
    EXPECT_FALSE(contents.skipped[0].torn);
    EXPECT_EQ(contents.skipped[1].text, "line 4 is cut short (a write that did not end); skipped");
    EXPECT_TRUE(contents.skipped[1].torn);

    // The next record starts a line of its own: the torn one costs it nothing.
    ASSERT_TRUE(appendChangeRecord(a));
    // The append closed the fragment with a newline before writing its own line. The same 40 bytes
    // are still skipped, but a line that has its end no longer counts as torn.
    contents = readChangeLog(logText());
    EXPECT_EQ(contents.records.size(), 2u);
    ASSERT_EQ(contents.skipped.size(), 2u);
    EXPECT_EQ(contents.skipped[1].text, "line 4 is not a change record; skipped");
    // Nothing was rewritten: the old bytes are all there, in place.
    EXPECT_EQ(logText().rfind(whole + "not json at all\n\n" + whole.substr(0, 40) + "\n", 0), 0u);
}

TEST_F(ChangeLogTest, AFolderThatCannotBeWrittenStopsNoChangeAndIsJournaledOnce) {
    // The data folder is a file: nothing can be made in it, whoever runs the test.
    const std::string notAFolder = dataFolder_->text() + "/plain-file";
    std::ofstream(notAFolder) << "x";
    // The log's path follows this setting, so it now lies beneath a plain file and cannot be
    // opened.
    journalSettings().folder = notAFolder;
    EXPECT_EQ(setIp("00-11-22-33-44-55", "192.168.1.50").status, AddressChangeStatus::Done);
    EXPECT_EQ(setIp("00-11-22-33-44-66", "192.168.1.51").status, AddressChangeStatus::Done);
    // The device itself has moved, so Done is not just a status returned in spite of the failed
    // log.
    EXPECT_EQ(site_.devices[1].address, "192.168.1.51");
    const auto failures = reportsStartingWith("Change log not written : ");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].level, JOURNAL_LEVEL_ERROR);
    // The path and the system's reason ("Not a directory" on Linux).
    const std::string where = changeLogPath() + ": ";
    EXPECT_EQ(failures[0].message.rfind("Change log not written : " + where, 0), 0u)
        << failures[0].message;
    // 25 is the length of "Change log not written : ", so something must follow the path. The
    // reason's wording depends on the system and is not compared.
    EXPECT_GT(failures[0].message.size(), where.size() + 25);
    EXPECT_EQ("Change log not written : " + changeLogFailure(), failures[0].message);
}

#ifndef _WIN32
// A disk that fills up mid-record: the record is cut back whole, and what was there
// stays as it was. (In a child process, whose file size limit stands for the full disk.)
TEST_F(ChangeLogTest, ARecordThatDoesNotFitIsUndoneWhole) {
    ChangeRecord r;
    r.mac = "00-11-22-33-44-55";
    r.to = "192.168.1.50";
    r.result = kChangeSent;
    ASSERT_TRUE(appendChangeRecord(r));
    const std::string before = logText();
    // Runs in the child process, so neither the signal setting nor the limit reaches the test
    // process. Exit code 0 means that the append reported failure and the log kept its old bytes.
    const auto fillUp = [&] {
        // By default SIGXFSZ ends a process that writes past the limit. When it is ignored the
        // write fails with an error instead, which appendChangeRecord then has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit room{};
        // Leaves room for 40 bytes, less than a record, so the write can begin and then run out.
        // With no room at all there would be nothing to cut back.
        room.rlim_cur = room.rlim_max = before.size() + 40;
        ::setrlimit(RLIMIT_FSIZE, &room);
        const bool written = appendChangeRecord(r);
        std::_Exit(!written && logText() == before ? 0 : 1);
    };
    EXPECT_EXIT(fillUp(), ::testing::ExitedWithCode(0), "");
    // Parent and child share the file, so a fragment left by the child would show here.
    EXPECT_EQ(logText(), before);
}
#endif

// Text written by jsonQuoted is read by nlohmann's parser and by the core's own. The outside
// reader would catch a mistake that the core's writer and reader had in common.
TEST(ChangeLogText, JsonStringsEscapeWhatTheyMustAndReadBackAsMeant) {
    struct Case {
        std::string text;
        std::string json;
        std::string readBack;  // what a JSON reader gives
    };
    // In the last row, bytes that are not valid UTF-8 become U+FFFD, one for each bad byte: one
    // for E9, two for the cut E2 82, two for the overlong C0 AF. DEL stays as it is, while the C1
    // control U+009B is escaped. The explicit length 13 keeps the zero byte from ending the
    // string.
    const Case cases[] = {
        {"plain, with blanks", "\"plain, with blanks\"", "plain, with blanks"},
        {"say \"hi\" \\ back", R"("say \"hi\" \\ back")", "say \"hi\" \\ back"},
        {"tab\tline\nreturn\r\b\f", R"("tab\tline\nreturn\r\b\f")", "tab\tline\nreturn\r\b\f"},
        {std::string("nul\0esc\x1b del\x7f", 13), R"("nul\u0000esc\u001b del\u007f")",
         std::string("nul\0esc\x1b del\x7f", 13)},
        {"C1 \xC2\x9B, Caf\xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x98\x80",
         "\"C1 \\u009b, Caf\xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x98\x80\"",
         "C1 \xC2\x9B, Caf\xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x98\x80"},
        {"Latin-1 \xE9, cut \xE2\x82, overlong \xC0\xAF",
         "\"Latin-1 \xEF\xBF\xBD, cut \xEF\xBF\xBD\xEF\xBF\xBD, overlong "
         "\xEF\xBF\xBD\xEF\xBF\xBD\"",
         "Latin-1 \xEF\xBF\xBD, cut \xEF\xBF\xBD\xEF\xBF\xBD, overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        const std::string json = jsonQuoted(c.text);
        EXPECT_EQ(json, c.json);
        EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), c.readBack) << json;
        const auto own = parseJson(json);
        ASSERT_TRUE(own && own->isString()) << json;
        EXPECT_EQ(own->text, c.readBack);
    }
    // A whole record with such a name reads back through both readers alike.
    ChangeRecord r;
    r.mac = "00-11-22-33-44-55";
    // Valid UTF-8, so it must come back exactly in spite of the control character and the quote.
    // The lone E9 in planFile cannot, and turns into U+FFFD.
    r.name = "<b>Bold</b>&\x01\"";
    r.to = "192.168.1.5";
    r.result = kChangeVerified;
    r.planFile = "plan \xE9.csv";
    r.line = 12;
    const std::string line = changeRecordLine(r);
    ASSERT_EQ(line.back(), '\n');
    const auto parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed["name"], r.name);
    EXPECT_EQ(parsed["plan"]["file"], "plan \xEF\xBF\xBD.csv");
    EXPECT_EQ(parsed["line"], 12);
    // The newline ends the log line and is not part of the JSON, so it is cut off first.
    const auto back = changeRecordOfJson(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, r.name);
    EXPECT_EQ(back->line, 12);
    EXPECT_EQ(back->result, "verified");
}

TEST(ChangeLogText, TheCoresJsonReaderTakesJsonAndRefusesTheRest) {
    for (const char* good :
         {R"({"a": [1, -2.5e3, true, false, null], "b": {"c": "\u00e9\ud83d\ude00"}})", " \"x\" ",
          "0", "[]", "{}"}) {
        EXPECT_TRUE(parseJson(good)) << good;
    }
    // Among these are a missing colon, commas before a closing bracket, a leading zero, a high
    // surrogate without its low half, a raw tab inside a string and two values in one text.
    for (const char* bad : {"", "{", "{\"a\" 1}", "[1,]", "01", "\"\\x\"", "\"\\ud800\"",
                            "\"raw\ttab\"", "tru", "{} {}", "{\"a\":1,}"}) {
        EXPECT_FALSE(parseJson(bad)) << bad;
    }
    EXPECT_EQ(parseJson(R"({"b": {"c": "\u00e9\ud83d\ude00"}})")->member("b")->member("c")->text,
              "\xC3\xA9\xF0\x9F\x98\x80");
    // Nesting is bounded.
    EXPECT_FALSE(parseJson(std::string(100, '[') + std::string(100, ']')));
    // Not a record: no mac, to or result.
    EXPECT_FALSE(changeRecordOfJson(R"({"mac": "00-11-22-33-44-55", "to": "1.2.3.4"})"));
    EXPECT_FALSE(changeRecordOfJson("[1]"));
}

TEST(Sha256, GivesTheStandardsDigests) {
    // Padding adds one marker byte and an eight-byte length, in blocks of 64. 55 + 9 = 64 fills
    // one block, 56 + 9 = 65 needs a second, and 119 + 9 = 128 fills two.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Around the block's end: the length still fits, just fits, and does not.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [data, digest] : cases) EXPECT_EQ(sha256Hex(data), digest) << data.size();
}

TEST(WallClockText, WritesIsoTimesWithMillisecondsAndTheOffsetAndReadsThemBack) {
    struct Case {
        WallTime time;
        const char* iso;
        const char* readable;
    };
    // A WallTime is milliseconds since 1970 in UTC plus an offset in minutes. 1709251200009 is 9
    // ms past midnight UTC on 1 March 2024; 330 minutes behind, that is 18:30 on 29 February.
    const Case cases[] = {
        {{0, 0}, "1970-01-01T00:00:00.000+00:00", "1970-01-01 00:00:00 UTC+00:00"},
        {{1797423605123, 60}, "2026-12-16T13:20:05.123+01:00", "2026-12-16 13:20:05 UTC+01:00"},
        // Behind UTC across midnight, and a leap day; milliseconds of one digit.
        {{1709251200009, -330}, "2024-02-29T18:30:00.009-05:30", "2024-02-29 18:30:00 UTC-05:30"},
        {{1709251199999, 345}, "2024-03-01T05:44:59.999+05:45", "2024-03-01 05:44:59 UTC+05:45"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isoTimeText(c.time), c.iso);
        EXPECT_EQ(readableTimeText(c.time), c.readable);
        // Reading back gives the instant alone; the offset is worked into it and not returned.
        EXPECT_EQ(instantOfIsoText(c.iso), c.time.epochMs) << c.iso;
    }
    EXPECT_EQ(instantOfIsoText("2026-12-16T12:20:05Z"), 1797423605000);
    EXPECT_EQ(instantOfIsoText("2026-12-16 07:20:05-0500"), 1797423605000);
    // Seconds left out count as zero, so this is 5,000 ms less than the two above, which name
    // 12:20:05 UTC in different ways.
    EXPECT_EQ(instantOfIsoText("2026-12-16T13:20+01:00"), 1797423600000);
    // Without an offset: local time, the same as its day and time spelt out.
    EXPECT_EQ(instantOfIsoText("2026-12-16"), instantOfIsoText("2026-12-16T00:00:00"));
    // Fields need their full number of digits and a value in range, an hour needs its minutes, and
    // nothing may follow the end.
    for (const char* bad : {"", "2026-13-01", "2026-12-1", "16.12.2026", "2026-12-16T25:00",
                            "2026-12-16T13:20:05+1", "2026-12-16T13", "2026-12-16x"}) {
        EXPECT_FALSE(instantOfIsoText(bad)) << bad;
    }
}

}  // namespace
