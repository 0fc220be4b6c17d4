// Where the journal lock lives and who may put something there. Another local
// account pre-creates objects at the lock's old and new places; the journal of
// the owner must neither wait for them nor lose its entries, and must never use
// them. Two real user ids (1500 and 1501, no accounts needed) in forked processes,
// so these tests need root and are skipped without it. And a creator killed
// before its lock is ready must not stand in the way of the next writer.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "JournalPlatform.h"
#include "JournalTestSupport.h"
#include "ScratchFolder.h"

using namespace journaltest;

namespace {

constexpr uid_t OWNER = 1500;
constexpr uid_t OTHER = 1501;
const std::string OWNER_TEXT = std::to_string(OWNER);
const std::string OLD_NAME = "/dev/shm/LOG_FILE." + OWNER_TEXT;  // where main kept it
const std::string SHM_FOLDER = "/dev/shm/velmora-" + OWNER_TEXT;
const std::string OTHER_SHM_FOLDER = "/dev/shm/velmora-" + std::to_string(OTHER);
const std::string UNSAFE = "Unsafe Mutex for Log File writing ignored, a private one is used: ";

// Runs work in a child process under the given user and group id (0: as the
// parent is) and returns what work returned; ok is false when the child did not
// end with code 0.
std::string runAs(uid_t uid, const std::function<std::string()>& work, bool& ok) {
    ok = false;
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
                         ::setresuid(uid, uid, uid) != 0)) {
            ::_exit(3);
        }
        const std::string text = work();
        if (::write(out[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ok = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
    return text;
}

// Creates a file with exactly this mode (no umask) holding text; true on success.
bool plantFile(const std::string& path, mode_t mode, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd < 0) return false;
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fchmod(fd, mode) == 0;
    ::close(fd);
    return written;
}

// Runs plant as the user; true when it went well.
bool asUser(uid_t uid, const std::function<bool()>& plant) {
    bool ok = false;
    const std::string answer = runAs(
        uid, [&] { return std::string(plant() ? "" : "x"); }, ok);
    return ok && answer.empty();
}

// A genuine journal lock of the user, ready for use, put at path with this mode:
// made by the user at its own place, then copied there (the runtime folder of
// the tests may be on another file system) with its owner kept.
bool plantLock(uid_t uid, const std::string& path, mode_t mode) {
    const std::string made = "/dev/shm/velmora-" + std::to_string(uid) + "/LOG_FILE";
    std::error_code ec;
    return asUser(uid,
                  [] {
                      journalplat::setRuntimeFolder("");  // the system's: none for this user
                      int error = 0;
                      return journalplat::FileLock::open("LOG_FILE", error) != nullptr;
                  }) &&
           std::filesystem::copy_file(made, path, ec) && ::chown(path.c_str(), uid, uid) == 0 &&
           ::chmod(path.c_str(), mode) == 0 && std::filesystem::remove(made, ec);
}

bool plantFolder(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// Kind, owner, mode, size and, for a folder, its names: what was planted, to see
// that the journal left it as it was.
std::string describe(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path + ": missing\n";
    std::string text = path + ": " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) +
                       " " + std::to_string(st.st_size) + "\n";
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
            names.push_back(e.path().string());
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) text += describe(name);
    }
    return text;
}

class JournalOtherAccountTest : public JournalTest {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as two other users";
        if (::getpwuid(OWNER) != nullptr || ::getpwuid(OTHER) != nullptr) {
            GTEST_SKIP() << "user id " << OWNER << " or " << OTHER << " belongs to an account here";
        }
        JournalTest::SetUp();
        active_ = true;
        clearShm();
        ASSERT_EQ(::chown(folder.c_str(), OWNER, OWNER), 0);
        runtimeFolder_.emplace("velmora-runtime-owner");
        ASSERT_TRUE(runtimeFolder_->made());
        runtime = runtimeFolder_->text();
        ASSERT_EQ(::chown(runtime.c_str(), OWNER, OWNER), 0);
    }
    void TearDown() override {
        if (!active_) return;  // skipped
        clearShm();
        runtimeFolder_.reset();
        JournalTest::TearDown();
    }

    static void clearShm() {
        std::error_code ec;
        std::filesystem::remove_all(OLD_NAME, ec);
        std::filesystem::remove_all(SHM_FOLDER, ec);
        std::filesystem::remove_all(OTHER_SHM_FOLDER, ec);
    }

    // The owner writes two error entries through the report call with the runtime
    // folder set or not; each line of the answer is the time one took in
    // milliseconds, then the boxes it saw, one "caption|type|text" a line.
    std::string ownerWrites(bool withRuntime, bool& ok) {
        return runAs(
            OWNER,
            [this, withRuntime] {
                // The system's runtime folder of an account-less user is none.
                journalplat::setRuntimeFolder(withRuntime ? runtime : "");
                journalplat::setLockName("LOG_FILE");
                startUp();
                std::string answer;
                for (int i = 0; i < 2; ++i) {
                    const auto begin = std::chrono::steady_clock::now();
                    journalReport("unit.cpp", 12, "A::b", 255, -1, 0, "entry " + std::to_string(i));
                    const auto end = std::chrono::steady_clock::now();
                    char ms[32];
                    std::snprintf(ms, sizeof ms, "%.3f\n",
                                  std::chrono::duration<double, std::milli>(end - begin).count());
                    answer += ms;
                }
                for (const auto& box : boxes) {
                    answer += box.caption + "|" + std::to_string(box.type) + "|" + box.text + "\n";
                }
                return answer;
            },
            ok);
    }

    std::string runtime;

  private:
    std::optional<testsupport::ScratchFolder> runtimeFolder_;
    bool active_ = false;
};

