#include "Win32Files.h"

// (after windows.h)
#include <commdlg.h>

#include <algorithm>
#include <array>

#include "WinText_win32.h"

namespace win32ui {

namespace {

struct FileHandle {
    HANDLE handle;
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

std::wstring askFile(HWND owner, const wchar_t* title, const wchar_t* proposed, bool save,
                     const wchar_t* filter = L"CSV files (*.csv)\0*.csv\0All files (*)\0*.*\0",
                     const wchar_t* extension = L"csv") {
    std::array<wchar_t, 4096> file{};
    if (proposed != nullptr) {
        const std::wstring text = proposed;
        std::copy(text.begin(), text.end(), file.begin());
    }
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = extension;
    dialog.Flags = OFN_NOCHANGEDIR | OFN_EXPLORER |
                   (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST);
    const BOOL chosen = save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog);
    return chosen ? std::wstring(file.data()) : std::wstring();
}

}  // namespace

std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words =
        length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) ::LocalFree(text);
    while (!words.empty() &&
           (words.back() == L'\n' || words.back() == L'\r' || words.back() == L'.'))
        words.pop_back();
    if (words.empty()) return "error " + std::to_string(error);
    return wintext::toUtf8(words);
}

bool writeWhole(const std::wstring& path, const std::string& content, std::string* reason) {
    const std::wstring scratch = path + L".part";
    bool written = false;
    DWORD error = 0;
    {
        FileHandle file(::CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.handle == INVALID_HANDLE_VALUE) {
            if (reason != nullptr) *reason = systemMessage(::GetLastError());
            return false;
        }
        DWORD done = 0;
        written = ::WriteFile(file.handle, content.data(), static_cast<DWORD>(content.size()),
                              &done, nullptr) &&
                  done == content.size() && ::FlushFileBuffers(file.handle);
        if (!written) error = ::GetLastError();
    }
    if (written) {
        written = ::MoveFileExW(scratch.c_str(), path.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!written) error = ::GetLastError();
    }
    if (!written) {
        ::DeleteFileW(scratch.c_str());
        if (reason != nullptr) *reason = systemMessage(error);
    }
    return written;
}

bool writeFile(const std::string& path, const std::string& content, std::string& reason) {
    return writeWhole(wintext::toWide(path), content, &reason);
}

bool readWhole(const std::wstring& path, std::string& content) {
    content.clear();
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) return false;
    std::array<char, 65536> buffer{};
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                        nullptr))
            return false;
        if (got == 0) return true;
        content.append(buffer.data(), got);
    }
}

std::wstring askSaveCsv(HWND owner, const wchar_t* title, const wchar_t* proposed) {
    return askFile(owner, title, proposed, true);
}

std::wstring askOpenCsv(HWND owner, const wchar_t* title) {
    return askFile(owner, title, nullptr, false);
}

std::wstring askSaveHtml(HWND owner, const wchar_t* title, const wchar_t* proposed) {
    return askFile(owner, title, proposed, true,
                   L"HTML files (*.html)\0*.html;*.htm\0All files (*)\0*.*\0", L"html");
}

}  // namespace win32ui
