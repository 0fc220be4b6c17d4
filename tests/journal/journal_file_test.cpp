// Journal files: names, byte-order mark, header, and failures to write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "JournalPlatform.h"
#include "JournalTestSupport.h"

using namespace journaltest;

namespace {

using JournalFileTest = JournalTest;

// The second argument picks the error file. Only the write that creates a file adds the mark and
// header, so the second call appends its bare text and the header appears once.
TEST_F(JournalFileTest, FirstWriteGetsMarkAndHeaderLaterWritesAppendOnly) {
    startUp();
    EXPECT_TRUE(journalWriteFile("one\r\n\r\n", true));
    EXPECT_TRUE(journalWriteFile("two\r\n\r\n", true));
    EXPECT_EQ(readFile(errorFile()), BOM + header(true) + "one\r\n\r\ntwo\r\n\r\n");
    // The lock is created lazily by the first file write, and this flag records that it exists.
    EXPECT_TRUE(journalSettings().fileLockCreated);
}

TEST_F(JournalFileTest, ExistingEmptyFileGetsMarkButNoHeader) {
    startUp();
    // Opening and closing the stream leaves a file of zero bytes. Zero size still earns the mark,
    // but the header depends on the file not having existed.
    std::ofstream(errorFile()).close();
    EXPECT_TRUE(journalWriteFile("one\r\n\r\n", true));
    EXPECT_EQ(readFile(errorFile()), BOM + "one\r\n\r\n");
}

TEST_F(JournalFileTest, ExistingFileWithContentGetsNeitherMarkNorHeader) {
    startUp();
    // Binary mode keeps the line end as written, so the comparison below is byte for byte.
    std::ofstream(logFile(), std::ios::binary) << "earlier\r\n";
    EXPECT_TRUE(journalWriteFile("one\r\n\r\n", false));
    EXPECT_EQ(readFile(logFile()), "earlier\r\none\r\n\r\n");
}

TEST_F(JournalFileTest, OtherEntriesGoToTheLogFileUnstampedUnlessStampAll) {
    startUp();
    journalReport("unit.cpp", 12, "A::b", 1, 0, 0, "plain");
    journalSetOptions(0, 255, true, false, "Velmora");
    // Level 7 is not an error, so its stamp comes only from the third option set above.
    journalReport("unit.cpp", 12, "A::b", 1, 7, 0, "stamped");
    EXPECT_EQ(files(), std::vector<std::string>{"Log_Velmora.log"});
    EXPECT_EQ(readFile(logFile()), BOM + header(false) + "plain\r\n\r\n" +
                                       stampAt("03/05/24 14:07:09", "042") + "stamped\r\n\r\n");
}

// The file name and the header are chosen separately: the fourth option sends the note to the
// error file, yet its level of 0 still selects header(false). The later error finds the file
// present and adds no header of its own.
TEST_F(JournalFileTest, AlwaysErrorFileKeepsTheHeaderOfTheEntryKind) {
    journalSetFolder(1, folder, "Velmora");
    journalSetOptions(0, 255, false, true, "Velmora");
    journalReport("unit.cpp", 12, "A::b", 1, 0, 0, "note");
    journalReport("unit.cpp", 12, "A::b", 1, -1, 0, "failed");
    EXPECT_EQ(files(), std::vector<std::string>{"Error_Velmora.log"});
    EXPECT_EQ(readFile(errorFile()), BOM + header(false) + "note\r\n\r\n" +
                                         stampAt("03/05/24 14:07:09", "042") + "failed\r\n\r\n");
}

TEST_F(JournalFileTest, FolderIsUsedUnchangedBeforeThePrefix) {
    journalSetFolder(1, folder + "/", "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
    EXPECT_TRUE(journalWriteFile("x", true));
    // The prefix brings its own slash, so a folder ending in one gives a double slash, which the
    // file system reads as one.
    EXPECT_EQ(readFile(folder + "//Error_Velmora.log"), BOM + header(true) + "x");
}

TEST_F(JournalFileTest, UnwritableFileLosesTheTextAndReleasesTheLock) {
    journalSetFolder(1, folder + "/missing", "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
    // A file that cannot be opened is reported by the return value alone, without a box.
    EXPECT_FALSE(journalWriteFile("lost", true));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(files().empty());

    // Had the lock been kept, this wait would fail and the text go to a fallback file.
    startUp();
    EXPECT_TRUE(journalWriteFile("kept", true));
    EXPECT_EQ(files(), std::vector<std::string>{"Error_Velmora.log"});
}

TEST_F(JournalFileTest, LockThatCannotBeCreatedWarnsAndIsTriedAgain) {
    const std::string good = journalplat::lockName();
    startUp();
    journalplat::setLockName("bad/name\\x");  // a name no system takes
    EXPECT_FALSE(journalWriteFile("lost", true));
    // The good name is restored before any assertion, because a failing ASSERT leaves the test at
    // once and would keep the bad name in place.
    journalplat::setLockName(good);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Velmora");
    EXPECT_EQ(boxes[0].text, "Unable to Create Mutex for Log File writing");
    EXPECT_EQ(boxes[0].type, JOURNAL_BOX_WARNING);
    // The flag stays false after a failure, which is what makes the next write try to create the
    // lock again.
    EXPECT_FALSE(journalSettings().fileLockCreated);
    EXPECT_TRUE(files().empty());

    EXPECT_TRUE(journalWriteFile("kept", true));
    EXPECT_TRUE(journalSettings().fileLockCreated);
    EXPECT_EQ(readFile(errorFile()), BOM + header(true) + "kept");
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
