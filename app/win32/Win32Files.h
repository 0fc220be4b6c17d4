// What the Win32 windows share to read and write files: files read and written whole
// (with the system's reason when not), the system's words for an error, the file
// dialogs.
#pragma once

#include <windows.h>

#include <string>

namespace win32ui {

// Writes content to a new file beside path that replaces path once it is complete; when
// it fails, reason (if given) gets the system's words for why.
bool writeWhole(const std::wstring& path, const std::string& content,
                std::string* reason = nullptr);
// The same for a path in UTF-8 (reason always given).
bool writeFile(const std::string& path, const std::string& content, std::string& reason);
// The system's words for an error code (GetLastError), without the line break.
std::string systemMessage(DWORD error);
// Reads the whole file into content.
bool readWhole(const std::wstring& path, std::string& content);
// The Save As and Open dialogs for CSV files; empty when the user cancels.
std::wstring askSaveCsv(HWND owner, const wchar_t* title, const wchar_t* proposed);
std::wstring askOpenCsv(HWND owner, const wchar_t* title);
// The Save As dialog for an HTML file (a report).
std::wstring askSaveHtml(HWND owner, const wchar_t* title, const wchar_t* proposed);

}  // namespace win32ui
