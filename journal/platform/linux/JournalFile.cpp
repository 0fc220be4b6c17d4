// The journal's files on Linux: plain descriptors opened for appending, so that a
// write lands at the end of the file whoever wrote last.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "JournalPlatform.h"

namespace journalplat {

JournalFile::~JournalFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::unique_ptr<JournalFile> JournalFile::open(const std::string& path, bool& created, int& error) {
    created = false;
    // A few rounds: another process may make or remove the file meanwhile.
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // Made here, or by nobody: O_EXCL decides which process wrote it first.
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            created = fd >= 0;
        }
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        std::unique_ptr<JournalFile> file(new JournalFile);
        file->path_ = path;
        file->handle_ = fd;
        error = 0;
        return file;
    }
    error = EEXIST;
    return nullptr;
}

bool JournalFile::length(uint64_t& bytes, int& error) {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) {
        error = errno;
        return false;
    }
    bytes = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

int64_t JournalFile::append(std::string_view bytes, int& error) {
    for (;;) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = errno;
        return -1;
    }
}

bool JournalFile::cut(uint64_t bytes, int& error) {
    if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(bytes)) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool JournalFile::close(int& error) {
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    // A close that reports EINTR has closed the descriptor all the same.
    if (::close(fd) != 0 && errno != EINTR) {
        error = errno;
        return false;
    }
    return true;
}

void removeJournalFile(const std::string& path) { ::unlink(path.c_str()); }

bool replaceJournalFile(const std::string& from, const std::string& to, int& error) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    return true;
}

std::string journalErrorText(int error) { return std::strerror(error); }

}  // namespace journalplat
