#include "DataFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Globalfunctions.h"

int utf16Length(const std::string& utf8) {
    int units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences need a surrogate pair
    }
    return units;
}

std::string extractFileDir(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string executablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

DataFolderChoice chooseDataFolder(const char* home, const std::string& exePath) {
    // An unset or empty profile counts as a failed expansion, as does one that
    // with its terminator needs more room than the buffer holds.
    if (home != nullptr && home[0] != '\0') {
        std::string profile(home);
        if (utf16Length(profile) + 1 <= PROFILE_BUFFER_SIZE) {
            if (profile.back() == '/') profile.pop_back();  // "/" joins it only once
            return {profile + "/Tarvik_Data", true};
        }
    }
    return {extractFileDir(exePath), false};
}

std::string journalStartup(const char* home, const std::string& exePath,
                           const std::string& applicationName) {
    const DataFolderChoice choice = chooseDataFolder(home, exePath);
    if (choice.create) {
        ::mkdir(choice.folder.c_str(), 0777);  // an existing folder is fine
    }
    journalSetFolder(JOURNAL_OUTPUT_FILE, choice.folder, applicationName);
    journalSetOptions(0, 255, false, false, applicationName);
    return choice.folder;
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
    ::close(fd);
    ::unlink(trial.c_str());
    return true;
}
