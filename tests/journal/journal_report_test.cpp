// The report call: level filter, settings, stamp, console, box and actions.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "JournalSettingsCheck.h"
#include "JournalTestSupport.h"

using namespace journaltest;

namespace {

// Fixes the source position so that tests vary only what matters. Outputs, level and action share
// one integer type, so swapped arguments would still compile.
bool reportAt(int32_t outputs, int32_t level, int32_t action, const std::string& message) {
    return journalReport("unit.cpp", 12, "A::b", outputs, level, action, message);
}

using JournalReportTest = JournalTest;

// Outputs of 255 defer to the settings, whose default of 2 for both kinds of entry means the
// console.
TEST_F(JournalReportTest, DefaultsSendEntriesToTheConsoleOnly) {
    const JournalSettings defaults;
    expectSettings(defaults, {.folder = "./",
                              .applicationName = "My TRK Application",
                              .errorOutputs = 2,
                              .otherOutputs = 2,
                              .maxLevel = 255,
                              .stampAll = false,
                              .alwaysErrorFile = false});
    EXPECT_TRUE(defaults.consoleEnabled);
    EXPECT_FALSE(defaults.consoleOpen);
    EXPECT_FALSE(defaults.fileLockCreated);

    EXPECT_TRUE(reportAt(255, -1, 0, "failed"));
    EXPECT_TRUE(reportAt(255, 0, 0, "progress"));
    const auto& log = journalfake::log();
    EXPECT_EQ(log.consoleOpens, 1);
    EXPECT_EQ(log.consoleTitle, "My TRK Application");
    // A console entry ends in one line break, where a file entry ends in two. Only the error gets
    // a stamp and the prefix.
    EXPECT_EQ(log.consoleText,
              stampAt("03/05/24 14:07:09", "042") + "error:failed\r\nprogress\r\n");
    EXPECT_TRUE(boxes.empty());
    // The default folder is the working directory, so the check looks there and not in the test's
    // own folder.
    EXPECT_FALSE(std::filesystem::exists("./Error_My TRK Application.log"));
    EXPECT_FALSE(journalSettings().fileLockCreated);
}

TEST_F(JournalReportTest, AfterStartUpErrorsGoToTheErrorFileAndNotesNowhere) {
    startUp();
    expectSettings(journalSettings(), startUpSettings(folder));

    int tapped = 0;
    journalSetTap([&](const JournalEntry&) { ++tapped; });
    // An entry that the settings send nowhere still counts as success and still reaches the tap,
    // hence two taps below but only one entry on file.
    EXPECT_TRUE(reportAt(255, 0, 0, "progress"));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(reportAt(255, -1, 0, "failed"));

    EXPECT_EQ(tapped, 2);
    EXPECT_EQ(files(), std::vector<std::string>{"Error_Velmora.log"});
    EXPECT_EQ(readFile(errorFile()),
              BOM + header(true) + stampAt("03/05/24 14:07:09", "042") + "failed\r\n\r\n");
    EXPECT_EQ(journalfake::log().consoleOpens, 0);
    EXPECT_TRUE(boxes.empty());
}

// The filter is a signed comparison of level with maximum and applies to errors too: with a
// maximum of -2, level -1 is greater and is dropped, while -1 against -1 passes.
TEST_F(JournalReportTest, LevelAboveTheMaximumIsDroppedWithItsAction) {
    struct Case {
        int32_t maxLevel;
        int32_t level;
        bool passes;
    };
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit a 32-bit
    // int before the minus is applied.
    const Case cases[] = {{255, 256, false},
                          {0, 1, false},
                          {0, 0, true},
                          {-2, -1, false},
                          {-1, -1, true},
                          {5, -1, true},
                          {-2147483647 - 1, -2147483647, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxLevel) + " / " + std::to_string(c.level));
        // Settings, fake and boxes carry over between cases. A console left open by a passing
        // case, for example, would not be opened again, and the count of 1 expected below would
        // fail.
        journalSettings() = JournalSettings{};
        journalfake::reset();
        boxes.clear();
        journalSetFolder(1, folder, "Velmora");
        journalSetOptions(0, c.maxLevel, true, false, "Velmora");
        int tapped = 0;
        journalSetTap([&](const JournalEntry&) { ++tapped; });

        // Outputs 7 is 1 + 2 + 4: file, console and box together, and action 1 asks for a restart.
        // The call returns true even when the entry is dropped.
        EXPECT_TRUE(reportAt(7, c.level, 1, "entry"));

        const auto& log = journalfake::log();
        EXPECT_EQ(tapped, c.passes ? 1 : 0);
        EXPECT_EQ(log.restartRequests, c.passes ? 1 : 0);
        EXPECT_EQ(log.consoleOpens, c.passes ? 1 : 0);
        EXPECT_EQ(boxes.size(), c.passes ? 1u : 0u);
        EXPECT_EQ(files().empty(), !c.passes);
        std::error_code ec;
        // The case with maximum 0 and level 0 leaves files behind, and the next case, which is
        // dropped, expects an empty folder. The restart writes its own line to the error file, so
        // there can be more than one file to remove.
        for (const auto& name : files()) std::filesystem::remove(folder + "/" + name, ec);
    }
}

