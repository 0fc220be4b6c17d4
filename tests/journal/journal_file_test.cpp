// Journal files: names, byte-order mark, header, failures to write, a disk that
// fills (every entry whole or not at all) and the bound on a file's size.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "JournalPlatform.h"
#include "JournalTestSupport.h"

using namespace journaltest;

namespace {

using JournalFileTest = JournalTest;

// The first call finds no file, so it puts the mark and the error header before its text; the
// second finds a filled file and adds only its own. journalWriteFile adds no stamp, the text lands
// as given.
TEST_F(JournalFileTest, FirstWriteGetsMarkAndHeaderLaterWritesAppendOnly) {
    startUp();
    EXPECT_TRUE(journalWriteFile("one\r\n\r\n", true));
    EXPECT_TRUE(journalWriteFile("two\r\n\r\n", true));
    EXPECT_EQ(readFile(errorFile()), BOM + header(true) + "one\r\n\r\ntwo\r\n\r\n");
    EXPECT_TRUE(journalSettings().fileLockCreated);
}

// The mark depends on the file being empty, the header on it not being there at all. A file of
// zero bytes therefore gets the first and not the second.
TEST_F(JournalFileTest, ExistingEmptyFileGetsMarkButNoHeader) {
    startUp();
    std::ofstream(errorFile()).close();
    EXPECT_TRUE(journalWriteFile("one\r\n\r\n", true));
    EXPECT_EQ(readFile(errorFile()), BOM + "one\r\n\r\n");
}

TEST_F(JournalFileTest, ExistingFileWithContentGetsNeitherMarkNorHeader) {
    startUp();
    std::ofstream(logFile(), std::ios::binary) << "earlier\r\n";
    EXPECT_TRUE(journalWriteFile("one\r\n\r\n", false));
    EXPECT_EQ(readFile(logFile()), "earlier\r\none\r\n\r\n");
}

// Level 0 and level 7 both land in the log file. The third option is switched on between the two
// calls, so only the second entry has a stamp, and the header is not repeated because the file is
// there by then.
TEST_F(JournalFileTest, OtherEntriesGoToTheLogFileUnstampedUnlessStampAll) {
    startUp();
    journalReport("unit.cpp", 12, "A::b", 1, 0, 0, "plain");
    journalSetOptions(0, 255, true, false, "Velmora");
    journalReport("unit.cpp", 12, "A::b", 1, 7, 0, "stamped");
    EXPECT_EQ(files(), std::vector<std::string>{"Log_Velmora.log"});
    EXPECT_EQ(readFile(logFile()), BOM + header(false) + "plain\r\n\r\n" +
                                       stampAt("03/05/24 14:07:09", "042") + "stamped\r\n\r\n");
}

// The fourth option sends every entry to the error file, but the entry that creates the file picks
// the header. Here that is the level 0 note, hence header(false); the error entry after it is
// stamped and adds no header of its own.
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
    // journalWriteFile adds no line break either: the file ends right after this one character.
    EXPECT_TRUE(journalWriteFile("x", true));
    EXPECT_EQ(readFile(folder + "//Error_Velmora.log"), BOM + header(true) + "x");
}

