// The Win32 main window's worker pump: the flow's work on a worker thread while this
// thread keeps painting and showing the journal's boxes and drops the input that comes
// meanwhile; the busy state; the questions in a warning box.
#include <windows.h>

#include <thread>

#include "VelmoraWindow.h"
#include "WinText_win32.h"

using wintext::toWide;

namespace {

// How long a work may take before the window paints and takes its messages meanwhile.
constexpr DWORD QUICK_WORK_MS = 5;

}  // namespace

void TVelmoraWindow::busyChanged(bool busy) {
    if (!busy) {
        // Input that reached the window while the work ran is dropped, not acted on.
        MSG message;
        while (::PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        }
        while (::PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
        }
        while (::PeekMessageW(&message, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
        }
        swallowRelease_ = false;
    }
    busy_ = busy;
    applyEnabled();
    ::SetCursor(::LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
    if (!busy && ::IsWindowEnabled(Handle)) applyFocus();
}

void TVelmoraWindow::runWork(const std::function<void()>& work) {
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done == nullptr) {
        ::RedrawWindow(Handle, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        work();
        return;
    }
    std::thread worker([&work, done] {
        work();
        ::SetEvent(done);
    });
    // What the flow drew is seen while the work blocks: the loop below paints it as it
    // dispatches the window's messages (the rows were emptied before, so nothing painted
    // leads to the records the work rebuilds). A work that is over within moments (a
    // table read) is not held up by a paint: that comes with the next work or the
    // window's own loop.
    // Meanwhile the window paints and shows the journal's boxes; input is dropped.
    bool quit = false;
    WPARAM quitCode = 0;
    for (bool over = ::WaitForSingleObject(done, QUICK_WORK_MS) == WAIT_OBJECT_0; !over;) {
        const DWORD woke =
            ::MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) break;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                continue;
            }
            if (preTranslate(message)) continue;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (woke == WAIT_FAILED) ::WaitForSingleObject(done, INFINITE);
    }
    worker.join();
    ::CloseHandle(done);
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
}

bool TVelmoraWindow::ask(const VelmoraQuestion& question) {
    const int answer =
        ::MessageBoxW(Handle, toWide(question.text).c_str(), toWide(question.caption).c_str(),
                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    return answer != IDNO;
}