// Each case plants something at the old or the new place of the owner's lock: as
// the other account where it can, as root where only root could (the owner's own
// runtime folder is closed to other accounts).
TEST_F(JournalOtherAccountTest, ObjectsPlantedByAnotherAccountNeitherStallNorSilenceTheJournal) {
    const std::string runtimeFolder = runtime + "/velmora";
    const std::string runtimeLock = runtimeFolder + "/LOG_FILE";
    auto ownerRuntimeFolder = [&] {
        return plantFolder(runtimeFolder, 0700) &&
               ::chown(runtimeFolder.c_str(), OWNER, OWNER) == 0;
    };
    const struct {
        const char* what;
        bool withRuntime;  // the owner's runtime folder is set
        std::function<bool()> plant;
        std::vector<std::string> planted;  // left as they were
        std::string rejected;              // the warning's object and reason; empty: no warning
    } cases[] = {
        {"old name, open to all, runtime folder set",
         true,
         [] { return asUser(OTHER, [] { return plantFile(OLD_NAME, 0666, "junk"); }); },
         {OLD_NAME},
         ""},
        {"old name, open to all, no runtime folder",
         false,
         [] { return asUser(OTHER, [] { return plantFile(OLD_NAME, 0666, "junk"); }); },
         {OLD_NAME},
         ""},
        {"new place in /dev/shm taken by a folder open to all, holding a lock open to all",
         false,
         [] {
             return asUser(OTHER, [] { return plantFolder(SHM_FOLDER, 0777); }) &&
                    plantLock(OTHER, SHM_FOLDER + "/LOG_FILE", 0666);
         },
         {SHM_FOLDER},
         SHM_FOLDER + " belongs to user 1501"},
        {"new place in /dev/shm taken by a folder closed to all",
         false,
         [] { return asUser(OTHER, [] { return plantFolder(SHM_FOLDER, 0700); }); },
         {SHM_FOLDER},
         SHM_FOLDER + " belongs to user 1501"},
        {"new place in /dev/shm taken by a file",
         false,
         [] { return asUser(OTHER, [] { return plantFile(SHM_FOLDER, 0666, "junk"); }); },
         {SHM_FOLDER},
         SHM_FOLDER + " is not a folder"},
        {"new place in /dev/shm taken by a link to the owner's runtime folder",
         false,
         [this] {
             return asUser(OTHER,
                           [this] { return ::symlink(runtime.c_str(), SHM_FOLDER.c_str()) == 0; });
         },
         {SHM_FOLDER},
         SHM_FOLDER + " is not a folder"},
        // Only root can put these in the owner's runtime folder.
        {"lock of the other account, open to all, in the owner's runtime folder",
         true,
         [&] { return ownerRuntimeFolder() && plantLock(OTHER, runtimeLock, 0666); },
         {runtimeLock},
         runtimeLock + " belongs to user 1501"},
        {"file of the other account, closed to all, in the owner's runtime folder",
         true,
         [&] {
             return ownerRuntimeFolder() && plantFile(runtimeLock, 0600, "junk") &&
                    ::chown(runtimeLock.c_str(), OTHER, OTHER) == 0;
         },
         {runtimeLock},
         runtimeLock + " belongs to user 1501"},
        {"the owner's own lock made writable for its group",
         true,
         [&] { return ownerRuntimeFolder() && plantLock(OWNER, runtimeLock, 0620); },
         {runtimeLock},
         runtimeLock + " may be written by other users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearShm();
        std::error_code ec;
        std::filesystem::remove_all(runtimeFolder, ec);
        std::filesystem::remove(errorFile(), ec);

        const bool planted = c.plant();
        std::string before;
        for (const auto& p : c.planted) before += describe(p);
        ASSERT_TRUE(planted && before.find("missing") == std::string::npos) << before;

        bool ok = false;
        const std::string answer = ownerWrites(c.withRuntime, ok);
        ASSERT_TRUE(ok) << answer;
        // Both entries are regular ones in the error file: no wait ran out, no
        // fallback file, nothing lost.
        EXPECT_EQ(files(), std::vector<std::string>{"Error_Velmora.log"});
        EXPECT_EQ(readFile(errorFile()),
                  BOM + header(true) + stampAt("03/05/24 14:07:09", "042") + "entry 0\r\n\r\n" +
                      stampAt("03/05/24 14:07:09", "042") + "entry 1\r\n\r\n");
        // The warning, once, or none.
        const std::size_t firstBreak = answer.find('\n');
        const std::size_t secondBreak = answer.find('\n', firstBreak + 1);
        const std::string boxText = answer.substr(secondBreak + 1);
        EXPECT_EQ(boxText, c.rejected.empty() ? "" : "Velmora|48|" + UNSAFE + c.rejected + "\n");
        // What was planted was never used.
        std::string after;
        for (const auto& p : c.planted) after += describe(p);
        EXPECT_EQ(after, before);

        std::printf("[ figures  ] %s: first write %s ms, second %s ms\n", c.what,
                    answer.substr(0, firstBreak).c_str(),
                    answer.substr(firstBreak + 1, secondBreak - firstBreak - 1).c_str());
    }
}

// Another account's lock, held for good, is not the owner's: the owner's entries
// are regular, and the two locks are two files, each of its user.
TEST_F(JournalOtherAccountTest, AnotherAccountHoldingItsOwnLockDoesNotStallTheOwner) {
    int go[2];
    int held[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(go[1]);
        ::close(held[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(OTHER, OTHER, OTHER) != 0 ||
            ::setresuid(OTHER, OTHER, OTHER) != 0) {
            ::_exit(3);
        }
        journalplat::setRuntimeFolder("");
        int error = 0;
        auto lock = journalplat::FileLock::open("LOG_FILE", error);
        if (!lock || lock->wait(1000) != journalplat::LockWait::Owned) ::_exit(1);
        char byte = 1;
        if (::write(held[1], &byte, 1) != 1) ::_exit(1);
        [[maybe_unused]] ssize_t n = ::read(go[0], &byte, 1);  // until the parent is done
        lock->release();
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    ::close(go[0]);
    ::close(held[1]);
    char byte = 0;
    const bool holding = ::read(held[0], &byte, 1) == 1;
    ::close(held[0]);

    bool ok = false;
    const std::string answer = ownerWrites(false, ok);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(holding && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(ok) << answer;

    EXPECT_EQ(files(), std::vector<std::string>{"Error_Velmora.log"});
    EXPECT_EQ(answer.find('|'), std::string::npos) << answer;  // no box
    struct stat st {};
    ASSERT_EQ(::lstat((SHM_FOLDER + "/LOG_FILE").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OWNER);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat((OTHER_SHM_FOLDER + "/LOG_FILE").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OTHER);
}

// A process killed after it has made the lock's object and before the object is
// ready and in place. The next writer neither waits for it nor fails.
class JournalLockCreatorTest : public JournalTest {
  protected:
    void SetUp() override {
        JournalTest::SetUp();
        useOwnLock("LOG_FILE_creator");
    }
};

TEST_F(JournalLockCreatorTest, CreatorKilledBeforeTheLockIsReadyLeavesNothingInTheWay) {
    const std::string lockFolder =
        std::filesystem::path(journalplat::lockPath(journalplat::lockName())).parent_path();
    std::filesystem::create_directories(lockFolder);
    const auto before = describe(lockFolder);

    int reached[2];
    ASSERT_EQ(::pipe(reached), 0);
    const pid_t creator = ::fork();
    if (creator == 0) {
        ::close(reached[0]);
        journalplat::setCreationHook([&] {
            char byte = 1;
            [[maybe_unused]] ssize_t n = ::write(reached[1], &byte, 1);
            ::raise(SIGKILL);
        });
        int error = 0;
        journalplat::FileLock::open(journalplat::lockName(), error);
        ::_exit(0);  // not reached
    }
    ASSERT_GT(creator, 0);
    ::close(reached[1]);
    char byte = 0;
    const bool wasCreating = ::read(reached[0], &byte, 1) == 1;
    ::close(reached[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(creator, &status, 0), creator);
    ASSERT_TRUE(wasCreating);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(describe(lockFolder), before) << "the killed creator left something behind";

    startUp();
    const auto begin = std::chrono::steady_clock::now();
    journalReport("unit.cpp", 12, "A::b", 255, -1, 0, "after the kill");
    const auto end = std::chrono::steady_clock::now();
    EXPECT_EQ(files(), std::vector<std::string>{"Error_Velmora.log"});
    EXPECT_EQ(readFile(errorFile()),
              BOM + header(true) + stampAt("03/05/24 14:07:09", "042") + "after the kill\r\n\r\n");
    EXPECT_TRUE(boxes.empty());

    // The lock now in place is the one every process shares: while this process
    // holds it, another one cannot take it.
    int error = 0;
    auto mine = journalplat::FileLock::open(journalplat::lockName(), error);
    ASSERT_TRUE(mine);
    ASSERT_EQ(mine->wait(1000), journalplat::LockWait::Owned);
    bool ok = false;
    const std::string other = runAs(
        0,
        [] {
            int e = 0;
            auto lock = journalplat::FileLock::open(journalplat::lockName(), e);
            return std::string(lock && lock->wait(50) == journalplat::LockWait::Timeout ? "shared"
                                                                                        : "apart");
        },
        ok);
    EXPECT_TRUE(mine->release());
    EXPECT_TRUE(ok);
    EXPECT_EQ(other, "shared");
    std::printf("[ figures  ] write after a creator killed before ready: %.3f ms\n",
                std::chrono::duration<double, std::milli>(end - begin).count());
}

}  // namespace
