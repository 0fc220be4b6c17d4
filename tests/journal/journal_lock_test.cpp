// The journal lock across processes: a holder that keeps it too long, and a
// holder that dies with it. Both run against the real lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "JournalPlatform.h"
#include "JournalTestSupport.h"

using namespace journaltest;

namespace {

// A child process that takes the journal lock. It tells the parent once it holds
// the lock (one byte on a pipe), then either dies at once or waits until the
// parent lets it go and releases the lock.
class LockHolder {
  public:
    explicit LockHolder(bool dieHolding) {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            int error = 0;
            auto lock = journalplat::FileLock::open(journalplat::lockName(), error);
            if (!lock || lock->wait(1000) != journalplat::LockWait::Owned) ::_exit(1);
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            if (dieHolding) ::_exit(0);
            // Blocks until the parent writes or ends.
            [[maybe_unused]] ssize_t n = ::read(go[0], &byte, 1);
            lock->release();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char byte = 0;
        holding_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (go_ >= 0) ::close(go_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool holding() const { return holding_; }
    // Lets the child release the lock and end; true when it ended normally.
    bool finish() {
        ::close(go_);
        go_ = -1;
        int status = 0;
        const bool ended = ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool holding_ = false;
};

using JournalLockTest = JournalTest;

// A real wait of five seconds: the only test that waits for the lock's time-out.
TEST_F(JournalLockTest, LockHeldElsewhereSendsTheEntryToAFallbackFile) {
    startUp();
    LockHolder holder(false);
    ASSERT_TRUE(holder.holding());
    expectHeldLockSendsTheEntryToAFallbackFile(
        holder, [&] { return files(); }, folder + "/", readFile, boxes, errorFile());
}

TEST_F(JournalLockTest, LockLeftByADeadHolderIsTakenOverOnce) {
    startUp();
    {
        LockHolder holder(true);
        ASSERT_TRUE(holder.holding());
        ASSERT_TRUE(holder.finish());
    }

    journalReport("unit.cpp", 12, "A::b", 255, -1, 0, "after the crash");
    ASSERT_NO_FATAL_FAILURE(
        expectOnlyFallbackFile(files(), folder + "/", readFile, "Abandoned",
                               stampAt("03/05/24 14:07:09", "042") + "after the crash\r\n\r\n"));
    EXPECT_TRUE(boxes.empty());

    // Released and repaired: this process writes regularly, and so does another.
    EXPECT_TRUE(journalWriteFile("next", true));
    LockHolder other(false);
    EXPECT_TRUE(other.holding());
    EXPECT_TRUE(other.finish());
    EXPECT_EQ(readFile(errorFile()), BOM + header(true) + "next");
}

// The lock made anew at its place while this process keeps its old one (it was removed,
// or the user's runtime folder came or went): the next entry waits for the one at the
// place, which every process started since uses, not for the old one.
TEST_F(JournalLockTest, ALockMadeAnewAtItsPlaceIsTheOneTaken) {
    useOwnLock("LOG_FILE_anew");
    startUp();
    EXPECT_TRUE(journalWriteFile("first\r\n\r\n", true));  // the journal's lock is open
    journalplat::removeLock(journalplat::lockName());
    LockHolder holder(false);  // makes a new one at the place, and holds it
    ASSERT_TRUE(holder.holding());
    std::atomic<bool> written{false};
    std::thread writer([&written] {
        journalWriteFile("second\r\n\r\n", true);
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool waited = !written;
    EXPECT_TRUE(holder.finish());
    writer.join();
    EXPECT_TRUE(waited) << "the entry went on under the old lock";
    EXPECT_EQ(files(), std::vector<std::string>{"Error_Velmora.log"});
    EXPECT_EQ(readFile(errorFile()), BOM + header(true) + "first\r\n\r\nsecond\r\n\r\n");
}

}  // namespace
