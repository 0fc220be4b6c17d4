#include "Win32Clipboard.h"

#include <cstring>

#include "WinText_win32.h"

namespace win32ui {

std::wstring clipboardText(const std::string& utf8) {
    std::wstring wide = wintext::toWide(utf8);
    std::wstring out;
    out.reserve(wide.size() + wide.size() / 8);
    for (wchar_t c : wide) {
        if (c == L'\n') out.push_back(L'\r');
        out.push_back(c);
    }
    return out;
}

void setClipboard(HWND owner, const std::string& utf8) {
    const std::wstring text = clipboardText(utf8);
    if (!::OpenClipboard(owner)) return;
    ::EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* place = ::GlobalLock(memory)) {
            std::memcpy(place, text.c_str(), bytes);
            ::GlobalUnlock(memory);
            if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
        } else {
            ::GlobalFree(memory);
        }
    }
    ::CloseClipboard();
}

}  // namespace win32ui
