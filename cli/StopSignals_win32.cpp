#include <windows.h>

#include "StopSignals.h"

namespace vcli {

namespace {

HANDLE& stopEvent() {
    static HANDLE event = nullptr;
    return event;
}

// Set once the object that handles the requests is gone: the work has ended. One for
// the process's life, like the handler it serves, which may still wait on it.
HANDLE doneEvent() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// The requests so far; the handler runs on a thread of the system's.
volatile LONG g_requests = 0;

// How long closing the console lets the work end: the system ends the process about
// five seconds after it asked.
constexpr DWORD kCloseGraceMs = 4000;

BOOL WINAPI onConsoleControl(DWORD kind) {
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            InterlockedIncrement(&g_requests);
            if (stopEvent() != nullptr) SetEvent(stopEvent());
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // The console goes: the work ends at once, and the process with this handler's
            // return, so the handler waits for the work to have ended.
            InterlockedExchangeAdd(&g_requests, 2);
            if (stopEvent() != nullptr) SetEvent(stopEvent());
            if (doneEvent() != nullptr) WaitForSingleObject(doneEvent(), kCloseGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

StopSignals::StopSignals() {
    InterlockedExchange(&g_requests, 0);
    stopEvent() = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (doneEvent() != nullptr) ResetEvent(doneEvent());
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    if (doneEvent() != nullptr) SetEvent(doneEvent());
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    if (stopEvent() != nullptr) CloseHandle(stopEvent());
    stopEvent() = nullptr;
}

int StopSignals::requests() {
    requests_ = static_cast<int>(InterlockedCompareExchange(&g_requests, 0, 0));
    if (requests_ > 0) asked_ = true;
    return requests_;
}

bool StopSignals::pause(int64_t ms) {
    if (asked_) return true;
    if (stopEvent() == nullptr) {
        Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms));
        return false;
    }
    const DWORD wait = WaitForSingleObject(stopEvent(), static_cast<DWORD>(ms < 0 ? 0 : ms));
    asked_ = wait == WAIT_OBJECT_0;
    if (asked_) requests();
    return asked_;
}

}  // namespace vcli
