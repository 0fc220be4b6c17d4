// The named journal lock on Windows: the session's named mutex (by default
// "LOG_FILE"). Every process that creates a mutex of that name gets the same
// object; a process that ends holding it leaves it abandoned, and the next wait
// owns it and says so. A name taken by an object of another kind, or by one the
// user may not open, is refused and never used; the journal then goes on under a
// mutex of its own.
#include <windows.h>

#include "JournalPlatform.h"
#include "WinText_win32.h"

namespace journalplat {

// The mutex lives in the session's namespace under its own name.
std::string lockPath(const std::string& name) { return name; }
// A named mutex goes with the last handle on it; there is nothing to remove.
void removeLock(const std::string& /*name*/) {}
// The session's namespace is the one place: there is no folder to choose.
void setRuntimeFolder(const std::string& /*folder*/) {}
const std::string& runtimeFolder() {
    static const std::string none;
    return none;
}

std::unique_ptr<FileLock> FileLock::open(const std::string& name, int& error,
                                         std::string* rejected) {
    // No security attributes, not initially owned.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wintext::toWide(name).c_str());
    if (mutex == nullptr) {
        const DWORD code = ::GetLastError();
        error = static_cast<int>(code);
        if (rejected != nullptr) {
            if (code == ERROR_INVALID_HANDLE)
                *rejected = name + " is an object of another kind";
            else if (code == ERROR_ACCESS_DENIED)
                *rejected = name + " is a mutex this user may not use";
        }
        return nullptr;
    }
    const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    std::unique_ptr<FileLock> lock(new FileLock);
    lock->name_ = name;
    lock->shared_ = mutex;
    if (created) runCreationHook();
    error = 0;
    return lock;
}

std::unique_ptr<FileLock> FileLock::openPrivate() {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, nullptr);
    if (mutex == nullptr) return nullptr;
    std::unique_ptr<FileLock> lock(new FileLock);
    lock->shared_ = mutex;
    return lock;
}

FileLock::~FileLock() {
    if (shared_ != nullptr) ::CloseHandle(static_cast<HANDLE>(shared_));
}

LockWait FileLock::wait(int32_t timeoutMs) {
    const DWORD waited =
        ::WaitForSingleObject(static_cast<HANDLE>(shared_), static_cast<DWORD>(timeoutMs));
    switch (waited) {
        case WAIT_OBJECT_0:
            return LockWait::Owned;
        case WAIT_ABANDONED:
            return LockWait::Abandoned;
        case WAIT_TIMEOUT:
            return LockWait::Timeout;
        default:
            return LockWait::Failed;
    }
}

bool FileLock::release() { return ::ReleaseMutex(static_cast<HANDLE>(shared_)) != 0; }

// Every process that names the mutex gets the same object, wherever it started.
bool FileLock::inPlace() const { return true; }

}  // namespace journalplat
