/*
 * Gives the windows their DPI-dependent measures and fonts, the CSV file dialogs, and the reading
 * and writing of whole files. The DPI functions prefer calls looked up in user32 at run time and
 * fall back to older ones where the lookup gives null. Paths come out of the dialogs as plain
 * strings, empty when nothing was chosen, and the file functions take such a path and report
 * failure through their bool result.
 */
#include "Win32Support.h"

// (after windows.h)
#include <commdlg.h>

#include <algorithm>
#include <array>

namespace win32ui {

namespace {

// The DPI calls of Windows 10, looked up where they exist.
template <class Function>
Function user32Function(const char* name) {
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(user32, name)));
}
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

// Closes the handle on every way out of a scope. Copying is deleted because two owners would close
// the same handle twice.
struct FileHandle {
    HANDLE handle;
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

std::wstring askFile(HWND owner, const wchar_t* title, const wchar_t* proposed, bool save) {
    std::array<wchar_t, 4096> file{};
    if (proposed != nullptr) {
        const std::wstring text = proposed;
        std::copy(text.begin(), text.end(), file.begin());
    }
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    // The list is pairs of label and pattern, ended by a double null: the one written here plus
    // the literal's own terminator.
    dialog.lpstrFilter = L"CSV files (*.csv)\0*.csv\0All files (*)\0*.*\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = L"csv";
    dialog.Flags = OFN_NOCHANGEDIR | OFN_EXPLORER |
                   (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST);
    const BOOL chosen = save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog);
    // Cancelling and a failed dialog both give an empty string, so callers can't tell them apart.
    return chosen ? std::wstring(file.data()) : std::wstring();
}

}  // namespace

// A null window asks for the screen's DPI, which messageFont uses as its base for scaling.
UINT windowDpi(HWND window) {
    static const auto forWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (forWindow != nullptr && window != nullptr) {
        const UINT dpi = forWindow(window);
        if (dpi != 0) return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The caller owns the font and must free it with DeleteObject; null means failure.
HFONT messageFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    static const auto forDpi =
        user32Function<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    if (forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        return ::CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return nullptr;
    const UINT systemDpi = windowDpi(nullptr);
    // These metrics are for the system's DPI, so the height is rescaled: -12 at 96 becomes -18 for
    // 144. The sign survives, and with it the meaning of a character height.
    metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                              static_cast<int>(systemDpi));
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

// Writes to a ".part" file beside the target and then renames it over, so a failed write leaves
// the old file as it was.
bool writeWhole(const std::wstring& path, const std::string& content) {
    const std::wstring scratch = path + L".part";
    bool written = false;
    {
        // The block ends before the move because the file is opened without sharing, and the
        // rename would fail while this handle is open.
        FileHandle file(::CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.handle == INVALID_HANDLE_VALUE) return false;
        DWORD done = 0;
        written = ::WriteFile(file.handle, content.data(), static_cast<DWORD>(content.size()),
                              &done, nullptr) &&
                  done == content.size() && ::FlushFileBuffers(file.handle);
    }
    if (written) {
        written = ::MoveFileExW(scratch.c_str(), path.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!written) ::DeleteFileW(scratch.c_str());
    return written;
}

// An empty file gives true and empty content. After a read error content may hold the first part,
// so use it only on true.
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
        // A successful read of zero bytes marks the end of the file.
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

}  // namespace win32ui
