// What the Win32 windows share: the DPI and the message font, files read and written
// whole, the file dialogs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win32ui {

// The DPI of the window's monitor (the system's before Windows 10).
UINT windowDpi(HWND window);
// The system's message font for the DPI; null when it cannot be made.
HFONT messageFont(UINT dpi);
// Writes content to a new file beside path that replaces path once it is complete; when
// it fails, reason (if given) gets the system's words for why.
bool writeWhole(const std::wstring& path, const std::string& content,
                std::string* reason = nullptr);
// The system's words for an error code (GetLastError), without the line break.
std::string systemMessage(DWORD error);
// Reads the whole file into content.
bool readWhole(const std::wstring& path, std::string& content);
// The Save As and Open dialogs for CSV files; empty when the user cancels.
std::wstring askSaveCsv(HWND owner, const wchar_t* title, const wchar_t* proposed);
std::wstring askOpenCsv(HWND owner, const wchar_t* title);
// The Save As dialog for an HTML file (a report).
std::wstring askSaveHtml(HWND owner, const wchar_t* title, const wchar_t* proposed);

// The controls of a window placed at 96 dpi and scaled to its DPI, in the system's
// message font; the font goes with it.
class ChildPlaces {
  public:
    ChildPlaces() = default;
    ChildPlaces(const ChildPlaces&) = delete;
    ChildPlaces& operator=(const ChildPlaces&) = delete;
    ~ChildPlaces();
    // A child control of parent at place96 (left, top, width, height).
    HWND add(HINSTANCE instance, HWND parent, const wchar_t* windowClass, const wchar_t* text,
             DWORD style, DWORD exStyle, int id, RECT place96);
    // Places and sizes every control for the DPI, with the font.
    void layout(UINT dpi);

  private:
    struct Place {
        HWND window;
        RECT rect96;
    };
    std::vector<Place> places_;
    HFONT font_ = nullptr;
};

// A window of the given client size at 96 dpi, scaled to dpi, centred over owner.
void centreOver(HWND window, HWND owner, DWORD style, DWORD exStyle, SIZE client96, UINT dpi);

}  // namespace win32ui
