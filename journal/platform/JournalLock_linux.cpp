// The named journal lock: a robust, process-shared mutex in POSIX shared memory.
//
// The first process to ask for the name creates the object exclusively and
// initialises the mutex in it; every other process waits until the creator has
// marked it ready. A process that dies holding the mutex leaves it "abandoned":
// the next owner is told so, marks it consistent and goes on.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "JournalPlatform.h"

namespace journalplat {

namespace {

constexpr uint32_t READY_MARK = 0x4C4F4731;  // written once the mutex is initialised
constexpr int32_t READY_WAIT_MS = 5000;      // how long an opener waits for the creator

struct SharedLock {
    std::atomic<uint32_t> ready;
    pthread_mutex_t mutex;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

std::string& nameRecord() {
    static std::string name = "LOG_FILE";
    return name;
}

// POSIX shared memory names are global to the machine; the user id keeps the lock
// to the processes of one user, as a lock of the user's session.
std::string objectName(const std::string& name) {
    return "/" + name + "." + std::to_string(static_cast<unsigned long>(::getuid()));
}

bool initialise(SharedLock* shared) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
              pthread_mutex_init(&shared->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (ok) shared->ready.store(READY_MARK, std::memory_order_release);
    return ok;
}

// Waits until the creator has sized the object and marked the mutex ready.
bool awaitReady(int fd, void*& mapping, int& error) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(READY_WAIT_MS);
    for (;;) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = errno;
            return false;
        }
        if (st.st_size >= static_cast<off_t>(sizeof(SharedLock))) {
            if (mapping == nullptr) {
                void* m =
                    ::mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (m == MAP_FAILED) {
                    error = errno;
                    return false;
                }
                mapping = m;
            }
            auto* shared = static_cast<SharedLock*>(mapping);
            if (shared->ready.load(std::memory_order_acquire) == READY_MARK) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

const std::string& lockName() { return nameRecord(); }
void setLockName(const std::string& name) { nameRecord() = name; }
void removeLock(const std::string& name) { ::shm_unlink(objectName(name).c_str()); }

std::unique_ptr<FileLock> FileLock::open(const std::string& name, int& error) {
    const std::string object = objectName(name);
    std::unique_ptr<FileLock> lock(new FileLock);
    lock->size_ = sizeof(SharedLock);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            lock->fd_ = fd;
            if (::ftruncate(fd, sizeof(SharedLock)) != 0) {
                error = errno;
                ::shm_unlink(object.c_str());
                return nullptr;
            }
            void* m =
                ::mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (m == MAP_FAILED) {
                error = errno;
                ::shm_unlink(object.c_str());
                return nullptr;
            }
            lock->shared_ = m;
            if (!initialise(static_cast<SharedLock*>(m))) {
                error = EINVAL;
                ::shm_unlink(object.c_str());
                return nullptr;
            }
            error = 0;
            return lock;
        }
        if (errno != EEXIST) {
            error = errno;
            return nullptr;
        }
        fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // removed in between: create it afresh
            error = errno;
            return nullptr;
        }
        lock->fd_ = fd;
        if (!awaitReady(fd, lock->shared_, error)) return nullptr;
        error = 0;
        return lock;
    }
    error = ENOENT;
    return nullptr;
}

FileLock::~FileLock() {
    if (shared_ != nullptr) ::munmap(shared_, size_);
    if (fd_ >= 0) ::close(fd_);
}

LockWait FileLock::wait(int32_t timeoutMs) {
    auto* shared = static_cast<SharedLock*>(shared_);
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int rc;
    do {
        rc = pthread_mutex_clocklock(&shared->mutex, CLOCK_MONOTONIC, &deadline);
    } while (rc == EINTR);
    switch (rc) {
        case 0:
            return LockWait::Owned;
        case EOWNERDEAD:
            // Owned now; repair it so that it stays usable after the release.
            pthread_mutex_consistent(&shared->mutex);
            return LockWait::Abandoned;
        case ETIMEDOUT:
            return LockWait::Timeout;
        default:
            return LockWait::Failed;
    }
}

bool FileLock::release() {
    auto* shared = static_cast<SharedLock*>(shared_);
    return pthread_mutex_unlock(&shared->mutex) == 0;
}

}  // namespace journalplat