TEST_F(JournalFileTest, UnwritableFileLosesTheTextAndReleasesTheLock) {
    journalSetFolder(1, folder + "/missing", "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
    EXPECT_FALSE(journalWriteFile("lost", true));
    EXPECT_TRUE(boxes.empty());
    // files() lists folders too, so this also shows that the journal did not create the missing
    // folder.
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
    // Put back before the first ASSERT, which would leave the test at once and keep the bad name
    // in place.
    journalplat::setLockName(good);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Velmora");
    EXPECT_EQ(boxes[0].text, "Unable to Create Mutex for Log File writing");
    EXPECT_EQ(boxes[0].type, JOURNAL_BOX_WARNING);
    // The flag stays false after the failure, so the next write tries to create the lock again;
    // with the good name it succeeds, and no second box appears.
    EXPECT_FALSE(journalSettings().fileLockCreated);
    EXPECT_TRUE(files().empty());

    EXPECT_TRUE(journalWriteFile("kept", true));
    EXPECT_TRUE(journalSettings().fileLockCreated);
    EXPECT_EQ(readFile(errorFile()), BOM + header(true) + "kept");
    EXPECT_EQ(boxes.size(), 1u);
}

// ---------------------------------------------------------------------------
// A disk that fills: the fake's room for the journal's files.

// The error entry n of these tests: stamp line, message, empty line.
std::string entry(int n) {
    return stampAt("03/05/24 14:07:09", "042") + "IP Address bad format : 198.18.0." +
           std::to_string(n) + "\r\n\r\n";
}

// The report call that makes entry n.
void reportBadFormat(int n) {
    journalReport("unit.cpp", 12, "A::b", 255, -1, 0,
                  "IP Address bad format : 198.18.0." + std::to_string(n));
}

// Runs the journal against the fake's limited room and collects each loss the journal reports. Set
// the room in the test itself, after SetUp has done the start-up calls.
class JournalFullDiskTest : public JournalTest {
  protected:
    void SetUp() override {
        JournalTest::SetUp();
        startUp();
        journalSetLossHook([this](const JournalLoss& loss) { lost.push_back(loss); });
    }
    void TearDown() override {
        // The hook holds this fixture's address, so it has to go before the fixture does; a loss
        // in a later test would otherwise write into a destroyed object.
        journalSetLossHook(nullptr);
        JournalTest::TearDown();
    }
    static void report(int n) { reportBadFormat(n); }
    // The error file as the journal names it, with the system's separator.
    std::string journalErrorFile() const {
        return folder + JOURNAL_PATH_SEPARATOR + "Error_Velmora.log";
    }
    std::vector<JournalLoss> lost;
};

// Each case: what the file holds, the room left, one entry; then what the file
// holds, whether the entry was lost, and the write calls it took.
TEST_F(JournalFullDiskTest, AnEntryIsWrittenWholeOrNotAtAll) {
    const std::string earlier = BOM + header(true) + entry(1);
    const struct {
        const char* what;
        std::optional<std::string> before;  // none: no file yet
        // Bytes that can still be written, not counting what the file already holds. None sets no
        // bound, 0 is a disk that is already full.
        std::optional<uint64_t> room;
        std::optional<std::string> after;  // none: no file
        bool lost;
        // Mark, header and entry go out in one call, so a new file with room takes 1. With 20
        // bytes of room, one call stores the part that fits and a second finds no room, which
        // makes 2.
        int appends;  // write calls
        // A cut takes back a part already written. With no room at all nothing was written, so
        // there is none; a new file is removed instead of cut, so it has none either.
        int cuts;
    } cases[] = {
        {"room enough", earlier, std::nullopt, earlier + entry(2), false, 1, 0},
        {"room for exactly the entry", earlier, entry(2).size(), earlier + entry(2), false, 1, 0},
        {"no room at all", earlier, 0, earlier, true, 1, 0},
        {"room for part of the entry: the part is cut away again", earlier, 20, earlier, true, 2,
         1},
        {"room for all but its last byte", earlier, entry(2).size() - 1, earlier, true, 2, 1},
        {"a new file without room for its header: no file is left", std::nullopt, 30, std::nullopt,
         true, 2, 0},
        {"a new file with room", std::nullopt, std::nullopt, BOM + header(true) + entry(2), false,
         1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(errorFile());
        // Written directly and before the room is set, so the earlier content uses up none of it.
        if (c.before) std::ofstream(errorFile(), std::ios::binary) << *c.before;
        // Starts the fake's counts at zero, so that the appends and cuts checked below belong to
        // this case alone.
        journalfake::reset();
        journalfake::script().fileRoom = c.room;
        lost.clear();

        report(2);

        if (c.after) {
            EXPECT_EQ(readFile(errorFile()), *c.after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(errorFile()));
        }
        ASSERT_EQ(lost.size(), c.lost ? 1u : 0u);
        if (c.lost) {
            EXPECT_EQ(lost[0].path, journalErrorFile());
            EXPECT_EQ(lost[0].reason, std::generic_category().message(ENOSPC));
        }
        // Calls that fail count as well: the case without any room still expects 1.
        EXPECT_EQ(journalfake::log().fileAppends, c.appends);
        EXPECT_EQ(journalfake::log().fileCuts, c.cuts);
        EXPECT_TRUE(boxes.empty());
    }
}

// 60 failing changes on a disk with room for some of their entries: the entries that
// fit are whole, the others lost, every one counted; once there is room again, the
// next one follows the last whole one directly.
TEST_F(JournalFullDiskTest, SixtyEntriesOnAFillingDiskLeaveOnlyWholeOnes) {
    // Room for mark, header, the ten entries 10 to 19 and 17 bytes more, which is less than one
    // entry. Entry 20 fits only in part and is cut away, and so on up to 69: 50 entries lost.
    const uint64_t room = (BOM + header(true)).size() + 10 * entry(10).size() + 17;
    journalfake::script().fileRoom = room;
    // The count is not set back for each test, so only the difference is compared.
    const uint64_t lostBefore = journalLossCount();
    for (int n = 10; n < 70; ++n) report(n);

    std::string expected = BOM + header(true);
    for (int n = 10; n < 20; ++n) expected += entry(n);
    EXPECT_EQ(readFile(errorFile()), expected);
    EXPECT_EQ(lost.size(), 50u);
    EXPECT_EQ(journalLossCount() - lostBefore, 50u);
    EXPECT_EQ(journalLatestLoss().path, journalErrorFile());

    journalfake::script().fileRoom.reset();
    report(70);
    EXPECT_EQ(readFile(errorFile()), expected + entry(70));
    EXPECT_EQ(lost.size(), 50u);
}

TEST_F(JournalFullDiskTest, AFolderThatCannotBeWrittenLosesTheEntryWithTheSystemsReason) {
    journalSetFolder(1, folder + "/missing", "Velmora");
    report(1);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].path, folder + "/missing" + JOURNAL_PATH_SEPARATOR + "Error_Velmora.log");
    EXPECT_FALSE(lost[0].reason.empty());
    EXPECT_TRUE(files().empty());
}

