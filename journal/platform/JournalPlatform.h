// The operating-system services the journal needs, and nothing more: the lock
// that serialises journal file appends among all processes of the user, the
// console, the restart and the clock.
//
// The lock lives in JournalLock_linux.cpp (JournalLock_win32.cpp on Windows) and
// is the same in every build: tests exercise the real thing across processes.
// Console, restart and clock have a Linux form (JournalPlatform_linux.cpp), a
// Windows form (JournalPlatform_win32.cpp) and a scripted fake
// (JournalPlatform_fake.cpp, scripted through JournalPlatformFake.h) that takes
// its place in the test build, so that no test can ever reach a real reboot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace journalplat {

// ---- The cross-process lock ----

// The lock's name; "LOG_FILE" unless a test picks its own, so that parallel test
// runs do not contend. A new name takes effect when the lock is next opened.
const std::string& lockName();
void setLockName(const std::string& name);
// Removes the named lock from the system (test clean-up). Processes that still
// have it open keep using their object.
void removeLock(const std::string& name);

enum class LockWait {
    Owned,      // the lock is now owned
    Abandoned,  // now owned; its previous owner died holding it
    Timeout,    // not owned within the wait
    Failed,     // the wait itself failed
};

// A handle on the named lock, shared by every process of the user that opens the
// same name. Closing the handle neither releases nor removes the lock.
class FileLock {
  public:
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the lock, creating it when it does not exist yet. Null on failure,
    // with the system's error number in error.
    static std::unique_ptr<FileLock> open(const std::string& name, int& error);

    LockWait wait(int32_t timeoutMs);
    // True when the lock was owned by the caller and is now released.
    bool release();

  private:
    FileLock() = default;
    int fd_ = -1;
    void* shared_ = nullptr;
    std::size_t size_ = 0;
};

// ---- Console ----

// Opens the journal's console: true when it can be written to; false with the
// system's error number in error. The title is shown where the console can show one.
bool consoleOpen(const std::string& title, int& error);
// Writes the whole text; the outcome is not reported.
void consoleWrite(const std::string& text);

// ---- Restart ----

// True when the process may restart the machine, enabling that right where it is
// held but not yet in effect.
bool restartPrivilege();
// Asks the system to restart at once. True when the request was accepted.
bool requestRestart();

// ---- Clock ----

struct LocalTime {
    std::tm time{};            // local calendar time
    int32_t milliseconds = 0;  // 0..999
};
LocalTime localNow();

// The stamp's date and time texts: the short date and the long time as the
// user's regional settings write them (on Linux the locale's %x and %X).
std::string shortDateText(const std::tm& time);
std::string longTimeText(const std::tm& time);

}  // namespace journalplat
