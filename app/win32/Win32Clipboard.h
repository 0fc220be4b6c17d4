// The clipboard of the Win32 windows: Unicode text with the line ends of Windows.
#pragma once

#include <windows.h>

#include <string>

namespace win32ui {

// Line feeds as the clipboard's text has them on Windows (CR LF).
std::wstring clipboardText(const std::string& utf8);
// Puts the text on the clipboard as CF_UNICODETEXT.
void setClipboard(HWND owner, const std::string& utf8);

}  // namespace win32ui
