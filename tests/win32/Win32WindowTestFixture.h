// The Win32 window (velmora.exe's TVelmoraWindow) over the scripted network, under Wine
// on a virtual X server (run_on_virtual_display), shared by the window's tests (one
// file per pane or flow): the fixture opens the window over a site of devices on one
// network and runs its loop. What the window decides is the flow's (tests/app/flow);
// these look at what the window draws and how it takes input.
#pragma once

#include <windows.h>
// (after windows.h)
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "FakeSite.h"
#include "Frame.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "ScratchFolder.h"
#include "VelmoraWindow.h"
#include "WinText_win32.h"

namespace win32windowtest {

using testsupport::FakeDevice;

inline std::string text(HWND window) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(window, buffer, 512);
    return wintext::toUtf8(buffer);
}

inline std::string cell(HWND list, int row, int column) {
    wchar_t buffer[256] = {};
    ListView_GetItemText(list, row, column, buffer, 256);
    return wintext::toUtf8(buffer);
}

// A control's place in its parent's client area.
inline RECT placeOf(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

inline std::string statusText(HWND bar, int part) {
    wchar_t buffer[512] = {};
    ::SendMessageW(bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(buffer));
    return wintext::toUtf8(buffer);
}

inline std::string clipboardText() {
    std::string out;
    if (!::OpenClipboard(nullptr)) return out;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(::GlobalLock(data))) {
            out = wintext::toUtf8(wide);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return out;
}

// A click through the system's input, as a mouse makes it, at a point of a window's
// client area; with the Ctrl key held down when ctrl.
inline void systemClick(HWND window, POINT at, bool ctrl = false) {
    ::ClientToScreen(window, &at);
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[5] = {};
    UINT count = 0;
    auto key = [&](WORD code, DWORD flags) {
        INPUT& input = inputs[count++];
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.dwFlags = flags;
    };
    if (ctrl) key(VK_CONTROL, 0);
    const DWORD mouse[] = {MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, MOUSEEVENTF_LEFTDOWN,
                           MOUSEEVENTF_LEFTUP};
    for (DWORD flags : mouse) {
        INPUT& input = inputs[count++];
        input.type = INPUT_MOUSE;
        input.mi.dx = at.x * 65535 / (width - 1);
        input.mi.dy = at.y * 65535 / (height - 1);
        input.mi.dwFlags = flags;
    }
    if (ctrl) key(VK_CONTROL, KEYEVENTF_KEYUP);
    ::SendInput(count, inputs, sizeof(INPUT));
}

// Answers the next "Warning" box (or a journal box, by its caption) from another
// thread with a key, as a user would: what it said first.
class BoxAnswer {
  public:
    BoxAnswer(const wchar_t* caption, WPARAM key)
        : worker_([this, caption, key] {
              for (int i = 0; i < 1000 && !stop_; ++i) {
                  HWND box = ::FindWindowW(L"#32770", caption);
                  if (box != nullptr && ::IsWindowVisible(box)) {
                      seen = true;
                      ownerThread = ::GetWindowThreadProcessId(box, nullptr);
                      ::PostMessageW(box, WM_KEYDOWN, key, 0);
                      ::PostMessageW(box, WM_KEYUP, key, 0);
                      return;
                  }
                  ::Sleep(10);
              }
          }) {}
    ~BoxAnswer() {
        stop_ = true;
        worker_.join();
    }
    std::atomic<bool> seen{false};
    std::atomic<DWORD> ownerThread{0};

  private:
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

class Win32WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{
            sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
        TVelmoraWindow::registerClass(::GetModuleHandleW(nullptr));
    }

    void SetUp() override {
        site_.scriptOneNetwork("192.168.1.10", netfake::adapter("eth0", {"192.168.1.10"}));
        netfake::script().gate = [this](netfake::Step step) {
            ++steps_[static_cast<int>(step)];
            if (duringWork_) {
                auto inside = std::move(duringWork_);
                duringWork_ = nullptr;
                inside();
            }
        };
        netfake::script().echo.answers = [this](const std::string& target) {
            return target == inUse_;
        };
        ASSERT_TRUE(folder_.made());
        journalSetFolder(JOURNAL_OUTPUT_FILE, folder_.text(), "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
        // No size kept from another test or an earlier run.
        ::RegDeleteTreeW(HKEY_CURRENT_USER, TVelmoraWindow::SIZE_KEY);
    }

    void TearDown() override {
        form_.reset();
        // What the window left in the thread's queue, its WM_QUIT among them.
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        journalSetMessageBoxHook(nullptr);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, TVelmoraWindow::SIZE_KEY);
        netfake::reset();
    }

    netfake::FakeExchange respond(const netfake::SentDatagram& sent) { return site_.respond(sent); }

    // Runs the window's loop until done says so (or 10 s have passed).
    bool pumpUntil(const std::function<bool()>& done) {
        const ULONGLONG until = ::GetTickCount64() + 10000;
        while (!done()) {
            if (::GetTickCount64() > until) return false;
            MSG message;
            if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) return done();
                form_->dispatch(message);
            } else {
                ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
        }
        return true;
    }
    void pumpAWhile() {
        const ULONGLONG until = ::GetTickCount64() + 100;
        pumpUntil([until] { return ::GetTickCount64() > until; });
    }

    void open() {
        form_ = std::make_unique<TVelmoraWindow>(::GetModuleHandleW(nullptr));
        ASSERT_TRUE(form_->create(SW_SHOWNORMAL));
        ASSERT_TRUE(pumpUntil([this] { return form_->Flow->startScanDone(); }));
        pumpAWhile();
    }

    void key(HWND window, WPARAM code) {
        ::PostMessageW(window, WM_KEYDOWN, code, 0);
        ::PostMessageW(window, WM_KEYUP, code, 0);
    }

    void selectRow(HWND list, int row) {
        const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
        ListView_SetItemState(list, row, state, state);
        ::SetFocus(list);
    }

    int steps(netfake::Step step) const { return steps_[static_cast<int>(step)]; }

    // Closes the window as the user would and lets its loop end.
    void close() {
        ::PostMessageW(form_->Handle, WM_CLOSE, 0, 0);
        pumpUntil([this] { return form_->Handle == nullptr; });
        form_.reset();
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Enter on the device list's row, up to the pane it leads to.
    bool pick(int row, HWND pane) {
        selectRow(form_->ScanTarvikDevicesListV, row);
        key(form_->ScanTarvikDevicesListV, VK_RETURN);
        return pumpUntil([&] { return ::IsWindowVisible(pane) != 0 && !form_->Flow->isWorking(); });
    }

    bool scanPaneBack() {
        return pumpUntil([this] {
            return ::IsWindowVisible(form_->ScanDeviceGB) != 0 && !form_->Flow->isWorking() &&
                   !form_->Flow->processing();
        });
    }

    static int selectedRow(HWND list) { return ListView_GetNextItem(list, -1, LVNI_SELECTED); }

    const FakeDevice motor{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "192.168.1.20", "Motor-A"};
    const FakeDevice pump{{0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, "192.168.1.21", "Pump"};

    const testsupport::ScratchFolder folder_{"velmora_win32_window_test"};
    testsupport::FakeSite site_;
    std::unique_ptr<TVelmoraWindow> form_;
    std::vector<FakeDevice>& devices_ = site_.devices;
    int& scans_ = site_.scans;
    std::vector<ByteArray>& changes_ = site_.changes;
    std::string inUse_;
    std::function<void()> duringWork_;
    int steps_[3] = {};
};

}  // namespace win32windowtest
