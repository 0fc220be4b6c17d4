// The data folder's system services on Windows: the expansion of "%USERPROFILE%",
// the executable's path and CreateDirectoryW, with UTF-8 on the core's side.
#include <windows.h>

#include <vector>

#include "DataFolder.h"
#include "WinText_win32.h"

std::string userProfile() {
    static const wchar_t* const VARIABLE = L"%USERPROFILE%";
    wchar_t buffer[PROFILE_BUFFER_SIZE];
    // The units the expansion needs, terminator included; 0 on failure.
    const DWORD needed = ::ExpandEnvironmentStringsW(VARIABLE, buffer, PROFILE_BUFFER_SIZE);
    if (needed == 0 || needed > static_cast<DWORD>(PROFILE_BUFFER_SIZE)) return {};
    // An unset variable is left as it stands: no profile, as with an unset $HOME.
    if (std::wstring_view(buffer) == VARIABLE) return {};
    return wintext::toUtf8(buffer);
}

std::string executablePath() {
    // Long paths: grow the buffer until the whole path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return wintext::toUtf8(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

void createFolder(const std::string& path) {
    ::CreateDirectoryW(wintext::toWide(path).c_str(), nullptr);
}
