// The journal under contention: many processes appending to one error file at
// once, a lock holder that dies with the lock, and data folders that cannot be
// written. All against the real cross-process lock, in forked processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "JournalPlatform.h"
#include "JournalTestSupport.h"
#include "ScratchFolder.h"

using namespace journaltest;

namespace {

const std::string ABANDONED = "Unable to write the log file (Mutex Abandoned)\r\n\r\n";

// Child processes that start together: each waits on one pipe until the parent
// closes it, runs its part and ends with code 0 when its part went well.
class Crowd {
  public:
    Crowd(int count, const std::function<bool(int)>& work) {
        int gate[2];
        if (::pipe(gate) != 0) return;
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(gate[1]);
                char byte = 0;
                [[maybe_unused]] ssize_t n = ::read(gate[0], &byte, 1);  // returns at end of file
                ::_exit(work(i) ? 0 : 1);
            }
            if (pid > 0) pids_.push_back(pid);
        }
        ::close(gate[0]);
        gate_ = gate[1];
        complete_ = static_cast<int>(pids_.size()) == count;
    }
    ~Crowd() {
        if (gate_ >= 0) ::close(gate_);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    bool complete() const { return complete_; }

    // Lets every child go and waits for all; the number that did not end with code 0.
    int run() {
        ::close(gate_);
        gate_ = -1;
        int failed = 0;
        for (pid_t pid : pids_) {
            int status = 0;
            if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0) {
                ++failed;
            }
        }
        pids_.clear();
        return failed;
    }

  private:
    std::vector<pid_t> pids_;
    int gate_ = -1;
    bool complete_ = false;
};

// The message and the stamp of entry n of writer p: the line is n and the function
// names the writer, so a block whose stamp and message disagree was mixed up.
std::string message(int p, int n) {
    return "proc " + std::to_string(p) + " entry " + std::to_string(n);
}
std::string function(int p) { return "Writer" + std::to_string(p) + "::run"; }
void writeEntry(int p, int n) {
    const std::string f = function(p);
    journalReport("contention.cpp", n, f.c_str(), JOURNAL_OUTPUT_FILE, JOURNAL_LEVEL_ERROR,
                  JOURNAL_ACTION_NONE, message(p, n));
}

// What a journal file holds: its entries in file order, and the notices in it.
struct Entry {
    int p;
    int n;
};
struct Parsed {
    std::vector<Entry> entries;
    int abandonedNotices = 0;
};