TEST_F(JournalReportTest, TapSeesTheEntryBeforeItsOutputs) {
    startUp();
    std::vector<std::string> seen;
    // The stamp is already filled in when the tap runs, while nothing has been shown yet.
    journalSetTap([&](const JournalEntry& e) {
        EXPECT_EQ(std::string(e.sourceFile), "unit.cpp");
        EXPECT_EQ(e.line, 12);
        EXPECT_EQ(std::string(e.functionName), "A::b");
        EXPECT_EQ(e.outputs, 4);
        EXPECT_EQ(e.level, -1);
        EXPECT_EQ(e.action, 0);
        EXPECT_TRUE(boxes.empty());  // not shown yet
        seen.push_back(e.stamp + e.message);
    });
    reportAt(4, -1, 0, "failed");
    // The checks inside the tap prove nothing if it is never called, so the count is verified as
    // well.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], stampAt("03/05/24 14:07:09", "042") + "failed");
}

TEST_F(JournalReportTest, OutputsFourShowsOnlyABox) {
    startUp();
    EXPECT_TRUE(reportAt(4, -1, 0, "failed"));
    EXPECT_TRUE(reportAt(4, 0, 0, "note"));

    ASSERT_EQ(boxes.size(), 2u);
    // A negative level adds the word error to the caption. The text itself carries no such prefix,
    // unlike on the console.
    EXPECT_EQ(boxes[0].caption, "Velmora error");
    EXPECT_EQ(boxes[0].text, stampAt("03/05/24 14:07:09", "042") + "failed");
    EXPECT_EQ(boxes[0].type, JOURNAL_BOX_OK);
    EXPECT_EQ(boxes[1].caption, "Velmora");
    EXPECT_EQ(boxes[1].text, "note");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(journalfake::log().consoleOpens, 0);
}

TEST_F(JournalReportTest, MillisecondsAreThreeDigitsAfterTheTime) {
    startUp();
    // The values sit on both sides of each change in digit count, where missing zero padding would
    // show.
    const std::pair<int, const char*> cases[] = {{0, "000"},  {9, "009"},   {10, "010"},
                                                 {99, "099"}, {100, "100"}, {999, "999"}};
    for (const auto& [millis, text] : cases) {
        journalfake::script().now = journalfake::localTime(2024, 3, 5, 14, 7, 9, millis);
        boxes.clear();
        reportAt(4, -1, 0, "m");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, stampAt("03/05/24 14:07:09", text) + "m");
    }
}

// The time is left out only when hour, minute and second are all zero. The 5 milliseconds do not
// count towards that and still follow the bare date as 005.
TEST_F(JournalReportTest, MidnightShowsTheDateAlone) {
    startUp();
    const struct {
        int hour, minute, second;
        const char* dateAndTime;
    } cases[] = {{0, 0, 0, "01/02/24"},
                 {0, 0, 1, "01/02/24 00:00:01"},
                 {0, 1, 0, "01/02/24 00:01:00"},
                 {12, 0, 0, "01/02/24 12:00:00"}};
    for (const auto& c : cases) {
        journalfake::script().now =
            journalfake::localTime(2024, 1, 2, c.hour, c.minute, c.second, 5);
        boxes.clear();
        reportAt(4, -1, 0, "m");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, stampAt(c.dateAndTime, "005") + "m");
    }
}

