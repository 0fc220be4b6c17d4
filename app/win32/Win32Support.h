// What the Win32 windows share: the DPI and the message font, files read and written
// whole, the file dialogs.
#pragma once

#include <windows.h>

#include <string>

namespace win32ui {

// The DPI of the window's monitor (the system's before Windows 10).
UINT windowDpi(HWND window);
// The system's message font for the DPI; null when it cannot be made.
HFONT messageFont(UINT dpi);
// Writes content to a new file beside path that replaces path once it is complete.
bool writeWhole(const std::wstring& path, const std::string& content);
// Reads the whole file into content.
bool readWhole(const std::wstring& path, std::string& content);
// The Save As and Open dialogs for CSV files; empty when the user cancels.
std::wstring askSaveCsv(HWND owner, const wchar_t* title, const wchar_t* proposed);
std::wstring askOpenCsv(HWND owner, const wchar_t* title);

}  // namespace win32ui
