// The data folder's system services on Linux: the profile is $HOME, the
// executable is /proc/self/exe, a folder is made with mkdir.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DataFolder.h"

// Answers questions about the user, the machine and the data folder straight from the system,
// keeping no state between calls. The lookups of profile, executable, user and host give an empty
// string when the system has no answer. A candidate folder is judged by doing: it is made if the
// choice asks for it, then a trial file is written, closed and removed. That check and the one for
// free room put the system's message in why when they fail.
std::string userProfile() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::string(home) : std::string();
}

std::string executablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path without an error, so a result that fills all 4096 bytes may be
    // incomplete and counts as unknown.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string userName() {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A user id without an entry gives a zero return with found still null, so both are tested
    // before USER is tried.
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr ? std::string(user) : std::string();
}

std::string hostName() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
}

void createFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0777);  // an existing folder is fine
}

bool dataFolderWritable(const DataFolderChoice& choice, std::string& why) {
    if (choice.create && ::mkdir(choice.folder.c_str(), 0777) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    const std::string trial = choice.folder + "/.velmora-write-check-" + std::to_string(::getpid());
    const int fd = ::open(trial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // An entry's worth: an empty file is made on a full disk too.
    const std::string entry(DATA_FOLDER_TRIAL_BYTES, '.');
    const ssize_t n = ::write(fd, entry.data(), entry.size());
    // A short write sets no errno, so it is reported as a full disk.
    const int writeError = n < 0 ? errno : ENOSPC;
    const bool written = n == static_cast<ssize_t>(entry.size());
    const bool closed = ::close(fd) == 0;
    // Kept before unlink, which may change errno.
    const int closeError = errno;
    ::unlink(trial.c_str());
    if (!written || !closed) {
        why = std::strerror(!written ? writeError : closeError);
        return false;
    }
    return true;
}

bool dataFolderRoom(const std::string& folder, uint64_t& bytes, std::string& why) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Blocks open to ordinary users times the block unit: 1000 of 4096 bytes give 4096000.
    bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
    return true;
}
