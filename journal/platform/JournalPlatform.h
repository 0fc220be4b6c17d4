// The operating-system services the journal needs, and nothing more: the lock
// that serialises journal file appends among all processes of the user, the
// console, the restart and the clock.
//
// The lock lives in linux/JournalLock.cpp (win32/JournalLock.cpp on Windows), its
// name and creation hook in JournalLockSettings.cpp; it is the same in every
// build: tests exercise the real thing across processes.
// Console, restart and clock have a Linux form (linux/JournalPlatform.cpp), a
// Windows form (win32/JournalPlatform.cpp) and a scripted fake
// (JournalPlatform_fake.cpp, scripted through JournalPlatformFake.h) that takes
// its place in the test build, so that no test can ever reach a real reboot. So do
// the journal's files (linux/JournalFile.cpp, win32/JournalFile.cpp; the fake,
// JournalFile_fake.cpp, writes real files through the standard library and can be
// told to run out of room).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace journalplat {

// ---- The cross-process lock ----

// The lock's name; "LOG_FILE" unless a test picks its own, so that parallel test
// runs do not contend. A new name takes effect when the lock is next opened.
const std::string& lockName();
void setLockName(const std::string& name);
// Where the named lock of this user lives: a file in a folder that only the user
// may write, "velmora" in the runtime folder that the system gives the user
// (/run/user/UID) when that is the user's own private folder, else "velmora-UID" in
// /dev/shm. Decided here alone and from the user id alone, never from the
// environment ($XDG_RUNTIME_DIR differs between a login, su, sudo, cron and a
// service), so that every process of the user finds the same lock.
std::string lockPath(const std::string& name);
// The folder that stands for /run/user/UID, for tests that must leave nothing in
// the user's own; empty: the system's. A new folder takes effect when the lock is
// next opened.
void setRuntimeFolder(const std::string& folder);
const std::string& runtimeFolder();
// Removes the named lock from the system (test clean-up). Processes that still
// have it open keep using their object.
void removeLock(const std::string& name);
// Called by a process that creates the lock, after the object exists and before
// it is ready and in place; a test ends the creator there. None by default.
void setCreationHook(std::function<void()> hook);
// Runs the creation hook when one is set (the lock's sources call it).
void runCreationHook();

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
    // with the system's error number in error. An object at the lock's place (the
    // file or its folder) that is not the user's own, that someone else may write
    // or that is no journal lock is never used: null, and rejected (when given)
    // names it and says why; it stays empty for any other failure.
    static std::unique_ptr<FileLock> open(const std::string& name, int& error,
                                          std::string* rejected = nullptr);
    // A lock of this process alone, in place of a shared one that must not be
    // used. Null on failure.
    static std::unique_ptr<FileLock> openPrivate();

    LockWait wait(int32_t timeoutMs);
    // True when the lock was owned by the caller and is now released.
    bool release();
    // Whether this is still the lock at the lock's place: false when the place now
    // holds another one (the runtime folder came or went since the opening, or the
    // lock was removed and made anew), which the caller then opens instead.
    bool inPlace() const;

  private:
    FileLock() = default;
    std::string name_;
    int fd_ = -1;
    void* shared_ = nullptr;
    std::size_t size_ = 0;
};

// ---- Journal files ----

// One journal file open for appending; closed when it goes.
class JournalFile {
  public:
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Opens path (UTF-8) for appending, creating it when it is missing: created is
    // true when this call made it (never for two processes at once). Null on failure,
    // with the system's error number (Windows: its error code) in error.
    static std::unique_ptr<JournalFile> open(const std::string& path, bool& created, int& error);
    // The file's length now.
    bool length(uint64_t& bytes, int& error);
    // Writes bytes at the end of the file in one call. The count stored: all of them,
    // fewer when the disk fills on the way, or -1 with the error when none.
    int64_t append(std::string_view bytes, int& error);
    // Cuts the file back to the given length.
    bool cut(uint64_t bytes, int& error);
    // Closes it; false when the system says that what was written is not stored.
    bool close(int& error);

  private:
    JournalFile() = default;
    std::string path_;
    intptr_t handle_ = -1;
};

// Removes a journal file (one that this process made and could not fill).
void removeJournalFile(const std::string& path);
// Renames the file from as to, replacing a file there.
bool replaceJournalFile(const std::string& from, const std::string& to, int& error);
// The system's words for an error of the journal's file or lock calls.
std::string journalErrorText(int error);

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