// ---------------------------------------------------------------------------
// The bound on a file's size

class JournalRotationTest : public JournalTest {
  protected:
    void SetUp() override {
        JournalTest::SetUp();
        startUp();
    }
    // A file of exactly size bytes: mark, header and filling.
    static void fill(const std::string& path, uint64_t size, char filling) {
        // size must be at least the length of mark and header: the subtraction is unsigned and
        // would wrap round to a huge length.
        const std::string head = BOM + header(true);
        std::ofstream(path, std::ios::binary) << head << std::string(size - head.size(), filling);
    }
};

TEST_F(JournalRotationTest, AFileThatAnEntryWouldTakePastTheLimitIsRenamedAndBegunAfresh) {
    const uint64_t limit = JOURNAL_FILE_LIMIT;
    const std::string one = entry(1);
    const std::string old = errorFile() + ".1";
    // The file is renamed when its size plus the entry exceeds the limit. At limit - one.size()
    // the sum is the limit itself and the entry is appended; one byte more gives limit + 1 and the
    // file is renamed first.
    const struct {
        const char* what;
        uint64_t size;      // the file's size before
        bool oldFileThere;  // an older ".1" file is there before
        int renameError;    // non-zero: the rename fails
        bool rotated;       // the file is renamed and begun afresh
    } cases[] = {
        {"well below the limit", 1000, false, 0, false},
        {"the entry fills it to the limit exactly", limit - one.size(), false, 0, false},
        {"one byte more than the limit", limit - one.size() + 1, false, 0, true},
        {"at the limit, the old file replaced", limit, true, 0, true},
        {"past the limit (a file of an older version)", limit + 5000, false, 0, true},
        {"the rename fails: the entry goes on at the end", limit, false, EACCES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        std::filesystem::remove(errorFile(), ec);
        std::filesystem::remove(old, ec);
        fill(errorFile(), c.size, 'x');
        if (c.oldFileThere) std::ofstream(old, std::ios::binary) << "the oldest";
        journalfake::reset();
        journalfake::script().renameError = c.renameError;

        reportBadFormat(1);

        const std::string current = readFile(errorFile());
        if (c.rotated) {
            EXPECT_EQ(current, BOM + header(true) + one);
            // The size and the filling at the end show that the \".1\" file is the one just
            // renamed; the ten bytes of \"the oldest\" are gone.
            EXPECT_EQ(std::filesystem::file_size(old), c.size);
            EXPECT_EQ(readFile(old).substr(c.size - 3), "xxx");
            EXPECT_EQ(files(),
                      (std::vector<std::string>{"Error_Velmora.log", "Error_Velmora.log.1"}));
        } else {
            // When the rename fails, the file grows past the limit, as keeping the entry comes
            // before keeping the bound.
            EXPECT_EQ(current.size(), c.size + one.size());
            EXPECT_EQ(current.substr(c.size), one);
            EXPECT_EQ(std::filesystem::exists(old), c.oldFileThere);
        }
        // Counts attempts, not successes: the case with EACCES expects 1 although nothing was
        // renamed.
        EXPECT_EQ(journalfake::log().fileRenames, c.size + one.size() > limit ? 1 : 0);
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(JournalRotationTest, TheLogFileIsBoundedToo) {
    journalSetOptions(1, 255, false, false, "Velmora");
    const std::string head = BOM + header(false);
    // The filling alone is as long as the limit, so with the header the file is already past it
    // before the note comes.
    std::ofstream(logFile(), std::ios::binary) << head << std::string(JOURNAL_FILE_LIMIT, 'x');
    journalReport("unit.cpp", 12, "A::b", 255, 0, 0, "note");
    // The new file starts with the log file's header, not the error file's, and the note has no
    // stamp.
    EXPECT_EQ(readFile(logFile()), head + "note\r\n\r\n");
    EXPECT_EQ(std::filesystem::file_size(logFile() + ".1"), head.size() + JOURNAL_FILE_LIMIT);
}

}  // namespace
