// The journal's console, restart and clock on Windows.
#include "JournalPlatform.h"

#include <windows.h>

#include <ctime>

#include "WinText_win32.h"

namespace journalplat {

namespace {

// The journal's console output, kept until the process ends.
HANDLE& consoleOutput() {
    static HANDLE handle = INVALID_HANDLE_VALUE;
    return handle;
}

SYSTEMTIME systemTimeOf(const std::tm& time) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(time.tm_year + 1900);
    st.wMonth = static_cast<WORD>(time.tm_mon + 1);
    st.wDay = static_cast<WORD>(time.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(time.tm_wday);
    st.wHour = static_cast<WORD>(time.tm_hour);
    st.wMinute = static_cast<WORD>(time.tm_min);
    st.wSecond = static_cast<WORD>(time.tm_sec);
    return st;
}

}  // namespace

// A program without a console gets a new one. A console program already has
// one (AllocConsole then fails); the journal writes to that one. Either way the
// journal writes to the console itself, never to a redirected standard output.
bool consoleOpen(const std::string& title, int& error) {
    const bool allocated = ::AllocConsole() != 0;
    const DWORD allocError = allocated ? 0 : ::GetLastError();
    HANDLE output =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode) == 0) {
        ::CloseHandle(output);
        output = INVALID_HANDLE_VALUE;
    }
    if (output == INVALID_HANDLE_VALUE) {
        const DWORD code = allocError != 0 ? allocError : ::GetLastError();
        error = code != 0 ? static_cast<int>(code) : ERROR_INVALID_HANDLE;
        return false;
    }
    consoleOutput() = output;
    ::SetConsoleTitleW(wintext::toWide(title).c_str());
    error = 0;
    return true;
}

void consoleWrite(const std::string& text) {
    if (consoleOutput() == INVALID_HANDLE_VALUE) return;
    const std::wstring wide = wintext::toWide(text);
    DWORD written = 0;
    ::WriteConsoleW(consoleOutput(), wide.data(), static_cast<DWORD>(wide.size()), &written,
                    nullptr);
}

// The shutdown privilege enabled in the process's token. Any code left by the
// adjustment (also "not all assigned") means the process may not restart.
bool restartPrivilege() {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token) ==
        0)
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ::SetLastError(ERROR_SUCCESS);
    if (::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) != 0)
        ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    const DWORD code = ::GetLastError();
    ::CloseHandle(token);
    return code == ERROR_SUCCESS;
}

bool requestRestart() {
    return ::ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_MAJOR_APPLICATION) != 0;
}

LocalTime localNow() {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    LocalTime now;
    now.time.tm_year = st.wYear - 1900;
    now.time.tm_mon = st.wMonth - 1;
    now.time.tm_mday = st.wDay;
    now.time.tm_wday = st.wDayOfWeek;
    now.time.tm_hour = st.wHour;
    now.time.tm_min = st.wMinute;
    now.time.tm_sec = st.wSecond;
    now.time.tm_isdst = -1;
    std::tm normalised = now.time;
    std::mktime(&normalised);  // the day of the year
    now.time.tm_yday = normalised.tm_yday;
    now.milliseconds = st.wMilliseconds;
    return now;
}

// The user's short date and long time, as the regional settings write them.
std::string shortDateText(const std::tm& time) {
    const SYSTEMTIME st = systemTimeOf(time);
    wchar_t buffer[128];
    const int n = ::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer,
                                    128, nullptr);
    return n > 0 ? wintext::toUtf8(std::wstring_view(buffer, static_cast<size_t>(n - 1)))
                 : std::string();
}

std::string longTimeText(const std::tm& time) {
    const SYSTEMTIME st = systemTimeOf(time);
    wchar_t buffer[128];
    const int n = ::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, buffer, 128);
    return n > 0 ? wintext::toUtf8(std::wstring_view(buffer, static_cast<size_t>(n - 1)))
                 : std::string();
}

}  // namespace journalplat
