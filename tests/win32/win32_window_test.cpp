// The Win32 window (velmora.exe's TFormVelmora) over the scripted network, under
// Wine on a virtual X server (run_on_virtual_display): its form (places, captions,
// columns), its first scan, Enter and Escape in the lists, type-ahead, the mask choice,
// the list's kept place, its sizes, no input acting during work, the
// question's default answer, the journal's box from the worker and closing during
// work. What the window decides is the flow's (tests/app/flow); these look at what
// the window draws and how it takes input.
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

#include "FakeDevices.h"
#include "Frame.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "VelmoraWindow.h"
#include "WinText_win32.h"

using apptest::FakeDevice;

namespace {

// Holds up to 511 characters; longer text is cut. For a window of this process the text is asked
// for with a message, so a call from a hook on another thread waits until the window's thread
// takes messages.
std::string text(HWND window) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(window, buffer, 512);
    return wintext::toUtf8(buffer);
}

// Column 0 is the item's own text, higher ones its subitems. The list is asked by message, so this
// too can be called from a hook while the window's thread keeps pumping.
std::string cell(HWND list, int row, int column) {
    wchar_t buffer[256] = {};
    ListView_GetItemText(list, row, column, buffer, 256);
    return wintext::toUtf8(buffer);
}

// A control's place in its parent's client area.
RECT placeOf(HWND window) {
    // GetWindowRect gives screen coordinates. The rectangle is then mapped as two points, its
    // corners, into the parent's client area. The returned RECT holds width and height in right
    // and bottom, which is how the tables in the tests are written.
    RECT rect{};
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// SB_GETTEXTW takes no buffer length, so the 512 characters must be enough for the longest status
// text. Part 0 is the changing message, part 1 the version.
std::string statusText(HWND bar, int part) {
    wchar_t buffer[512] = {};
    ::SendMessageW(bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(buffer));
    return wintext::toUtf8(buffer);
}

// Answers the next "Warning" box (or a journal box, by its caption) from another
// thread with a key, as a user would: what it said first.
class BoxAnswer {
  public:
    // The thread starts in the constructor, so the object must exist before the action that brings
    // up the box: a modal box keeps the window's thread busy and the test could not answer it from
    // there.
    BoxAnswer(const wchar_t* caption, WPARAM key)
        : worker_([this, caption, key] {
              // Up to 1000 looks 10 ms apart, so about 10 s, the same limit as pumpUntil. If no
              // box comes the thread ends and seen stays false.
              for (int i = 0; i < 1000 && !stop_; ++i) {
                  // #32770 is the system's window class for dialogs, message boxes included. A
                  // null caption matches a box of any title.
                  HWND box = ::FindWindowW(L"#32770", caption);
                  if (box != nullptr && ::IsWindowVisible(box)) {
                      seen = true;
                      // Stored before the key is posted, so a test that has seen the effect of the
                      // answer can read the thread's id.
                      ownerThread = ::GetWindowThreadProcessId(box, nullptr);
                      ::PostMessageW(box, WM_KEYDOWN, key, 0);
                      ::PostMessageW(box, WM_KEYUP, key, 0);
                      // One object answers one box; a second box would need another object.
                      return;
                  }
                  ::Sleep(10);
              }
          }) {}
    ~BoxAnswer() {
        // Without the flag join() could wait out the rest of the 10 s when no box came; with it
        // the thread leaves after its current look and sleep.
        stop_ = true;
        worker_.join();
    }
    std::atomic<bool> seen{false};
    std::atomic<DWORD> ownerThread{0};

  private:
    std::atomic<bool> stop_{false};
    // Declared last, so the atomics above are initialised before the thread starts: members are
    // built in the order of their declaration, and the thread uses them at once.
    std::thread worker_;
};

// The test's own thread is the window's thread: messages are handled only while a helper such as
// pumpUntil runs. A test fills devices_ and, where needed, the adapters, then calls open(), acts
// through posted keys or direct calls, pumps until the effect shows and compares. The scripted
// network calls back into respond() and the gate, which keep the counts the tests look at.
class Win32WindowTest : public ::testing::Test {
  protected:
    // Runs once before the first test. The window class belongs to the process, so it is
    // registered here and not for each window.
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{
            sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
        TFormVelmora::registerClass(::GetModuleHandleW(nullptr));
    }

    void SetUp() override {
        // The script keeps lambdas that hold this, so it must not outlive the fixture; TearDown
        // resets it for that reason.
        apptest::scriptOneNetwork(
            "192.168.1.10", netfake::adapter("eth0", {"192.168.1.10"}),
            [this](const netfake::SentDatagram& sent) { return respond(sent); });
        // Called for each step of the network work. It counts the step and gives a test its one
        // chance to look at the window in the middle of the work.
        netfake::script().gate = [this](netfake::Step step) {
            ++steps_[static_cast<int>(step)];
            if (duringWork_) {
                // Taken out and cleared before it runs, so the hook acts at the first step only,
                // even when what it does leads to more steps. The explicit nullptr is needed
                // because a moved-from function need not be empty.
                auto inside = std::move(duringWork_);
                duringWork_ = nullptr;
                inside();
            }
        };
        // The one address a test puts into inUse_ answers an echo, which makes it look taken on
        // the network.
        netfake::script().echo.answers = [this](const std::string& target) {
            return target == inUse_;
        };
        // The process id in the name keeps two runs at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("velmora_win32_window_test_" + std::to_string(::GetCurrentProcessId()));
        std::filesystem::create_directories(folder_);
        journalSetFolder(JOURNAL_OUTPUT_FILE, folder_.string(), "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
        // No size kept from another test or an earlier run.
        ::RegDeleteTreeW(HKEY_CURRENT_USER, TFormVelmora::SIZE_KEY);
    }

    void TearDown() override {
        // The window goes before the script is reset, so it does not meet a network that has lost
        // its answers.
        form_.reset();
        // What the window left in the thread's queue, its WM_QUIT among them.
        MSG message;
        // A WM_QUIT left in the queue would reach the next test, where pumpUntil would take it as
        // the end of that test's window and stop early.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        // The hook is global and a test may have installed it, so it is taken out here for the
        // tests that follow.
        journalSetMessageBoxHook(nullptr);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, TFormVelmora::SIZE_KEY);
        netfake::reset();
        // With an error code remove_all does not throw, so a file still held open does not fail
        // the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Plays the devices' side. A scan request is answered from devices_ as it stands at that
    // moment, so a test can change the network between two scans. A set command is kept byte for
    // byte and carried out on the device it names, so the next scan reports the new address.
    netfake::FakeExchange respond(const netfake::SentDatagram& sent) {
        if (apptest::isScanRequest(sent)) {
            ++scans_;
            return apptest::answerScan(devices_);
        }
        if (apptest::isSetAddress(sent)) {
            // Kept before the search for the device, so a command for an unknown MAC counts too.
            changes_.push_back(sent.bytes);
            for (auto& device : devices_) {
                if (std::equal(device.mac.begin(), device.mac.end(), sent.bytes.begin() + 6))
                    device.address = Ipv4Address::fromBytes(sent.bytes.data() + 12).text();
            }
        }
        // An empty exchange: a set command, like anything that is not a scan request, gets no
        // reply.
        return {};
    }

    // Runs the window's loop until done says so (or 10 s have passed).
    bool pumpUntil(const std::function<bool()>& done) {
        // A wait with a limit, so a condition that never comes true fails the test instead of
        // hanging it. The condition is tested before each message, which means that messages
        // behind the decisive one stay in the queue for the next call.
        const ULONGLONG until = ::GetTickCount64() + 10000;
        while (!done()) {
            if (::GetTickCount64() > until) return false;
            MSG message;
            // With the queue empty the loop sleeps until input comes or 10 ms have passed, so a
            // condition set by another thread without a message is still noticed soon.
            if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                // The window's loop is over, so nothing more can change through it; the condition
                // has its last say. close() and the closing test need this, as their condition may
                // have come true with the same message.
                if (message.message == WM_QUIT) return done();
                // Messages go through the form's own dispatch, so the keys it treats specially
                // work as they do in the program. form_ must therefore be set whenever the loop
                // runs.
                form_->dispatch(message);
            } else {
                ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
        }
        return true;
    }
    void pumpAWhile() {
        // For checks that something does not happen: 100 ms in which an unwanted reaction could
        // show. The result is of no interest, so it is dropped.
        const ULONGLONG until = ::GetTickCount64() + 100;
        pumpUntil([until] { return ::GetTickCount64() > until; });
    }

    void open() {
        // A window made earlier in the same test must have gone through close() first, so that its
        // size is kept and its queue emptied.
        form_ = std::make_unique<TFormVelmora>(::GetModuleHandleW(nullptr));
        ASSERT_TRUE(form_->create(SW_SHOWNORMAL));
        // The first scan starts without a click, so after open() scans_ is one higher and the
        // adapters have been read.
        ASSERT_TRUE(pumpUntil([this] { return form_->Flow->startScanDone(); }));
        pumpAWhile();
    }

    // Posted, not sent: the key takes effect only when the loop runs next, and it passes through
    // the form's dispatch as a typed key does. It goes to the window named here, whether or not
    // that has the focus.
    void key(HWND window, WPARAM code) {
        ::PostMessageW(window, WM_KEYDOWN, code, 0);
        ::PostMessageW(window, WM_KEYUP, code, 0);
    }

    void selectRow(HWND list, int row) {
        // Selected marks the row the form acts on, focused is the row from which the list's own
        // keys move. Selecting alone opens nothing; that takes Enter or a click.
        const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
        ListView_SetItemState(list, row, state, state);
        ::SetFocus(list);
    }

    // Counts since SetUp, with the first scan's steps included. Tests therefore take a reading
    // after open() and compare with it.
    int steps(netfake::Step step) const { return steps_[static_cast<int>(step)]; }

    // Closes the window as the user would and lets its loop end.
    void close() {
        ::PostMessageW(form_->Handle, WM_CLOSE, 0, 0);
        // A null Handle is the sign that the window has been destroyed. Only then is the object
        // released.
        pumpUntil([this] { return form_->Handle == nullptr; });
        form_.reset();
        MSG message;
        // Empties the queue, WM_QUIT included, so that a second open() in the same test can pump
        // again.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Enter on the device list's row, up to the pane it leads to.
    bool pick(int row, HWND pane) {
        // Both conditions are awaited, the pane shown and the work over, as keys sent during work
        // would not act. False means that the pane did not come within the time limit.
        selectRow(form_->ScanTarvikDevicesListV, row);
        key(form_->ScanTarvikDevicesListV, VK_RETURN);
        return pumpUntil([&] { return ::IsWindowVisible(pane) != 0 && !form_->Flow->isWorking(); });
    }

    // The visible pane alone is not enough: after a change a scan may still run with its
    // placeholder row in the list. Waiting for the flow as well means the rows read next are the
    // real ones.
    bool scanPaneBack() {
        return pumpUntil([this] {
            return ::IsWindowVisible(form_->ScanDeviceGB) != 0 && !form_->Flow->isWorking() &&
                   !form_->Flow->processing();
        });
    }

    // Returns -1 if no row is selected. The lists allow one selection, so the first selected row
    // is the only one.
    static int selectedRow(HWND list) { return ListView_GetNextItem(list, -1, LVNI_SELECTED); }

    // The list sorts by MAC, not by the order in devices_: 00-0A comes before 00-11, so with
    // {motor, pump} Pump is row 0 and Motor-A row 1. Most expected row numbers below follow from
    // this.
    const FakeDevice motor{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "192.168.1.20", "Motor-A"};
    const FakeDevice pump{{0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, "192.168.1.21", "Pump"};

    std::filesystem::path folder_;
    std::unique_ptr<TFormVelmora> form_;
    // What the network holds now. respond() also writes to it when a set command names one of
    // these MACs.
    std::vector<FakeDevice> devices_;
    // Counts from SetUp on, not from the last open(); a test that opens several windows sets it
    // back itself.
    int scans_ = 0;
    // The bytes of each set command, in the order sent.
    std::vector<std::vector<uint8_t>> changes_;
    std::string inUse_;
    // Set after open(), or it would already run in the first scan. It is called from the work, so
    // it posts input and reads state but must not pump.
    std::function<void()> duringWork_;
    // Indexed by netfake::Step, so the array needs as many places as that enum has values.
    int steps_[3] = {};
};

TEST_F(Win32WindowTest, TheFormHasItsPlacesCaptionsAndColumns) {
    devices_ = {motor};
    open();
    TFormVelmora& f = *form_;
    RECT client{};
    ::GetClientRect(f.Handle, &client);
    EXPECT_EQ(client.right, 600);
    EXPECT_EQ(client.bottom, 220);
    EXPECT_EQ(text(f.Handle), "Velmora");

    // Right and bottom in these rows are width and height. The change button at 427 with a width
    // of 145 ends at 572, inside its pane's 580. The hidden panes are measured as well, since a
    // window keeps its place while it is not shown.
    const struct {
        HWND window;
        RECT place;
        const char* text;
    } controls[] = {
        {f.ScanDeviceGB, {8, 8, 580, 161}, "Scan Tarvik device"},
        {f.ScanNetBoardGB, {8, 8, 580, 161}, "Network board on your PC"},
        {f.VelmoraDeviceGB, {8, 8, 580, 161}, "Change device IP address"},
        {f.Label2,
         {10, 24, 480, 16},
         "Select the Tarvik device you want to change the IP Address:"},
        {f.BScan, {495, 12, 75, 25}, "Scan"},
        {f.ScanTarvikDevicesListV, {10, 42, 560, 113}, ""},
        {f.Label1, {10, 24, 480, 16}, "Select the network board connected to the desired network:"},
        {f.ScanNetworkBoardListV, {10, 42, 560, 113}, ""},
        {f.Label9, {8, 40, 116, 16}, "Device IP address:"},
        {f.IPAdd0_Edit, {128, 32, 33, 21}, "255"},
        {f.IPAdd1_Edit, {168, 32, 33, 21}, "255"},
        {f.IPAdd2_Edit, {208, 32, 33, 21}, "255"},
        {f.IPAdd3_Edit, {248, 32, 33, 21}, "255"},
        {f.Label8, {8, 80, 116, 16}, "Device MAC address:"},
        {f.MACAddress_Label, {128, 80, 160, 16}, "---"},
        {f.Mask_Label, {8, 60, 116, 16}, "Subnet mask:"},
        {f.DeviceText_Label, {8, 98, 262, 16}, ""},
        {f.MaskNote_Label, {8, 116, 262, 40}, ""},
        {f.Label3, {297, 28, 100, 16}, "Warning !"},
        {f.Label4,
         {298, 47, 257, 44},
         "IP Address will be changed only if there is no active TCP/IP connection. "},
        {f.BackB, {275, 112, 145, 41}, "Back"},
        {f.VelmoraDeviceB, {427, 112, 145, 41}, "Change IP address device"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.text);
        const RECT place = placeOf(c.window);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.right, c.place.right);
        EXPECT_EQ(place.bottom, c.place.bottom);
        EXPECT_EQ(text(c.window), c.text);
    }
    EXPECT_TRUE(::IsWindowVisible(f.ScanDeviceGB));
    EXPECT_FALSE(::IsWindowVisible(f.ScanNetBoardGB));
    EXPECT_FALSE(::IsWindowVisible(f.VelmoraDeviceGB));

    // Titles are compared in full, widths only as far as given: the device list has seven columns
    // and six widths, so Network's is not fixed.
    const struct {
        HWND list;
        std::vector<std::string> titles;
        std::vector<int> widths;
    } lists[] = {
        {f.ScanTarvikDevicesListV,
         {"MAC Address", "IP Address", "Type", "Ver FW", "Ver HW", "Name", "Network"},
         {120, 100, 40, 50, 50, 90}},
        {f.ScanNetworkBoardListV,
         {"Name", "IP Address", "MAC Address", "Description"},
         {120, 100, 120, 220}},
    };
    for (const auto& l : lists) {
        HWND header = ListView_GetHeader(l.list);
        ASSERT_EQ(Header_GetItemCount(header), static_cast<int>(l.titles.size()));
        for (size_t c = 0; c < l.titles.size(); ++c) {
            wchar_t title[64] = {};
            HDITEMW item{};
            // Only the fields named in the mask are filled in; text needs the buffer and its size
            // set beforehand.
            item.mask = HDI_TEXT;
            item.pszText = title;
            item.cchTextMax = 64;
            Header_GetItem(header, static_cast<int>(c), &item);
            EXPECT_EQ(wintext::toUtf8(title), l.titles[c]);
            if (c < l.widths.size()) {
                EXPECT_EQ(ListView_GetColumnWidth(l.list, static_cast<int>(c)), l.widths[c]);
            }
        }
        const DWORD extended = ListView_GetExtendedListViewStyle(l.list);
        EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
        EXPECT_TRUE(::GetWindowLongW(l.list, GWL_STYLE) & LVS_SINGLESEL);
    }
    EXPECT_EQ(statusText(f.StatusBar1, 0), "1 device on 1 network");
    EXPECT_EQ(statusText(f.StatusBar1, 1), "v1.2 15/02/2012");
    // Left, top and width only: a combo takes its closed height from the font.
    const RECT mask = placeOf(f.Mask_Combo);
    EXPECT_EQ(mask.left, 128);
    EXPECT_EQ(mask.top, 56);
    EXPECT_EQ(mask.right, 165);
}

// Escape in the adapter pane or the change pane: the scan pane as it was, no new scan,
// the device picked selected; in the scan pane it does nothing. The adapter pane's
// status line and the change pane name the device picked.
TEST_F(Win32WindowTest, EscapeLeadsBackToTheScanPaneWithTheDevicePickedSelected) {
    // The number of adapters decides the way: with two the pick leads to the adapter pane, with
    // one there is nothing to choose and the change pane opens at once.
    const struct {
        const char* name;
        std::vector<std::string> adapters;  // eth0's addresses, then eth1's (if any)
        bool adapterPane;
    } cases[] = {
        {"from the adapter pane", {"192.168.1.10", "10.9.9.9"}, true},
        {"from the change pane", {"192.168.1.10"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices_ = {motor, pump};
        // Set before open(), because the first scan already reads the adapters.
        netfake::script().adapters = {netfake::adapter("eth0", {c.adapters[0]})};
        if (c.adapters.size() > 1)
            netfake::script().adapters.push_back(netfake::adapter("eth1", {c.adapters[1]}));
        open();
        HWND list = form_->ScanTarvikDevicesListV;
        key(list, VK_ESCAPE);  // the scan pane: nothing
        pumpAWhile();
        EXPECT_EQ(scans_, 1);
        EXPECT_TRUE(::IsWindowVisible(form_->ScanDeviceGB));

        // Taken before the pick, which writes its own text to the status line; Escape has to bring
        // this one back.
        const std::string scanStatus = statusText(form_->StatusBar1, 0);
        HWND pane = c.adapterPane ? form_->ScanNetBoardGB : form_->VelmoraDeviceGB;
        ASSERT_TRUE(pick(1, pane));  // Motor-A, below Pump
        if (c.adapterPane) {
            EXPECT_NE(statusText(form_->StatusBar1, 0).find("Motor-A"), std::string::npos);
        } else {
            EXPECT_EQ(text(form_->DeviceText_Label), form_->Flow->deviceText());
            EXPECT_NE(text(form_->DeviceText_Label).find("Motor-A"), std::string::npos);
            EXPECT_NE(text(form_->DeviceText_Label).find("192.168.1.20"), std::string::npos);
        }
        // Clears the selection by hand, so that row 1 found selected later is the form's doing and
        // not a leftover of the pick.
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        // To the control that has the focus at that moment, as a real keyboard would send it.
        key(::GetFocus(), VK_ESCAPE);
        ASSERT_TRUE(scanPaneBack());
        EXPECT_FALSE(::IsWindowVisible(pane));
        EXPECT_EQ(scans_, 1);
        EXPECT_EQ(selectedRow(list), 1);
        EXPECT_EQ(::GetFocus(), list);
        EXPECT_EQ(statusText(form_->StatusBar1, 0), scanStatus);
        close();
        // The next case expects one scan for its own window.
        scans_ = 0;
    }
}

// The change pane offers the class mask and the adapter's own, says how the one chosen
// stands to the adapter's network, and sends the one chosen.
TEST_F(Win32WindowTest, TheChangePaneOffersTheMaskAndSendsTheOneChosen) {
    devices_ = {motor};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10/16"})};
    open();
    ASSERT_TRUE(pick(0, form_->VelmoraDeviceGB));
    HWND combo = form_->Mask_Combo;
    const std::vector<std::string>& choices = form_->Flow->maskChoices();
    ASSERT_EQ(choices.size(), 2u);
    ASSERT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
    for (int i = 0; i < 2; ++i) {
        wchar_t item[64] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(wintext::toUtf8(item), choices[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(choices[1], "255.255.0.0 (eth0)");
    // The class mask is chosen at first. It does not match the adapter's /16, so the note has
    // something to say; for the adapter's own mask it is empty.
    EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_FALSE(form_->Flow->maskNote().empty());
    EXPECT_EQ(text(form_->MaskNote_Label), form_->Flow->maskNote());

    // The adapter's own, chosen with the keyboard.
    ::SetFocus(combo);
    // In a closed combo the Down key moves the choice itself, here from 0 to 1, and the flow hears
    // of it through the combo's message.
    key(combo, VK_DOWN);
    ASSERT_TRUE(pumpUntil([this] { return form_->Flow->maskChoice() == 1; }));
    EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(text(form_->MaskNote_Label), "");

    ::SetWindowTextW(form_->IPAdd3_Edit, L"50");
    ::SetFocus(form_->IPAdd3_Edit);
    key(form_->IPAdd3_Edit, VK_RETURN);
    // The command is recorded while the work still runs, so both its arrival and the end of the
    // work are awaited.
    ASSERT_TRUE(pumpUntil([this] { return !changes_.empty() && !form_->Flow->isWorking(); }));
    // Compared as whole bytes, so MAC, address and mask must all be right: the first three bytes
    // come from the device's address, 50 from the box, and the mask from the second choice.
    EXPECT_EQ(changes_[0], buildSetAddressCommand(motor.mac, {192, 168, 1, 50}, {255, 255, 0, 0}));
}

// After Back or a change the list keeps its scroll position and selects the device
// acted on.
TEST_F(Win32WindowTest, AfterBackOrAChangeTheListKeepsItsPlaceAndSelectsTheDevice) {
    const struct {
        const char* name;
        bool change;
    } cases[] = {{"Back", false}, {"a change", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices_.clear();
        // The last MAC byte runs with i, so row n is device n: row 28 is Device28 at
        // 192.168.1.128. The addresses end at .139, which leaves .250 free for the change.
        for (uint8_t i = 0; i < 40; ++i)
            devices_.push_back({{0x00, 0x11, 0x22, 0x33, 0x44, i},
                                "192.168.1." + std::to_string(100 + i),
                                "Device" + std::to_string(i)});
        open();
        HWND list = form_->ScanTarvikDevicesListV;
        ASSERT_EQ(ListView_GetItemCount(list), 40);
        // Scrolls the list down. The check that top is above 0 makes sure of it, as an unscrolled
        // list would pass the later comparison without showing anything.
        ListView_EnsureVisible(list, 30, FALSE);
        const int top = ListView_GetTopIndex(list);
        ASSERT_GT(top, 0);
        ASSERT_TRUE(pick(28, form_->VelmoraDeviceGB));
        const std::string mac = cell(list, 28, 0);
        if (c.change) {
            ::SetWindowTextW(form_->IPAdd3_Edit, L"250");
            key(form_->IPAdd3_Edit, VK_RETURN);
        } else {
            ::SetFocus(form_->BackB);
            key(form_->BackB, VK_RETURN);
        }
        ASSERT_TRUE(scanPaneBack());
        // Back must send nothing, a change one command. The row stays 28 even with the new address
        // .250, because the order goes by MAC.
        EXPECT_EQ(changes_.size(), c.change ? 1u : 0u);
        EXPECT_EQ(ListView_GetTopIndex(list), top);
        ASSERT_EQ(selectedRow(list), 28);
        EXPECT_EQ(cell(list, 28, 0), mac);
        close();
        // The next case counts its own commands from zero.
        changes_.clear();
    }
}

// Type-ahead in the device list finds a device by its MAC (as people write it) or its
// name; keys that come far apart begin a new text.
TEST_F(Win32WindowTest, TypeAheadFindsADeviceByMacOrName) {
    const FakeDevice valve{{0x00, 0x50, 0xC2, 0x8E, 0x16, 0x3B}, "192.168.1.22", "Valve"};
    devices_ = {motor, pump, valve};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    // Rows: Pump (00-0A-...), Motor-A (00-11-...), Valve (00-50-...).
    const struct {
        const char* typed;
        int row;  // -1: the selection stays (no device begins so)
    } cases[] = {
        {"mo", 1},     {"PU", 0},       {"va", 2},     {"00-11", 1},
        {"0050c2", 2}, {"00:0a:0b", 0}, {"motorx", 1}, {"zz", -1},
    };
    // Message times in milliseconds, made up by the test, so the pause between keys is exact and
    // nobody has to wait for it.
    DWORD time = 100000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        // Each case starts from row 2, so a text without a match shows as an unchanged 2.
        selectRow(list, 2);
        time += 5000;  // a new text
        for (const char* k = c.typed; *k != '\0'; ++k) {
            // Keys of one text are 1 ms apart and so belong together. For motorx the first five
            // letters lead to row 1; the x matches nothing and the selection stays there.
            MSG message{list, WM_CHAR, static_cast<WPARAM>(*k), 0, time++, {}};
            form_->dispatch(message);
        }
        EXPECT_EQ(selectedRow(list), c.row < 0 ? 2 : c.row);
    }
    // Typed slowly, each key begins anew.
    for (const char k : {'m', 'p'}) {
        time += 5000;
        MSG message{list, WM_CHAR, static_cast<WPARAM>(k), 0, time, {}};
        form_->dispatch(message);
    }
    EXPECT_EQ(selectedRow(list), 0);
}

// The window is resizable: its first size is the least, the lists grow with it, the
// buttons keep to their corners, and the size is kept for the next start.
TEST_F(Win32WindowTest, TheWindowGrowsFromItsFirstSizeAndKeepsItsSize) {
    devices_ = {motor};
    open();
    TFormVelmora& f = *form_;
    EXPECT_TRUE(::GetWindowLongW(f.Handle, GWL_STYLE) & WS_THICKFRAME);
    RECT outer{};
    ::GetWindowRect(f.Handle, &outer);
    // The window is asked directly for its limits, as the system does while a user drags the
    // border. The tracking size includes the frame, so it must equal the outer size measured just
    // before.
    MINMAXINFO limits{};
    ::SendMessageW(f.Handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, outer.right - outer.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, outer.bottom - outer.top);

    ::SetWindowPos(f.Handle, nullptr, 0, 0, outer.right - outer.left + 100,
                   outer.bottom - outer.top + 60, SWP_NOMOVE | SWP_NOZORDER);
    pumpAWhile();
    RECT client{};
    ::GetClientRect(f.Handle, &client);
    // 600 + 100 and 220 + 60, as the frame does not grow. All places below are worked out for this
    // client area, so there is no point in going on without it.
    ASSERT_EQ(client.right, 700);
    ASSERT_EQ(client.bottom, 280);
    // Compared with the first size: a list grows from 560 by 113 to 660 by 173, Back keeps its
    // size and moves from (275, 112) to (375, 172), and Scan moves only sideways, being tied to
    // the upper edge.
    const struct {
        HWND window;
        RECT place;
        const char* name;
    } places[] = {
        {f.ScanDeviceGB, {8, 8, 680, 221}, "scan pane"},
        {f.ScanNetBoardGB, {8, 8, 680, 221}, "adapter pane"},
        {f.VelmoraDeviceGB, {8, 8, 680, 221}, "change pane"},
        {f.ScanTarvikDevicesListV, {10, 42, 660, 173}, "device list"},
        {f.ScanNetworkBoardListV, {10, 42, 660, 173}, "adapter list"},
        {f.BScan, {595, 12, 75, 25}, "Scan"},
        {f.BackB, {375, 172, 145, 41}, "Back"},
        {f.VelmoraDeviceB, {527, 172, 145, 41}, "change button"},
        {f.IPAdd3_Edit, {248, 32, 33, 21}, "last address box"},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        const RECT place = placeOf(p.window);
        EXPECT_EQ(place.left, p.place.left);
        EXPECT_EQ(place.top, p.place.top);
        EXPECT_EQ(place.right, p.place.right);
        EXPECT_EQ(place.bottom, p.place.bottom);
    }

    // Kept for the next start.
    close();
    // A new form object, so the size can come only from what the first window stored under
    // SIZE_KEY. The list's width shows that the controls were laid out for it too.
    open();
    ::GetClientRect(form_->Handle, &client);
    EXPECT_EQ(client.right, 700);
    EXPECT_EQ(client.bottom, 280);
    EXPECT_EQ(placeOf(form_->ScanTarvikDevicesListV).right, 660);
}

TEST_F(Win32WindowTest, TheFirstScanListsTheDevicesInOrderWithTheirRecords) {
    // Given in the wrong order on purpose, so that the list has to sort them.
    devices_ = {motor, pump};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    EXPECT_EQ(scans_, 1);
    ASSERT_EQ(ListView_GetItemCount(list), 2);
    const std::vector<std::string> first = {
        "00-0A-0B-0C-0D-0E", "192.168.1.21", "5.2", "2.3", "1.0", "Pump"};
    // The first six columns; the seventh, Network, is not compared here.
    for (int c = 0; c < 6; ++c) EXPECT_EQ(cell(list, 0, c), first[static_cast<size_t>(c)]);
    EXPECT_EQ(cell(list, 1, 0), "00-11-22-33-44-55");
    EXPECT_TRUE(::IsWindowEnabled(list));
    EXPECT_TRUE(::IsWindowEnabled(form_->BScan));
    EXPECT_EQ(::GetFocus(), list);
}

TEST_F(Win32WindowTest, DuringWorkTheControlsAreGreyedAndNoInputActsAfterwards) {
    devices_ = {motor};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    selectRow(list, 0);
    // Empty until the hook has run, so a hook that was never called fails the comparisons instead
    // of passing with a default.
    std::optional<bool> listEnabled;
    std::optional<int> rowsDuring;
    std::string captionDuring;
    // Looks at the window while the scan runs, then leaves an Enter and a click on Scan in its
    // queue. The list holds one placeholder row at that time, not the device.
    duringWork_ = [&] {
        listEnabled = ::IsWindowEnabled(list) != 0;
        rowsDuring = ListView_GetItemCount(list);
        captionDuring = cell(list, 0, 0);
        // Enter on the device row, typed while the scan runs.
        key(list, VK_RETURN);
        ::PostMessageW(form_->BScan, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        ::PostMessageW(form_->BScan, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    };
    form_->Flow->BScanClick();
    pumpAWhile();

    EXPECT_EQ(listEnabled, false);
    EXPECT_EQ(rowsDuring, 1);
    EXPECT_EQ(captionDuring, "Processing...");
    EXPECT_FALSE(::IsWindowVisible(form_->ScanNetBoardGB));
    EXPECT_FALSE(::IsWindowVisible(form_->VelmoraDeviceGB));
    // One scan from open() and one from the direct call. A third would mean that the click posted
    // during the work had started one later.
    EXPECT_EQ(scans_, 2);
    EXPECT_TRUE(::IsWindowVisible(form_->ScanDeviceGB));
    EXPECT_TRUE(::IsWindowEnabled(list));
}

TEST_F(Win32WindowTest, EnterLeadsFromADeviceRowToTheChangePane) {
    devices_ = {motor};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    // The baseline for the next check: an Enter that acted would read the adapters again.
    const int reads = steps(netfake::Step::Adapters);  // the scan's own
    key(list, VK_RETURN);                              // no row chosen: nothing
    pumpAWhile();
    EXPECT_EQ(steps(netfake::Step::Adapters), reads);

    selectRow(list, 0);
    key(list, VK_RETURN);
    ASSERT_TRUE(pumpUntil([this] { return ::IsWindowVisible(form_->VelmoraDeviceGB) != 0; }));
    EXPECT_EQ(text(form_->MACAddress_Label), "00-11-22-33-44-55");
    EXPECT_EQ(text(form_->IPAdd0_Edit) + "." + text(form_->IPAdd1_Edit) + "." +
                  text(form_->IPAdd2_Edit) + "." + text(form_->IPAdd3_Edit),
              "192.168.1.?");
    EXPECT_EQ(::GetFocus(), form_->IPAdd3_Edit);
    EXPECT_EQ(statusText(form_->StatusBar1, 0),
              "Type the last byte of the new address, then press Enter");
}

// A list's click is a press and a release in it: on a row it acts, on empty space it
// reads the adapters and leaves no row selected.
TEST_F(Win32WindowTest, AClickInTheDeviceListActsOnTheRowUnderIt) {
    devices_ = {motor, pump};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    // Both halves are posted at the same point in the list's client coordinates and take effect
    // when the loop runs.
    auto click = [&](POINT at) {
        ::PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        ::PostMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    };
    RECT client{};
    ::GetClientRect(list, &client);
    selectRow(list, 0);
    const int reads = steps(netfake::Step::Adapters);  // the scan's own
    // Three pixels above the lower edge; two rows do not reach that far down.
    click({5, client.bottom - 3});                     // below the rows
    ASSERT_TRUE(pumpUntil([&] { return steps(netfake::Step::Adapters) == reads + 1; }));
    pumpAWhile();
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), -1);
    EXPECT_TRUE(::IsWindowVisible(form_->ScanDeviceGB));

    RECT row{};
    ListView_GetItemRect(list, 1, &row, LVIR_BOUNDS);
    // The middle of row 1's height and 20 pixels in from its left edge, so the point lies in the
    // first column.
    click({row.left + 20, (row.top + row.bottom) / 2});
    ASSERT_TRUE(pumpUntil([this] { return ::IsWindowVisible(form_->VelmoraDeviceGB) != 0; }));
    EXPECT_EQ(text(form_->MACAddress_Label), "00-11-22-33-44-55");
    // One read for each of the two clicks.
    EXPECT_EQ(steps(netfake::Step::Adapters), reads + 2);
}

// Through the system's input, as a mouse makes it: the double-click's second press
// lands where the adapter list now stands, and takes nothing.
TEST_F(Win32WindowTest, ADoubleClickOnADeviceActsOnceAndLeavesTheAdapterPaneOpen) {
    devices_ = {motor};
    // Two adapters, so that the first click stops at the adapter pane and the second has a list to
    // land on.
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.9.9.9"})};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    const int reads = steps(netfake::Step::Adapters);  // the scan's own
    RECT row{};
    ListView_GetItemRect(list, 0, &row, LVIR_BOUNDS);
    // SendInput works on the screen, not on a window, so the point is converted while the list
    // still stands there.
    POINT at{row.left + 20, (row.top + row.bottom) / 2};
    ::ClientToScreen(list, &at);
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    auto click = [&] {
        INPUT inputs[3] = {};
        for (INPUT& input : inputs) input.type = INPUT_MOUSE;
        // Absolute moves use 0 to 65535 across the screen whatever its size. On a screen 1024
        // wide, x = 1023 gives 65535 and x = 0 gives 0.
        inputs[0].mi.dx = at.x * 65535 / (width - 1);
        inputs[0].mi.dy = at.y * 65535 / (height - 1);
        inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        // The buttons carry no position and act where the pointer is, so the move has to come
        // first in the array.
        inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        ::SendInput(3, inputs, sizeof(INPUT));
    };
    std::atomic<bool> secondSent{false};
    // A thread of its own, because the window must go on handling messages between the clicks. The
    // wait in it is at most 80 times 5 ms, so 400 ms, below the system's usual double-click time
    // of 500 ms.
    std::thread mouse([&] {
        click();
        // The second click once the first has opened the adapter pane and its work is
        // over (the list no longer greyed), within the double-click time.
        for (int i = 0; i < 80 && !(::IsWindowVisible(form_->ScanNetBoardGB) &&
                                    ::IsWindowEnabled(form_->ScanNetworkBoardListV));
             ++i)
            ::Sleep(5);
        click();
        secondSent = true;
    });
    // Kept in a variable so that the thread is joined before an assertion can leave the test.
    const bool sent = pumpUntil([&] { return secondSent.load(); });
    mouse.join();
    ASSERT_TRUE(sent);
    pumpAWhile();

    EXPECT_TRUE(::IsWindowVisible(form_->ScanNetBoardGB));
    EXPECT_FALSE(::IsWindowVisible(form_->VelmoraDeviceGB));
    // Only the first click read the adapters. A second press that acted would have picked an
    // adapter and opened the change pane.
    EXPECT_EQ(steps(netfake::Step::Adapters), reads + 1);
    EXPECT_EQ(steps(netfake::Step::Echo), 0);
}

// Reads the next popup menu's items (text and whether they are enabled), then
// presses keys in it.
std::vector<std::pair<std::string, bool>> menuOfNextPopup(std::vector<WPARAM> keys) {
    // To be called from a thread other than the window's, which sits in the menu's loop until the
    // menu closes. The search lasts about 5 s (500 times 10 ms), and an empty result means that no
    // menu was found.
    std::vector<std::pair<std::string, bool>> items;
    for (int i = 0; i < 500; ++i) {
        // #32768 is the system's window class for popup menus. The popup's window then tells its
        // menu handle through MN_GETHMENU.
        HWND popup = ::FindWindowW(L"#32768", nullptr);
        if (popup != nullptr && ::IsWindowVisible(popup)) {
            auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
            for (int item = 0; menu != nullptr && item < ::GetMenuItemCount(menu); ++item) {
                wchar_t title[64] = {};
                ::GetMenuStringW(menu, static_cast<UINT>(item), title, 64, MF_BYPOSITION);
                const UINT state = ::GetMenuState(menu, static_cast<UINT>(item), MF_BYPOSITION);
                // A separator has no text and cannot be chosen, so it would only disturb the
                // comparison.
                if (state & MF_SEPARATOR) continue;
                items.emplace_back(wintext::toUtf8(title),
                                   (state & (MF_GRAYED | MF_DISABLED)) == 0);
            }
            // Posted in the given order after the items are read, since the last key, Enter or
            // Escape, closes the menu and its handle may go with it.
            for (WPARAM key : keys) {
                ::PostMessageW(popup, WM_KEYDOWN, key, 0);
                ::PostMessageW(popup, WM_KEYUP, key, 0);
            }
            return items;
        }
        ::Sleep(10);
    }
    return items;
}

std::string clipboardText() {
    std::string out;
    // Another program may hold the clipboard; the result is then empty, as it is when no text is
    // there.
    if (!::OpenClipboard(nullptr)) return out;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        // The memory belongs to the clipboard, so the text is copied while locked and the handle
        // is not freed.
        if (const auto* wide = static_cast<const wchar_t*>(::GlobalLock(data))) {
            out = wintext::toUtf8(wide);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return out;
}

TEST_F(Win32WindowTest, TheDeviceListsMenuHoldsCopyCopyAllAndExportAndCopies) {
    devices_ = {motor, pump};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    using Items = std::vector<std::pair<std::string, bool>>;
    // One round with the menu: the reader waits for it, the posted message opens it, and the keys
    // close it. done is set after items is filled, and join() comes before items is used here.
    auto openMenu = [&](std::vector<WPARAM> keys) {
        Items items;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            items = menuOfNextPopup(std::move(keys));
            done = true;
        });
        ::PostMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), -1);
        pumpUntil([&] { return done.load(); });
        reader.join();
        // Gives the command chosen in the menu time to be carried out before the caller looks at
        // its effect.
        pumpAWhile();
        return items;
    };
    // No row chosen: Copy greyed.
    EXPECT_EQ(openMenu({VK_ESCAPE}), (Items{{"Copy\tCtrl+C", false},
                                            {"Copy all", true},
                                            {"Export CSV\u2026", true},
                                            {"Apply address plan\u2026", true},
                                            {"Refresh every 5 s", true}}));
    selectRow(list, 1);
    // Down twice from no highlighted item: Copy first, then Copy all.
    const Items chosen = openMenu({VK_DOWN, VK_DOWN, VK_RETURN});  // Copy all
    EXPECT_EQ(chosen.size(), 5u);
    EXPECT_TRUE(chosen.front().second);
    // Both devices although only row 1 is selected: a header line, then the rows in the list's
    // order, with tabs between the cells and a line end after each row.
    EXPECT_EQ(clipboardText(),
              "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\r\n"
              "00-0A-0B-0C-0D-0E\t192.168.1.21\t5.2\t2.3\t1.0\tPump\teth0\r\n"
              "00-11-22-33-44-55\t192.168.1.20\t5.2\t2.3\t1.0\tMotor-A\teth0\r\n");
}

// "Refresh every 5 s" from the menu: the window's timer scans again, and a device that
// came meanwhile is listed, marked new.
TEST_F(Win32WindowTest, TheMenusRefreshScansEveryFiveSeconds) {
    devices_ = {motor};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    std::atomic<bool> chosen{false};
    std::thread reader([&] {
        // Five times Down reaches the fifth item, as the keys pass over separators.
        menuOfNextPopup({VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
        chosen = true;
    });
    ::PostMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), -1);
    // chosen tells that the keys have been posted, refreshOn() that the menu's command has
    // arrived. join() must follow before anything can leave the test, as destroying a joinable
    // thread ends the program.
    pumpUntil([&] { return chosen.load() && form_->Flow->refreshOn(); });
    reader.join();
    ASSERT_TRUE(form_->Flow->refreshOn());

    devices_ = {motor, pump};
    // Waits for a scan after the one from open(), and for its end, so the rows are complete. The 5
    // s interval lies within the wait's limit of 10 s.
    ASSERT_TRUE(pumpUntil([this] { return scans_ >= 2 && !form_->Flow->isBusy(); }));
    ASSERT_EQ(ListView_GetItemCount(list), 2);
    EXPECT_EQ(cell(list, 0, 0), "00-0A-0B-0C-0D-0E");
    EXPECT_EQ(form_->Flow->rowMarks(*form_->Flow->devices()[0]).mark, VelmoraRowMark::New);
    form_->Flow->setRefresh(false);
}

TEST_F(Win32WindowTest, ThePlanDialogPreviewsAppliesAndExportsAPlan) {
    devices_ = {motor, pump};
    open();
    form_->ApplyPlanActionExecute();
    ASSERT_NE(form_->PlanDialog, nullptr);
    TPlanDialog& dialog = *form_->PlanDialog;
    EXPECT_TRUE(::IsWindowVisible(dialog.Handle));
    EXPECT_EQ(text(dialog.Handle), "Apply address plan");
    EXPECT_FALSE(::IsWindowEnabled(form_->Handle)) << "window-modal";
    EXPECT_FALSE(::IsWindowEnabled(dialog.ApplyB));
    EXPECT_FALSE(::IsWindowEnabled(dialog.ExportCsvB));
    EXPECT_EQ(text(dialog.ChooseFileB), "Choose file\u2026");
    EXPECT_EQ(text(dialog.ExportCsvB), "Export CSV\u2026");

    // Two rows exchange the devices' addresses, the third names a MAC that is not on the network.
    // The file is written and closed within the one statement, before the dialog reads it.
    const std::filesystem::path plan = folder_ / "plan.csv";
    std::ofstream(plan, std::ios::binary)
        << "mac,ip,name\r\n00-11-22-33-44-55,192.168.1.21,Motor-A\r\n"
           "00-0A-0B-0C-0D-0E,192.168.1.20,\r\n00-11-22-33-44-66,192.168.1.30,\r\n";
    dialog.openPlan(plan.wstring());
    // Reads one column from top to bottom; column 5 holds each row's state, before and after
    // applying.
    auto column = [&](int c) {
        std::vector<std::string> cells;
        for (int row = 0; row < ListView_GetItemCount(dialog.PlanRowsListV); ++row)
            cells.push_back(cell(dialog.PlanRowsListV, row, c));
        return cells;
    };
    EXPECT_EQ(column(5), (std::vector<std::string>{"planned", "planned", "not-found"}));
    EXPECT_EQ(text(dialog.PlanFileEdit), plan.string());
    EXPECT_TRUE(::IsWindowEnabled(dialog.ApplyB));
    EXPECT_TRUE(changes_.empty()) << "the preview sends nothing";

    // Filled only by the hook; an empty optional equals neither true nor false, so a hook that did
    // not run is noticed.
    std::optional<bool> applyEnabled;
    std::optional<bool> closeEnabled;
    std::string during;
    duringWork_ = [&] {
        applyEnabled = ::IsWindowEnabled(dialog.ApplyB) != 0;
        closeEnabled = ::IsWindowEnabled(dialog.CloseB) != 0;
        during = text(dialog.PlanStatusLabel);
    };
    dialog.ApplyBClick();
    EXPECT_EQ(applyEnabled, false);
    EXPECT_EQ(closeEnabled, false);
    // The hook runs at the first network step, so no row is done yet.
    EXPECT_EQ(during, "Applying: 0 of 3 rows done");
    EXPECT_EQ(column(5), (std::vector<std::string>{"changed", "changed", "not-found"}));
    EXPECT_EQ(text(dialog.PlanStatusLabel), "3 rows: 2 changed, 1 not-found");
    EXPECT_EQ(::SendMessageW(dialog.PlanProgressBar, PBM_GETPOS, 0, 0), 3);
    // The number of commands sent, which is not the number of changed rows: three against two.
    EXPECT_EQ(changes_.size(), 3u);
    HWND devices = form_->ScanTarvikDevicesListV;
    ASSERT_EQ(ListView_GetItemCount(devices), 2);
    // The list behind the dialog already shows the exchange: Pump in row 0 has Motor-A's old .20,
    // Motor-A in row 1 has Pump's old .21.
    EXPECT_EQ(cell(devices, 0, 1), "192.168.1.20");
    EXPECT_EQ(cell(devices, 1, 1), "192.168.1.21");
    EXPECT_TRUE(::IsWindowEnabled(dialog.ExportCsvB));

    dialog.CloseBClick();
    // The pointer goes back to null only while the loop runs, so the test pumps for it. dialog is
    // a reference to that object and must not be used from here on.
    ASSERT_TRUE(pumpUntil([this] { return form_->PlanDialog == nullptr; }));
    EXPECT_TRUE(::IsWindowEnabled(form_->Handle));
}

// Enter in the box answers No: the box's default button.
TEST_F(Win32WindowTest, TheInUseQuestionDefaultsToNo) {
    devices_ = {motor};
    open();
    selectRow(form_->ScanTarvikDevicesListV, 0);
    key(form_->ScanTarvikDevicesListV, VK_RETURN);
    ASSERT_TRUE(pumpUntil([this] { return ::IsWindowVisible(form_->VelmoraDeviceGB) != 0; }));
    ::SetWindowTextW(form_->IPAdd3_Edit, L"77");
    // Set before Enter, so the check for a taken address gets its echo and the question comes up.
    inUse_ = "192.168.1.77";
    {
        // Created before the key is posted, since the box holds this thread until it is answered.
        // The block ends the object, and with it the thread, before the last checks.
        BoxAnswer answer(L"Warning", VK_RETURN);
        key(form_->IPAdd3_Edit, VK_RETURN);
        // The box seen is not enough: the flow's status shows that the answer has been taken and
        // how it was understood.
        ASSERT_TRUE(pumpUntil(
            [&] { return answer.seen && form_->Flow->status() == "Nothing was changed"; }));
        EXPECT_EQ(answer.ownerThread.load(), ::GetCurrentThreadId());
    }
    EXPECT_TRUE(changes_.empty());
    EXPECT_TRUE(::IsWindowVisible(form_->VelmoraDeviceGB));
    // After No the pane is ready for another try: the button works again and the focus is back in
    // the last address box.
    EXPECT_TRUE(::IsWindowEnabled(form_->VelmoraDeviceB));
    EXPECT_EQ(::GetFocus(), form_->IPAdd3_Edit);
}

TEST_F(Win32WindowTest, AJournalBoxFromTheWorkShowsOnTheWindowsThread) {
    // Before open(), so the hook is in place when the first scan runs.
    TFormVelmora::installJournalBox();
    // Answers each request with a frame of one byte instead of device records, so the list stays
    // empty. respond() is out of use in this test.
    netfake::script().responder = [](const netfake::SentDatagram&) {
        const uint8_t unknownVariable[] = {0x7E};
        netfake::FakeExchange exchange;
        exchange.datagrams.push_back(
            {buildFrame(FRAME_IP_PACKET, 0, unknownVariable, sizeof unknownVariable)});
        return exchange;
    };
    // Started before open() because the box comes up inside it, and ended by reset() afterwards.
    std::optional<BoxAnswer> answer;
    answer.emplace(nullptr, VK_RETURN);
    open();
    EXPECT_TRUE(answer->seen.load());
    // The box belongs to the thread that runs the window's loop, which is the test's own, although
    // the work brought it up.
    EXPECT_EQ(answer->ownerThread.load(), ::GetCurrentThreadId());
    answer.reset();
    EXPECT_TRUE(::IsWindowEnabled(form_->BScan));
    EXPECT_EQ(ListView_GetItemCount(form_->ScanTarvikDevicesListV), 0);
}

TEST_F(Win32WindowTest, ClosingDuringWorkClosesOnceTheWorkHasReturned) {
    devices_ = {motor};
    open();
    bool visibleDuringWork = false;
    // Posts the close in the middle of the second scan and looks after 100 ms whether the window
    // is still there.
    duringWork_ = [&] {
        ::PostMessageW(form_->Handle, WM_CLOSE, 0, 0);
        ::Sleep(100);  // the window's thread has had the close by now
        visibleDuringWork = ::IsWindowVisible(form_->Handle) != 0;
    };
    form_->Flow->BScanClick();
    // Nothing else closes the window, so the close posted during the work was kept and carried out
    // when the work ended.
    ASSERT_TRUE(pumpUntil([this] { return form_->Handle == nullptr; }));
    EXPECT_TRUE(visibleDuringWork);
    EXPECT_EQ(scans_, 2);
}

}  // namespace
