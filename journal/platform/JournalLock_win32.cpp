// The named journal lock on Windows: the session's named mutex (by default
// "LOG_FILE"). Every process that creates a mutex of that name gets the same
// object; a process that ends holding it leaves it abandoned, and the next wait
// owns it and says so.
#include <windows.h>

#include "JournalPlatform.h"
#include "WinText_win32.h"

namespace journalplat {

namespace {
std::string& nameRecord() {
    static std::string name = "LOG_FILE";
    return name;
}
}  // namespace

const std::string& lockName() { return nameRecord(); }
void setLockName(const std::string& name) { nameRecord() = name; }
// A named mutex goes with the last handle on it; there is nothing to remove.
void removeLock(const std::string& /*name*/) {}

std::unique_ptr<FileLock> FileLock::open(const std::string& name, int& error) {
    // No security attributes, not initially owned.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wintext::toWide(name).c_str());
    if (mutex == nullptr) {
        error = static_cast<int>(::GetLastError());
        return nullptr;
    }
    std::unique_ptr<FileLock> lock(new FileLock);
    lock->shared_ = mutex;
    error = 0;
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

}  // namespace journalplat
