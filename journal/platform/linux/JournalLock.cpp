// The named journal lock: a robust, process-shared mutex in a small file that is
// mapped shared by every process of the user.
//
// The file lives in a folder that only its user can write: "velmora" in the
// user's runtime folder (/run/user/UID, mode 0700) when the system has made it and
// it is the user's own, otherwise "velmora-UID" in /dev/shm. The place follows from
// the user id alone: $XDG_RUNTIME_DIR is not asked, as processes of one user
// disagree about it (a login has it, su and sudo pass another user's on, cron and
// services have none), and two places would be two locks. Anyone may
// create a name in /dev/shm first, so the folder and the file are checked on
// every opening: they must belong to the user and no one else may write them, the
// folder must be a real folder and the file a journal lock of the right size. An
// object that fails is never used; the caller is told what was found.
//
// A new lock is made in an unnamed file (O_TMPFILE, which the runtime folder and
// /dev/shm, both tmpfs, support) and linked under its name only once its mutex is
// ready, and never over an existing one: a creator that dies on the way leaves
// nothing behind, and an opener never waits for a creator.
// A process that dies holding the mutex leaves it "abandoned": the next owner is
// told so, marks it consistent and goes on.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "JournalPlatform.h"

// Built with ThreadSanitizer: the lock is waited for as lockBefore says.
#if defined(__SANITIZE_THREAD__)
#define JOURNAL_LOCK_WAITS_BY_TIME_OF_DAY 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define JOURNAL_LOCK_WAITS_BY_TIME_OF_DAY 1
#endif
#endif
#ifdef JOURNAL_LOCK_WAITS_BY_TIME_OF_DAY
#include <sanitizer/tsan_interface.h>
#endif

namespace journalplat {

namespace {

// The lock is waited for by the monotonic clock, which no change of the time of day
// moves. ThreadSanitizer's runtime of gcc 12 and clang 14 does not know
// pthread_mutex_clocklock: it would not see the lock taken and would call its
// release an unlock of an unlocked mutex. Its builds wait by the time of day, with
// pthread_mutex_timedlock, which it knows; a lock taken over from a holder that died
// it is told of, as its pthread_mutex_timedlock counts only a plain success.
#ifdef JOURNAL_LOCK_WAITS_BY_TIME_OF_DAY
constexpr clockid_t kLockClock = CLOCK_REALTIME;
int lockBefore(pthread_mutex_t* mutex, const timespec& deadline) {
    const int rc = pthread_mutex_timedlock(mutex, &deadline);
    if (rc == EOWNERDEAD) {
        __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
        __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock, 0);
    }
    return rc;
}
#else
constexpr clockid_t kLockClock = CLOCK_MONOTONIC;
int lockBefore(pthread_mutex_t* mutex, const timespec& deadline) {
    return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
}
#endif

constexpr uint32_t READY_MARK = 0x4C4F4731;  // written once the mutex is initialised

struct SharedLock {
    std::atomic<uint32_t> ready;
    pthread_mutex_t mutex;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// A file descriptor closed at the end of its scope.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

std::string userText() { return std::to_string(static_cast<unsigned long>(::geteuid())); }

// True when st belongs to this user and neither its group nor others may write it;
// otherwise why describes the fault.
bool ownedAndPrivate(const struct stat& st, std::string& why) {
    if (st.st_uid != ::geteuid()) {
        why = "belongs to user " + std::to_string(static_cast<unsigned long>(st.st_uid));
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = "may be written by other users";
        return false;
    }
    return true;
}

// Why an object found at the lock's place must not be used; empty when it is the
// user's own journal lock file (its ready mark is checked once it is mapped).
std::string unusable(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    std::string why;
    if (!ownedAndPrivate(st, why)) return why;
    if (st.st_size != static_cast<off_t>(sizeof(SharedLock))) return "is not a journal lock";
    return {};
}

std::string& runtimeOverride() {
    static std::string folder;
    return folder;
}

// The folder of the user's locks, the one place that decides it: "velmora" in the
// user's runtime folder when that is a folder of the user's own that no one else may
// write, else "velmora-UID" in /dev/shm. A runtime folder that fails is passed over
// without a word: it is not the lock's place.
std::string lockFolder() {
    const std::string runtime =
        runtimeOverride().empty() ? "/run/user/" + userText() : runtimeOverride();
    struct stat st {};
    std::string why;
    if (::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ownedAndPrivate(st, why)) {
        return runtime + "/velmora";
    }
    return "/dev/shm/velmora-" + userText();
}

// Creates the folder when it is missing and opens it. -1 when it cannot be used:
// why tells what is wrong when something other than the user's own private folder
// is there, error holds the system's error number otherwise.
int openFolder(const std::string& path, std::string& why, int& error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return -1;
    }
    // O_PATH: a folder that this user may not read is still looked at, and refused.
    Descriptor fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        if (error == ELOOP || error == ENOTDIR) why = "is not a folder";
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = errno;
        return -1;
    }
    if (!ownedAndPrivate(st, why)) return -1;
    return fd.release();
}

