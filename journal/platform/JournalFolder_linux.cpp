// The data folder's system services on Linux: the profile is $HOME, the
// executable is /proc/self/exe, a folder is made with mkdir.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "DataFolder.h"

std::string userProfile() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::string(home) : std::string();
}

std::string executablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

void createFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0777);  // an existing folder is fine
}
