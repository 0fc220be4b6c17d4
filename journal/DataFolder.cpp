#include "DataFolder.h"

#include <string_view>

#include "Globalfunctions.h"

int utf16Length(const std::string& utf8) {
    int units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences need a surrogate pair
    }
    return units;
}

namespace {
#ifdef _WIN32
// Windows takes "/" as a separator too, and "C:" names a drive.
constexpr const char* SEPARATORS = "\\/";
#else
constexpr const char* SEPARATORS = "/";
#endif

bool isSeparator(char c) { return std::string_view(SEPARATORS).find(c) != std::string_view::npos; }
}  // namespace

std::string extractFileDir(const std::string& path) {
    const auto slash = path.find_last_of(SEPARATORS);
    if (slash == std::string::npos) return ".";
    // A separator right after the root ("/" or "C:\") stays with it.
    if (slash == 0) return path.substr(0, 1);
    if (slash == 2 && path[1] == ':' && isSeparator(path[2])) return path.substr(0, 3);
    return path.substr(0, slash);
}

DataFolderChoice chooseDataFolder(const char* home, const std::string& exePath) {
    // An unset or empty profile counts as a failed expansion, as does one that
    // with its terminator needs more room than the buffer holds.
    if (home != nullptr && home[0] != '\0') {
        std::string profile(home);
        if (utf16Length(profile) + 1 <= PROFILE_BUFFER_SIZE) {
            // The separator joins it only once.
            if (isSeparator(profile.back())) profile.pop_back();
            return {profile + JOURNAL_PATH_SEPARATOR + "Tarvik_Data", true};
        }
    }
    return {extractFileDir(exePath), false};
}

std::string journalStartup(const char* home, const std::string& exePath,
                           const std::string& applicationName) {
    const DataFolderChoice choice = chooseDataFolder(home, exePath);
    if (choice.create) createFolder(choice.folder);  // an existing folder is fine
    journalSetFolder(JOURNAL_OUTPUT_FILE, choice.folder, applicationName);
    journalSetOptions(0, 255, false, false, applicationName);
    return choice.folder;
}
