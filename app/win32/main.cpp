// velmora.exe, the window on Windows: data folder and journal first, then the window.
#include <windows.h>
// (after windows.h)
#include <commctrl.h>

#include <exception>
#include <string>

#include "DataFolder.h"
#include "VelmoraWindow.h"
#include "WinText_win32.h"

namespace {

const char* const APPLICATION_NAME = "Velmora";

// The application's error box, with the message of what reached the entry.
void showException(const std::string& message) {
    ::MessageBoxW(nullptr, wintext::toWide(message).c_str(), L"Velmora", MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    try {
        INITCOMMONCONTROLSEX controls{
            sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
        // The journal is configured before the window's scanner may report.
        TVelmoraWindow::installJournalBox();
        journalStartup(userProfile().c_str(), executablePath(), APPLICATION_NAME);

        if (!TVelmoraWindow::registerClass(instance)) return 0;
        TVelmoraWindow form(instance);
        if (!form.create(showCommand)) return 0;
        form.run();
    } catch (const std::exception& e) {
        showException(e.what());
    } catch (...) {
        showException({});
    }
    return 0;
}
