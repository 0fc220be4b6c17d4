/*
 * Console events reach the handler on a separate thread, so it does no more than set a
 * process-wide event, which pause waits on and which lives from the constructor to the destructor.
 */
#include <windows.h>

#include "StopSignals.h"

namespace vcli {

namespace {

HANDLE& stopEvent() {
    static HANDLE event = nullptr;
    return event;
}

BOOL WINAPI onConsoleControl(DWORD kind) {
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            if (stopEvent() != nullptr) SetEvent(stopEvent());
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

StopSignals::StopSignals() {
    // Manual reset keeps a request set until a pause looks, even when it came while the work was
    // running.
    stopEvent() = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    if (stopEvent() != nullptr) CloseHandle(stopEvent());
    stopEvent() = nullptr;
}

bool StopSignals::pause(int64_t ms) {
    if (asked_) return true;
    if (stopEvent() == nullptr) {
        Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms));
        return false;
    }
    const DWORD wait = WaitForSingleObject(stopEvent(), static_cast<DWORD>(ms < 0 ? 0 : ms));
    asked_ = wait == WAIT_OBJECT_0;
    return asked_;
}

}  // namespace vcli