void* mapLock(int fd) {
    void* m = ::mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return m == MAP_FAILED ? nullptr : m;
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

// Gives the unnamed file fd the name in folder; fails with EEXIST, and replaces
// nothing, when the name is taken.
bool linkUnnamed(int fd, int folder, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != ENOENT) return false;  // ENOENT: no /proc; try the direct form
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Makes a new lock in folder and links it under name once it is ready. The lock's
// descriptor, with its mapping in mapping; -1 with the system's error number in
// error: EEXIST when another process has linked its lock first, ENOENT when the
// folder has gone meanwhile.
int create(int folder, const std::string& name, void*& mapping, int& error) {
    Descriptor fd(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        error = errno;
        return -1;
    }
    void* m = nullptr;
    bool linked = false;
    if (::ftruncate(fd.get(), sizeof(SharedLock)) == 0 && (m = mapLock(fd.get())) != nullptr) {
        runCreationHook();
        if (!initialise(static_cast<SharedLock*>(m))) {
            errno = EINVAL;
        } else {
            linked = linkUnnamed(fd.get(), folder, name);
        }
    }
    if (!linked) {
        error = errno;
        if (m != nullptr) ::munmap(m, sizeof(SharedLock));
        return -1;
    }
    mapping = m;
    error = 0;
    return fd.release();
}

}  // namespace

std::string lockPath(const std::string& name) { return lockFolder() + "/" + name; }

void setRuntimeFolder(const std::string& folder) { runtimeOverride() = folder; }
const std::string& runtimeFolder() { return runtimeOverride(); }

void removeLock(const std::string& name) {
    ::unlink(lockPath(name).c_str());
    ::rmdir(lockFolder().c_str());  // only when no other lock is left in it
}

std::unique_ptr<FileLock> FileLock::open(const std::string& name, int& error,
                                         std::string* rejected) {
    const std::string path = lockFolder();
    const std::string object = path + "/" + name;
    std::string why;
    auto reject = [&](const std::string& what) -> std::unique_ptr<FileLock> {
        error = EPERM;
        if (rejected != nullptr) *rejected = what + " " + why;
        return nullptr;
    };
    // A few rounds, as another process may link its lock first (then that one is
    // opened) or remove the empty folder meanwhile (then it is made again).
    for (int attempt = 0; attempt < 4; ++attempt) {
        Descriptor folder(openFolder(path, why, error));
        if (!why.empty()) return reject(path);
        if (folder.get() < 0) {
            if (error == ENOENT) continue;
            return nullptr;
        }
        void* mapping = nullptr;
        int raw = ::openat(folder.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (raw < 0 && errno != ENOENT) {
            // Something is there that this user cannot open: a link, or an object
            // that is not the user's own.
            error = errno;
            struct stat st {};
            if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return nullptr;
            }
            why = unusable(st);
            if (why.empty()) why = "cannot be opened";
            return reject(object);
        }
        if (raw < 0) {
            raw = create(folder.get(), name, mapping, error);
            if (raw < 0) {
                if (error == EEXIST || error == ENOENT) continue;
                return nullptr;
            }
        }
        Descriptor fd(raw);
        if (mapping == nullptr) {
            // Found in place: used only when it is the user's own journal lock.
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0) {
                error = errno;
                return nullptr;
            }
            why = unusable(st);
            if (!why.empty()) return reject(object);
            mapping = mapLock(fd.get());
            if (mapping == nullptr) {
                error = errno;
                return nullptr;
            }
            if (static_cast<SharedLock*>(mapping)->ready.load(std::memory_order_acquire) !=
                READY_MARK) {
                ::munmap(mapping, sizeof(SharedLock));
                why = "is not a journal lock";
                return reject(object);
            }
        }
        std::unique_ptr<FileLock> lock(new FileLock);
        lock->name_ = name;
        lock->fd_ = fd.release();
        lock->shared_ = mapping;
        lock->size_ = sizeof(SharedLock);
        error = 0;
        return lock;
    }
    return nullptr;
}

std::unique_ptr<FileLock> FileLock::openPrivate() {
    void* m = ::mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    std::unique_ptr<FileLock> lock(new FileLock);
    lock->shared_ = m;
    lock->size_ = sizeof(SharedLock);
    if (!initialise(static_cast<SharedLock*>(m))) return nullptr;
    return lock;
}

FileLock::~FileLock() {
    if (shared_ != nullptr) ::munmap(shared_, size_);
    if (fd_ >= 0) ::close(fd_);
}

LockWait FileLock::wait(int32_t timeoutMs) {
    auto* shared = static_cast<SharedLock*>(shared_);
    timespec deadline{};
    ::clock_gettime(kLockClock, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int rc;
    do {
        rc = lockBefore(&shared->mutex, deadline);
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

bool FileLock::inPlace() const {
    if (fd_ < 0) return true;  // a private lock has no place
    struct stat mine {};
    struct stat there {};
    if (::fstat(fd_, &mine) != 0) return true;  // cannot tell: kept
    if (::lstat(lockPath(name_).c_str(), &there) != 0) return errno != ENOENT;
    return mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

}  // namespace journalplat
