// The journal's files on Windows: handles opened for writing and shared with
// readers, every write placed at the end of the file (the writers take turns
// under the journal's lock), the names wide.
#include <windows.h>

#include <string>

#include "JournalPlatform.h"
#include "WinText_win32.h"

namespace journalplat {

namespace {

// Reaches the journal's files through Win32 handles. The handle is kept as an integer in handle_,
// where -1 means none, and is turned back into a HANDLE for each call. Opening fills path_ and
// handle_, and the other methods work on that handle until close or the destructor gives it back.
// Where a failure is reported, error receives the GetLastError code, which journalErrorText turns
// into a message.
HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Sharing writes lets several processes hold the file open at once; sharing deletion lets it be
// renamed or deleted while this handle is open.
HANDLE openWith(const std::wstring& path, DWORD disposition) {
    return ::CreateFileW(path.c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

JournalFile::~JournalFile() {
    if (handle_ != -1) ::CloseHandle(handleOf(handle_));
}

std::unique_ptr<JournalFile> JournalFile::open(const std::string& path, bool& created, int& error) {
    created = false;
    const std::wstring wide = wintext::toWide(path);
    // A few rounds: another process may make or remove the file meanwhile.
    for (int attempt = 0; attempt < 4; ++attempt) {
        HANDLE h = openWith(wide, OPEN_EXISTING);
        // Only a missing file leads to creation. A missing folder gives a different code and is
        // returned as an error at once.
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
            // CREATE_NEW decides which process made it first.
            h = openWith(wide, CREATE_NEW);
            if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
            created = h != INVALID_HANDLE_VALUE;
        }
        if (h == INVALID_HANDLE_VALUE) {
            error = static_cast<int>(::GetLastError());
            return nullptr;
        }
        std::unique_ptr<JournalFile> file(new JournalFile);
        file->path_ = path;
        file->handle_ = reinterpret_cast<intptr_t>(h);
        error = 0;
        return file;
    }
    // Reached when in all four rounds the file was missing at the first call and present at the
    // second.
    error = ERROR_FILE_EXISTS;
    return nullptr;
}

bool JournalFile::length(uint64_t& bytes, int& error) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handleOf(handle_), &size) == 0) {
        // A device (NUL, a console) has no size: nothing is in it.
        if (::GetFileType(handleOf(handle_)) != FILE_TYPE_DISK) {
            bytes = 0;
            return true;
        }
        error = static_cast<int>(::GetLastError());
        return false;
    }
    bytes = static_cast<uint64_t>(size.QuadPart);
    return true;
}

int64_t JournalFile::append(std::string_view bytes, int& error) {
    LARGE_INTEGER zero{};
    ::SetFilePointerEx(handleOf(handle_), zero, nullptr, FILE_END);
    DWORD written = 0;
    if (::WriteFile(handleOf(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                    nullptr) == 0) {
        error = static_cast<int>(::GetLastError());
        // A failed write that still stored something returns that count with error set; -1 means
        // that no bytes were counted.
        return written > 0 ? static_cast<int64_t>(written) : -1;
    }
    return static_cast<int64_t>(written);
}

bool JournalFile::cut(uint64_t bytes, int& error) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(bytes);
    // SetEndOfFile cuts at the current position, so the pointer has to be moved first. It stays
    // there afterwards, which is harmless to append, as that seeks to the end itself.
    if (::SetFilePointerEx(handleOf(handle_), at, nullptr, FILE_BEGIN) == 0 ||
        ::SetEndOfFile(handleOf(handle_)) == 0) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

bool JournalFile::close(int& error) {
    const HANDLE h = handleOf(handle_);
    // Cleared before the handle is closed, so that the destructor does not close it a second time,
    // even when this close fails.
    handle_ = -1;
    if (::CloseHandle(h) == 0) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

void removeJournalFile(const std::string& path) { ::DeleteFileW(wintext::toWide(path).c_str()); }

bool replaceJournalFile(const std::string& from, const std::string& to, int& error) {
    // Copying is not allowed by these flags, so a move to another volume fails instead of turning
    // into a copy.
    if (::MoveFileExW(wintext::toWide(from).c_str(), wintext::toWide(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING) == 0) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

std::string journalErrorText(int error) {
    return wintext::systemMessage(static_cast<DWORD>(error));
}

}  // namespace journalplat
