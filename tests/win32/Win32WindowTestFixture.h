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
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FakeSite.h"
#include "Frame.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "ScratchFolder.h"
#include "VelmoraWindow.h"
#include "Win32List.h"
#include "WinText_win32.h"
#include "WindowSite.h"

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

// A list's column, row by row.
inline std::vector<std::string> columnOf(HWND list, int c) {
    std::vector<std::string> texts;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) texts.push_back(cell(list, i, c));
    return texts;
}

// A list's column titles.
inline std::vector<std::string> headerTitles(HWND list) {
    HWND header = ListView_GetHeader(list);
    std::vector<std::string> titles;
    for (int c = 0; c < Header_GetItemCount(header); ++c)
        titles.push_back(win32ui::headerTitle(header, c));
    return titles;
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

// Presses keys through the system's input, each held down until the last is pressed (a
// shortcut with Ctrl held).
inline void systemKeys(std::initializer_list<WORD> codes) {
    std::vector<INPUT> inputs;
    for (WORD code : codes) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = code;
        inputs.push_back(down);
    }
    for (auto code = std::rbegin(codes); code != std::rend(codes); ++code) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *code;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(up);
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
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

class Win32WindowTest : public ::testing::Test, protected windowsite::WindowSite {
  protected:
    Win32WindowTest() : WindowSite("velmora_win32_window_test") {}

    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{
            sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
        TVelmoraWindow::registerClass(::GetModuleHandleW(nullptr));
    }

    void SetUp() override {
        ASSERT_TRUE(scriptSite());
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

    std::unique_ptr<TVelmoraWindow> form_;
    std::string inUse_;
    std::function<void()> duringWork_;
    int steps_[3] = {};
};

}  // namespace win32windowtest