TEST_F(JournalReportTest, ConsoleShowsErrorsAfterTheirStampAndOpensOnce) {
    startUp();
    reportAt(2, -1, 0, "failed");
    reportAt(2, 0, 0, "note");
    journalSetOptions(0, 255, true, false, "Velmora");
    // Level 3 gets a stamp through the stamp-all option but no error prefix, as that depends on
    // the level.
    reportAt(2, 3, 0, "stamped");

    const auto& log = journalfake::log();
    EXPECT_EQ(log.consoleOpens, 1);
    EXPECT_EQ(log.consoleTitle, "Velmora");
    const std::string stamp = stampAt("03/05/24 14:07:09", "042");
    EXPECT_EQ(log.consoleText, stamp + "error:failed\r\nnote\r\n" + stamp + "stamped\r\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(JournalReportTest, ConsoleThatCannotOpenWarnsOnceForTheWholeRun) {
    startUp();
    // ENOTTY is 25 on Linux, which gives the 0x0019 in the warning below.
    journalfake::script().consoleOpenError = ENOTTY;
    reportAt(2 | 1, -1, 0, "first");
    reportAt(2 | 4, -1, 0, "second");
    reportAt(255, 0, 0, "third");
    // Choosing the console again through the options does not enable it again: the failed opening
    // has cleared consoleEnabled for good, so the fourth entry neither retries nor warns.
    journalSetOptions(2, 255, false, false, "Velmora");
    reportAt(255, 0, 0, "fourth");

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Velmora");
    EXPECT_EQ(boxes[0].text, "Unable to open output console (error 0x0019)");
    EXPECT_EQ(boxes[0].type, JOURNAL_BOX_WARNING);
    EXPECT_EQ(boxes[1].caption, "Velmora error");  // the entry's own box is unaffected
    // The fake counts attempts, including the one that failed.
    EXPECT_EQ(journalfake::log().consoleOpens, 1);
    EXPECT_EQ(journalfake::log().consoleText, "");
    EXPECT_FALSE(journalSettings().consoleEnabled);
    // The first entry still reaches its file although its console output failed. The second did
    // not ask for a file, and the warning is not recorded in one.
    EXPECT_EQ(readFile(errorFile()),
              BOM + header(true) + stampAt("03/05/24 14:07:09", "042") + "first\r\n\r\n");
}

TEST_F(JournalReportTest, ConsoleErrorCodeIsUpperCaseHexOfAtLeastFourDigits) {
    const std::pair<int, const char*> cases[] = {
        {1, "0001"}, {0x1F, "001F"}, {0xABCD, "ABCD"}, {0x12345, "12345"}};
    // Four digits are a minimum width, so 0x12345 keeps all five.
    for (const auto& [code, text] : cases) {
        // Without fresh settings the console would stay disabled after the first code, and the
        // later ones would never be tried.
        journalSettings() = JournalSettings{};
        journalfake::reset();
        boxes.clear();
        journalfake::script().consoleOpenError = code;
        journalWriteConsole("x");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  std::string("Unable to open output console (error 0x") + text + ")");
    }
}

TEST_F(JournalReportTest, OutputsZeroStillRestarts) {
    startUp();
    // No outputs is not the same as dropped: the entry passes the level filter, so its action
    // runs.
    EXPECT_TRUE(reportAt(0, -1, 1, "restart now"));
    EXPECT_EQ(journalfake::log().restartRequests, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(journalfake::log().consoleOpens, 0);
    // Only the restart's own line, no entry.
    EXPECT_EQ(readFile(errorFile()), BOM + header(true) + "Restart windows");
}

TEST_F(JournalReportTest, OutputsZeroStillEndsTheProgram) {
    startUp();
    // The exit happens in a child process, so the test itself goes on and can inspect the folder
    // afterwards.
    EXPECT_EXIT(reportAt(0, -1, 2, "bye"), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(files().empty());
}

TEST_F(JournalReportTest, ActionTwoEndsTheProgramAfterTheOutputs) {
    startUp();
    EXPECT_EXIT(
        {
            reportAt(1, -1, 2, "bye");
            std::fprintf(stderr, "still running");
        },
        ::testing::ExitedWithCode(0), "^$");
    // The child's file remains on disk, which shows that the outputs were done before the program
    // ended.
    EXPECT_EQ(readFile(errorFile()),
              BOM + header(true) + stampAt("03/05/24 14:07:09", "042") + "bye\r\n\r\n");
}

TEST_F(JournalReportTest, RestartWithoutPrivilegeWritesNothing) {
    startUp();
    journalfake::script().restartPrivilege = false;
    EXPECT_FALSE(restartWindows());
    // The result of the restart becomes the result of the report call. The privilege is checked
    // before the restart line is written, so no file appears.
    EXPECT_FALSE(reportAt(0, 0, 1, "restart"));
    EXPECT_EQ(journalfake::log().restartRequests, 0);
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(JournalReportTest, RefusedRestartIsRecordedInTheErrorFile) {
    startUp();
    journalfake::script().restartAccepted = false;
    EXPECT_FALSE(restartWindows());
    EXPECT_EQ(journalfake::log().restartRequests, 1);
    // The first text is written before the request and the second after its refusal. Neither ends
    // in a line break, so they run together under one header.
    EXPECT_EQ(readFile(errorFile()), BOM + header(true) + "Restart windowsRestart Windows failed");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(JournalReportTest, OtherActionsDoNothing) {
    startUp();
    for (int32_t action : {0, 3, -1, 255}) EXPECT_TRUE(reportAt(0, -1, action, "x"));
    // Only action 1 leads to a restart, so no other value gets as far as asking for the privilege.
    EXPECT_EQ(journalfake::log().privilegeChecks, 0);
    EXPECT_TRUE(files().empty());
}

TEST_F(JournalReportTest, BoxWithoutHookGoesToStandardError) {
    startUp();
    // With no hook set, the caption and the text go to standard error, each on its own line.
    journalSetMessageBoxHook(nullptr);
    ::testing::internal::CaptureStderr();
    reportAt(4, 0, 0, "note");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Velmora\nnote\n");
}

}  // namespace