// Reads the decimal number at pos and moves past it; -1 when there is none.
int readNumber(const std::string& text, std::size_t& pos) {
    const std::size_t begin = pos;
    while (pos < text.size() && pos - begin < 9 && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return pos == begin ? -1 : std::stoi(text.substr(begin, pos - begin));
}

bool readLiteral(const std::string& text, std::size_t& pos, const std::string& literal) {
    if (text.compare(pos, literal.size(), literal) != 0) return false;
    pos += literal.size();
    return true;
}

// The stamp line of a writer's entry (without its line break): the fake clock's
// instant, this file, the entry number as the line and the writer's function.
bool readStamp(const std::string& stamp, int& p, int& n) {
    std::size_t pos = 0;
    return readLiteral(stamp, pos, "03/05/24 14:07:09:042 contention.cpp ") &&
           (n = readNumber(stamp, pos)) >= 0 && readLiteral(stamp, pos, " Writer") &&
           (p = readNumber(stamp, pos)) >= 0 && readLiteral(stamp, pos, "::run") &&
           pos == stamp.size();
}

// Reads a journal file that must be byte-order mark, the error header once, then
// whole blocks (stamp line, message, empty line), optionally after an abandoned
// notice right behind the header. The first thing out of that shape fails.
// From begin on (past what a test put there), only whole blocks.
::testing::AssertionResult parse(const std::string& content, Parsed& parsed,
                                 std::size_t begin = 0) {
    const std::string head = BOM + header(true);
    if (begin == 0 && content.compare(0, head.size(), head) != 0) {
        return ::testing::AssertionFailure() << "no mark and header at the start";
    }
    std::size_t pos = begin == 0 ? head.size() : begin;
    if (content.compare(pos, ABANDONED.size(), ABANDONED) == 0) {
        ++parsed.abandonedNotices;
        pos += ABANDONED.size();
    }
    while (pos < content.size()) {
        const std::size_t stampEnd = content.find("\r\n", pos);
        const std::string stamp =
            content.substr(pos, stampEnd == std::string::npos ? std::string::npos : stampEnd - pos);
        int p = -1;
        int n = -1;
        if (stampEnd == std::string::npos || !readStamp(stamp, p, n)) {
            return ::testing::AssertionFailure()
                   << "no stamp line at offset " << pos << ": \"" << stamp.substr(0, 80) << "\"";
        }
        const std::string rest = message(p, n) + "\r\n\r\n";
        if (content.compare(stampEnd + 2, rest.size(), rest) != 0) {
            return ::testing::AssertionFailure()
                   << "entry " << p << "/" << n << " cut or mixed at offset " << stampEnd + 2;
        }
        parsed.entries.push_back({p, n});
        pos = stampEnd + 2 + rest.size();
    }
    return ::testing::AssertionSuccess();
}

// Every entry of writers x count present exactly once, and each writer's entries
// in the order it wrote them.
::testing::AssertionResult eachOnceInOrder(const std::vector<Entry>& entries, int writers,
                                           int count) {
    std::vector<std::vector<int>> seen(writers, std::vector<int>(count, 0));
    std::vector<int> last(writers, -1);
    for (const auto& e : entries) {
        if (e.p < 0 || e.p >= writers || e.n < 0 || e.n >= count) {
            return ::testing::AssertionFailure() << "unknown entry " << e.p << "/" << e.n;
        }
        if (++seen[e.p][e.n] > 1) {
            return ::testing::AssertionFailure() << "entry " << e.p << "/" << e.n << " twice";
        }
        if (e.n < last[e.p]) {
            return ::testing::AssertionFailure()
                   << "entry " << e.p << "/" << e.n << " after " << e.p << "/" << last[e.p];
        }
        last[e.p] = e.n;
    }
    if (entries.size() != static_cast<std::size_t>(writers) * count) {
        return ::testing::AssertionFailure()
               << entries.size() << " entries instead of " << writers * count;
    }
    return ::testing::AssertionSuccess();
}

// "Error_Velmora_" and seven digits from 1000000 to 9999998, then ".log".
bool isFallback(const std::string& name) {
    std::size_t pos = 0;
    if (!readLiteral(name, pos, "Error_Velmora_")) return false;
    const int number = readNumber(name, pos);
    return pos == 21 && number >= 1000000 && number <= 9999998 && readLiteral(name, pos, ".log") &&
           pos == name.size();
}

// Each test takes a lock name of its own and removes it afterwards, so that the
// writers of a test create the lock themselves, all at once.
class JournalContentionTest : public JournalTest {
  protected:
    void SetUp() override {
        JournalTest::SetUp();
        useOwnLock("LOG_FILE_contention");
    }

    // Runs writers processes at once, each writing count error entries through the
    // report call. False when a writer could not be started, ended badly or saw a box.
    bool write(int writers, int count, double& seconds) {
        Crowd crowd(writers, [this, count](int p) {
            for (int n = 0; n < count; ++n) writeEntry(p, n);
            return boxes.empty();  // this process's own record of boxes
        });
        if (!crowd.complete()) return false;
        const auto begin = std::chrono::steady_clock::now();
        const int failed = crowd.run();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        return failed == 0;
    }

    // A folder of its own for round, empty, where the journal writes its error file from
    // now on.
    std::string roundFolder(int round) {
        const std::string data = folder + "/round" + std::to_string(round);
        std::filesystem::create_directory(data);
        journalSetFolder(JOURNAL_OUTPUT_FILE, data, "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
        return data;
    }

    void report(const char* what, int writers, int count, double seconds, int fallbacks) {
        std::printf(
            "[ figures  ] %s: %d processes x %d entries = %d entries in %.3f s, "
            "fallback files: %d\n",
            what, writers, count, writers * count, seconds, fallbacks);
        RecordProperty("entries", writers * count);
        RecordProperty("milliseconds", static_cast<int>(seconds * 1000));
        RecordProperty("fallbackFiles", fallbacks);
    }
};

TEST_F(JournalContentionTest, EightWritersAtOnceLoseAndMixNothing) {
    constexpr int WRITERS = 8;
    constexpr int COUNT = 1000;
    startUp();
    double seconds = 0;
    ASSERT_TRUE(write(WRITERS, COUNT, seconds));

    // One file: no writer waited 5 s for the lock and fell back.
    EXPECT_EQ(files(), std::vector<std::string>{"Error_Velmora.log"});
    Parsed parsed;
    ASSERT_TRUE(parse(readFile(errorFile()), parsed));
    EXPECT_EQ(parsed.abandonedNotices, 0);
    EXPECT_TRUE(eachOnceInOrder(parsed.entries, WRITERS, COUNT));
    EXPECT_TRUE(boxes.empty());
    report("concurrent writers", WRITERS, COUNT, seconds, static_cast<int>(files().size()) - 1);
}

// The race that matters most: writers that all find the file missing. Only one
// of them may write the mark and the header.
TEST_F(JournalContentionTest, WritersRacingForANewFileWriteOneHeader) {
    constexpr int WRITERS = 8;
    constexpr int ROUNDS = 10;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string data = roundFolder(round);
        double seconds = 0;
        ASSERT_TRUE(write(WRITERS, 1, seconds));

        Parsed parsed;
        ASSERT_TRUE(parse(readFile(data + "/Error_Velmora.log"), parsed));
        EXPECT_TRUE(eachOnceInOrder(parsed.entries, WRITERS, 1));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST_F(JournalContentionTest, HolderThatDiesCostsExactlyOneAbandonedNotice) {
    constexpr int WRITERS = 8;
    constexpr int COUNT = 50;
    startUp();

    // A process takes the lock and ends without releasing it.
    const pid_t holder = ::fork();
    if (holder == 0) {
        int error = 0;
        auto lock = journalplat::FileLock::open(journalplat::lockName(), error);
        ::_exit(lock && lock->wait(1000) == journalplat::LockWait::Owned ? 0 : 1);
    }
    ASSERT_GT(holder, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder never held the lock";

    double seconds = 0;
    ASSERT_TRUE(write(WRITERS, COUNT, seconds));

    // The first writer to get the lock was told it was abandoned and fell back;
    // every other write was regular.
    const auto names = files();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "Error_Velmora.log");
    EXPECT_TRUE(isFallback(names[1])) << names[1];

    Parsed regular;
    ASSERT_TRUE(parse(readFile(errorFile()), regular));
    EXPECT_EQ(regular.abandonedNotices, 0);
    EXPECT_EQ(regular.entries.size(), static_cast<std::size_t>(WRITERS * COUNT - 1));

    Parsed fallback;
    ASSERT_TRUE(parse(readFile(folder + "/" + names[1]), fallback));
    EXPECT_EQ(fallback.abandonedNotices, 1);
    ASSERT_EQ(fallback.entries.size(), 1u);
    EXPECT_EQ(fallback.entries[0].n, 0) << "the abandoned lock was not the writer's first wait";

    std::vector<Entry> all = fallback.entries;
    all.insert(all.end(), regular.entries.begin(), regular.entries.end());
    EXPECT_TRUE(eachOnceInOrder(all, WRITERS, COUNT));
    EXPECT_TRUE(boxes.empty());
    report("writers after a dead holder", WRITERS, COUNT, seconds, 1);
}

// Data folders in which no journal file can be made or written. The entry is
// lost without a word, and the next entry in a good folder is a regular one.
TEST_F(JournalContentionTest, UnwritableFolderFailsQuietlyAndTheProgramGoesOn) {
    std::filesystem::create_directories(folder + "/cases/taken/Error_Velmora.log");
    std::ofstream(folder + "/cases/plain") << "a file, not a folder\n";
    std::filesystem::create_directories(folder + "/cases/full");
    std::filesystem::create_symlink("/dev/full", folder + "/cases/full/Error_Velmora.log");

    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"parent is a regular file", folder + "/cases/plain/data"},
        {"nested folders that do not exist", folder + "/cases/missing/deeper"},
        {"folder under /proc", "/proc"},
        {"file name taken by a folder", folder + "/cases/taken"},
        {"file on a full device", folder + "/cases/full"},
        {"folder name too long", folder + "/" + std::string(5000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        journalSetFolder(JOURNAL_OUTPUT_FILE, c.path, "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
        EXPECT_FALSE(journalWriteFile("lost\r\n\r\n", true));
        EXPECT_TRUE(journalReport("unit.cpp", 12, "A::b", 255, -1, 0, "lost too"));
        EXPECT_TRUE(journalReport("unit.cpp", 12, "A::b", 255, -1, 0, "and this"));
        EXPECT_TRUE(boxes.empty());

        startUp();
        EXPECT_TRUE(journalWriteFile("kept\r\n\r\n", true));
        EXPECT_EQ(readFile(errorFile()), BOM + header(true) + "kept\r\n\r\n");
        std::filesystem::remove(errorFile());
    }
    EXPECT_EQ(files(), std::vector<std::string>{"cases"});
    EXPECT_FALSE(std::filesystem::exists("/proc/Error_Velmora.log"));
}

// The writers of a file at its size bound: exactly one of them renames it, once, and
// every entry is in the old file or the new one, whole and once.
TEST_F(JournalContentionTest, WritersAtTheSizeBoundRenameTheFileOnce) {
    constexpr int WRITERS = 8;
    constexpr int COUNT = 50;
    startUp();
    // An old file 2,000 bytes short of the bound: about 28 entries fill it.
    const std::string head = BOM + header(true);
    const std::string filling(JOURNAL_FILE_LIMIT - 2000 - head.size(), '.');
    std::ofstream(errorFile(), std::ios::binary) << head << filling;
    double seconds = 0;
    ASSERT_TRUE(write(WRITERS, COUNT, seconds));

    EXPECT_EQ(files(), (std::vector<std::string>{"Error_Velmora.log", "Error_Velmora.log.1"}));
    // The old file is the one filled before, with the entries that still fitted: had a
    // second writer renamed too, the new file would stand in its place.
    const std::string old = readFile(errorFile() + ".1");
    ASSERT_EQ(old.compare(0, head.size() + filling.size(), head + filling), 0);
    EXPECT_LE(old.size(), JOURNAL_FILE_LIMIT);
    Parsed parsed;
    ASSERT_TRUE(parse(old, parsed, head.size() + filling.size()));
    const std::size_t inOld = parsed.entries.size();
    ASSERT_TRUE(parse(readFile(errorFile()), parsed));
    EXPECT_TRUE(eachOnceInOrder(parsed.entries, WRITERS, COUNT));
    std::printf("[ figures  ] size bound: %zu entries in the old file, %zu in the new one\n", inOld,
                parsed.entries.size() - inOld);
}

// Processes of one user that disagree about XDG_RUNTIME_DIR (a login sets it, su and
// sudo pass another user's on, cron and services set none) share one lock, so the
// first entries of a new file, raced for, get one header. The lock's place is the
// system's here, not a test folder of the user's own.
class JournalLockEnvironmentTest : public JournalContentionTest {
  protected:
    void SetUp() override {
        previousRuntime_ = journalplat::runtimeFolder();
        journalplat::setRuntimeFolder("");
        JournalContentionTest::SetUp();
        private_.emplace("velmora-runtime-private");
        ASSERT_TRUE(private_->made());
        ::chmod(private_->text().c_str(), 0700);
    }
    void TearDown() override {
        JournalContentionTest::TearDown();  // removes the lock from the system's place
        journalplat::setRuntimeFolder(previousRuntime_);
        private_.reset();
    }
    // What XDG_RUNTIME_DIR is, writer by writer (none: unset).
    std::vector<std::optional<std::string>> environments() const {
        return {private_->text(), std::nullopt, std::string("/nonexistent"), std::string("/tmp")};
    }
    static void setRuntimeVariable(const std::optional<std::string>& value) {
        if (value) {
            ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

  private:
    std::string previousRuntime_;
    std::optional<testsupport::ScratchFolder> private_;
};

TEST_F(JournalLockEnvironmentTest, WritersThatDisagreeAboutTheRuntimeFolderWriteOneHeader) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> before =
        saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    std::vector<std::string> places;
    for (const auto& value : environments()) {
        setRuntimeVariable(value);
        places.push_back(journalplat::lockPath(journalplat::lockName()));
    }
    setRuntimeVariable(before);
    for (const auto& place : places) EXPECT_EQ(place, places.front());

    constexpr int WRITERS = 8;
    constexpr int ROUNDS = 10;
    int headers = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string data = roundFolder(round);
        const auto values = environments();
        Crowd crowd(WRITERS, [&values](int p) {
            setRuntimeVariable(values[p % values.size()]);
            writeEntry(p, 0);
            return true;
        });
        ASSERT_TRUE(crowd.complete());
        ASSERT_EQ(crowd.run(), 0);

        const std::string content = readFile(data + "/Error_Velmora.log");
        for (std::size_t at = content.find("Error Log File"); at != std::string::npos;
             at = content.find("Error Log File", at + 1))
            ++headers;
        Parsed parsed;
        ASSERT_TRUE(parse(content, parsed));
        EXPECT_TRUE(eachOnceInOrder(parsed.entries, WRITERS, 1));
    }
    std::printf("[ figures  ] %d rounds of %d writers in 4 environments: %d headers, lock at %s\n",
                ROUNDS, WRITERS, headers, places.front().c_str());
}

}  // namespace
