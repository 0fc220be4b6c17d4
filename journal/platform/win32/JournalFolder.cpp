// The data folder's system services on Windows: the expansion of "%USERPROFILE%",
// the executable's path, CreateDirectoryW and the write check, with UTF-8 on the
// core's side.
#include <windows.h>

#include <string>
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

std::string userName() {
    wchar_t buffer[257];
    DWORD size = 257;
    if (!::GetUserNameW(buffer, &size) || size == 0) return {};
    return wintext::toUtf8(std::wstring_view(buffer, size - 1));
}

std::string hostName() {
    wchar_t buffer[256];
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, buffer, &size)) return {};
    return wintext::toUtf8(std::wstring_view(buffer, size));
}

void createFolder(const std::string& path) {
    ::CreateDirectoryW(wintext::toWide(path).c_str(), nullptr);
}

using wintext::systemMessage;

bool dataFolderWritable(const DataFolderChoice& choice, std::string& why) {
    const std::wstring folder = wintext::toWide(choice.folder);
    if (choice.create && !::CreateDirectoryW(folder.c_str(), nullptr)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_ALREADY_EXISTS) {
            why = systemMessage(code);
            return false;
        }
    }
    // A new file of our own, removed by the system when its handle closes. It gets an
    // entry's worth, written through to the disk: an empty file is made on a full disk
    // too, and a temporary one may never reach the disk.
    const std::wstring trial =
        folder + L"\\.velmora-write-check-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE file = ::CreateFileW(trial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = systemMessage(::GetLastError());
        return false;
    }
    const std::string entry(DATA_FOLDER_TRIAL_BYTES, '.');
    DWORD written = 0;
    const bool ok =
        ::WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr) != 0 &&
        written == entry.size();
    const DWORD code = ok ? 0 : ::GetLastError();
    ::CloseHandle(file);
    if (!ok) {
        why = systemMessage(code != 0 ? code : ERROR_DISK_FULL);
        return false;
    }
    return true;
}

bool dataFolderRoom(const std::string& folder, uint64_t& bytes, std::string& why) {
    ULARGE_INTEGER available{};
    if (::GetDiskFreeSpaceExW(wintext::toWide(folder).c_str(), &available, nullptr, nullptr) == 0) {
        why = systemMessage(::GetLastError());
        return false;
    }
    bytes = available.QuadPart;
    return true;
}
