// The Win32 window over the scripted network (Win32WindowTestFixture.h). A plan made in the
// window: the keyboard road of Assign addresses… through the system's keyboard input
// (Ctrl+A, the Menu key, A, the first address, Enter, Enter), the plan editor (To typed
// anew, Save plan…, Save report…), the plan dialog closed during Apply, Save site report…
// and Changes….
#include "AddressPlan.h"
#include "ChangeLog.h"
#include "TextHelpers.h"
#include "Win32WindowTestFixture.h"

namespace {

using namespace win32windowtest;

// Once the next popup menu shows: its entries' texts, then keys pressed through the
// system's input (on a thread of its own: the menu's loop runs on the window's).
class NextMenu {
  public:
    // Starts watching at once, so it has to be made before the key that opens the menu. It looks
    // for a visible window of the system's popup menu class every 10 ms, up to 500 times, which is
    // about 5 seconds. Having found one, it reads the entries and then presses the keys.
    explicit NextMenu(std::vector<WORD> keys)
        : worker_([this, keys] {
              for (int i = 0; i < 500; ++i) {
                  HWND popup = ::FindWindowW(L"#32768", nullptr);
                  if (popup != nullptr && ::IsWindowVisible(popup)) {
                      // The message goes to the window's thread, whose menu loop answers it, so
                      // that thread must be pumping messages. A null handle leaves items empty.
                      auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
                      for (int item = 0; menu != nullptr && item < ::GetMenuItemCount(menu);
                           ++item) {
                          wchar_t title[64] = {};
                          ::GetMenuStringW(menu, static_cast<UINT>(item), title, 64, MF_BYPOSITION);
                          // Separators are left out, so items holds just the entries that can be
                          // chosen.
                          if ((::GetMenuState(menu, static_cast<UINT>(item), MF_BYPOSITION) &
                               MF_SEPARATOR) == 0)
                              items.push_back(wintext::toUtf8(title));
                      }
                      // One call for each key: keys given together in one call are pressed as a
                      // chord, like Ctrl+A.
                      for (WORD key : keys) systemKeys({key});
                      done = true;
                      return;
                  }
                  ::Sleep(10);
              }
              // Set even if no menu came, so that a waiting test goes on. The empty items then
              // tell the two cases apart.
              done = true;
          }) {}
    // The thread writes to this object's members, so the object may not go before it. Wait for
    // done while pumping messages before leaving the scope: joining does not pump, and the thread
    // may need the window's answer.
    ~NextMenu() { worker_.join(); }
    // Set after items has been filled. Whoever has seen it true may read items without a lock;
    // before that the thread may still be writing.
    std::atomic<bool> done{false};
    std::vector<std::string> items;

  private:
    // Has to stay the last member. Members are initialised in the order of their declaration, and
    // the thread starts using done and items as soon as it exists.
    std::thread worker_;
};

// The file's bytes unchanged: binary mode keeps each CR LF as written. A file that cannot be
// opened gives an empty string, which the searches for expected text then report.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds the steps the plan tests share: devices on the network, the window opened, and a plan
// written to a file and loaded into the dialog.
class Win32PlanEditorTest : public Win32WindowTest {
  protected:
    // The window open over the motor and the pump, its plan dialog on a file of text.
    TPlanDialog* openOverMotorAndPump(const std::string& text) {
        devices_ = {motor, pump};
        open();
        form_->ApplyPlanActionExecute();
        // A helper that returns a value cannot use ASSERT, so a dialog that did not open comes
        // back as null for the test to check.
        if (form_->PlanDialog == nullptr) return nullptr;
        const std::filesystem::path plan = journalFolder_.path() / "plan.csv";
        std::ofstream(plan, std::ios::binary) << text;
        form_->PlanDialog->openPlan(plan.wstring());
        // The window keeps the ownership. The pointer is good until the dialog is closed.
        return form_->PlanDialog.get();
    }

    // The A0 puts it in the last row by MAC, below the pump and the motor.
    const FakeDevice valve{{0xA0, 0x00, 0x00, 0x00, 0x00, 0x01}, "192.168.1.22", "Valve-7"};
};

// Goes from the selection to the changed devices by keys, through three stages: the list's menu,
// the question for the first address, and the plan dialog. Each stage is waited for before the
// next key, since system input goes to whatever has the focus at that moment.
TEST_F(Win32PlanEditorTest, TheKeyboardRoadAssignsAddressesToTheSelectedDevices) {
    devices_ = {motor, pump};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    ::SetFocus(list);
    systemKeys({VK_CONTROL, 'A'});
    ASSERT_TRUE(pumpUntil([list] { return ListView_GetSelectedCount(list) == 2; }));

    // The Menu key opens the list's menu, each entry with its letter; A picks Assign
    // addresses….
    {
        // Made before the Menu key is pressed: while the menu is open its own loop holds the
        // window's thread, and only another thread can read it and press A.
        NextMenu menu({'A'});
        systemKeys({VK_APPS});
        // Both are needed: done says that items may be read, and the dialog shows that A took
        // effect.
        ASSERT_TRUE(pumpUntil([&] { return menu.done && form_->AssignDialog != nullptr; }));
        EXPECT_EQ(menu.items,
                  (std::vector<std::string>{"&Copy\tCtrl+C", "Copy a&ll", "&Export CSV\u2026",
                                            "&Save site report\u2026", "Apply address &plan\u2026",
                                            "&Assign addresses\u2026", "&Refresh every 5 s"}));
    }
    TAssignDialog& ask = *form_->AssignDialog;
    EXPECT_EQ(text(ask.Handle), "Assign addresses");
    EXPECT_EQ(text(ask.DevicesLabel),
              "Give 2 devices on eth0 (192.168.1.0/24) the lowest free addresses from:");
    EXPECT_FALSE(::IsWindowEnabled(form_->Handle)) << "window-modal";
    // The devices' network proposed, the cursor after it.
    EXPECT_EQ(text(ask.FirstAddressEdit), "192.168.1.");
    EXPECT_EQ(::GetFocus(), ask.FirstAddressEdit);
    DWORD from = 0;
    DWORD to = 0;
    ::SendMessageW(ask.FirstAddressEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                   reinterpret_cast<LPARAM>(&to));
    // "192.168.1." has 10 characters. Start and end both at 10 mean a cursor at the end with
    // nothing selected, so the digits typed next complete the address and replace none of it.
    EXPECT_EQ(from, 10u);
    EXPECT_EQ(to, 10u);

    // The digits are pressed one after another, making 192.168.1.100.
    systemKeys({'1'});
    systemKeys({'0'});
    systemKeys({'0'});
    systemKeys({VK_RETURN});
    // Enter closes the question and brings up the plan's preview. The wait also covers the flow's
    // work, so the rows read below are settled.
    ASSERT_TRUE(pumpUntil([this] {
        return form_->AssignDialog == nullptr && form_->PlanDialog != nullptr &&
               form_->PlanDialog->flow().stage() == PlanDialogStage::Preview &&
               !form_->Flow->isBusy();
    }));
    TPlanDialog& dialog = *form_->PlanDialog;
    // The pool runs from the typed address to 254, the last host address of a /24 network. The
    // field describes the selection here, as the plan came from no file.
    EXPECT_EQ(text(dialog.PlanFileEdit),
              "2 devices on eth0 (192.168.1.0/24) from the pool 192.168.1.100-192.168.1.254");
    EXPECT_EQ(columnOf(dialog.PlanRowsListV, 1),
              (std::vector<std::string>{"00-0A-0B-0C-0D-0E", "00-11-22-33-44-55"}));
    // The lowest free addresses are handed out in the rows' order: .100 to the pump, .101 to the
    // motor.
    EXPECT_EQ(columnOf(dialog.PlanRowsListV, 4),
              (std::vector<std::string>{"192.168.1.100", "192.168.1.101"}));
    EXPECT_EQ(columnOf(dialog.PlanRowsListV, 7), (std::vector<std::string>{"planned", "planned"}));
    EXPECT_TRUE(changes_.empty());
    // Being the default button, Apply is what Enter presses next.
    EXPECT_TRUE(::GetWindowLongW(dialog.ApplyB, GWL_STYLE) & BS_DEFPUSHBUTTON);

    // Enter applies.
    pumpAWhile();
    systemKeys({VK_RETURN});
    ASSERT_TRUE(pumpUntil([&] {
        return dialog.flow().stage() == PlanDialogStage::Report && !form_->Flow->isBusy();
    }));
    EXPECT_EQ(columnOf(dialog.PlanRowsListV, 7), (std::vector<std::string>{"changed", "changed"}));
    // One change per device: both targets were free, so no detour was needed.
    EXPECT_EQ(changes_.size(), 2u);
    EXPECT_EQ(columnOf(list, 1), (std::vector<std::string>{"192.168.1.100", "192.168.1.101"}));
    dialog.CloseBClick();
    ASSERT_TRUE(pumpUntil([this] { return form_->PlanDialog == nullptr; }));

    // Shift+F10 opens the menu too; Escape closes it, nothing done.
    ::SetFocus(list);
    {
        // With Escape as its only key, the menu is read and closed without a choice.
        NextMenu menu({VK_ESCAPE});
        systemKeys({VK_SHIFT, VK_F10});
        ASSERT_TRUE(pumpUntil([&] { return menu.done.load(); }));
        pumpAWhile();
        EXPECT_EQ(menu.items.size(), 7u);
    }
    EXPECT_EQ(form_->AssignDialog, nullptr);
    EXPECT_EQ(form_->PlanDialog, nullptr);
}

TEST_F(Win32PlanEditorTest, AShiftClickTakesTheRowsBetweenAndAssignAddressesActsOnThem) {
    devices_ = {motor, pump, valve};
    open();
    HWND list = form_->ScanTarvikDevicesListV;
    // Makes row 0 the start of the range that the Shift click on row 2 closes.
    selectRow(list, 0);
    pumpAWhile();
    // A click through the system's mouse input with Shift held.
    RECT row{};
    ListView_GetItemRect(list, 2, &row, LVIR_LABEL);
    POINT at{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
    ::ClientToScreen(list, &at);
    // Shift down, move, button down, button up, Shift up. Sent in a single call, they arrive in
    // this order with no other input between them, and Shift is released again for the tests that
    // follow.
    INPUT inputs[5] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = VK_SHIFT;
    const DWORD mouse[] = {MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, MOUSEEVENTF_LEFTDOWN,
                           MOUSEEVENTF_LEFTUP};
    for (int i = 0; i < 3; ++i) {
        inputs[1 + i].type = INPUT_MOUSE;
        // Absolute mouse positions run from 0 to 65535 across the primary screen whatever its
        // size, so the pixel is scaled: x = 960 on a screen 1920 wide gives 960 * 65535 / 1919 =
        // 32784. The product is taken before the division, or the integer result would be 0.
        inputs[1 + i].mi.dx = at.x * 65535 / (::GetSystemMetrics(SM_CXSCREEN) - 1);
        inputs[1 + i].mi.dy = at.y * 65535 / (::GetSystemMetrics(SM_CYSCREEN) - 1);
        inputs[1 + i].mi.dwFlags = mouse[i];
    }
    inputs[4].type = INPUT_KEYBOARD;
    inputs[4].ki.wVk = VK_SHIFT;
    inputs[4].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(5, inputs, sizeof(INPUT));
    ASSERT_TRUE(pumpUntil([list] { return ListView_GetSelectedCount(list) == 3; }));
    pumpAWhile();
    EXPECT_TRUE(::IsWindowVisible(form_->ScanDeviceGB)) << "a Shift click opens nothing";
    EXPECT_EQ(form_->Flow->selectedDevices().size(), 3u);
    form_->runCommand(VelmoraCommand::AssignAddresses);
    ASSERT_NE(form_->AssignDialog, nullptr);
    // The row between the two clicks is among them, and the MACs come in the list's order.
    EXPECT_EQ(
        form_->AssignDialog->request().macs,
        (std::vector<std::string>{"00-0A-0B-0C-0D-0E", "00-11-22-33-44-55", "A0-00-00-00-00-01"}));
    // Closed without an answer: no plan is made, and the window has to be usable again.
    form_->AssignDialog->close();
    ASSERT_TRUE(pumpUntil([this] { return form_->AssignDialog == nullptr; }));
    EXPECT_TRUE(::IsWindowEnabled(form_->Handle));
}

// Edits a previewed plan, saves it, applies it and writes the report, all in one dialog, so each
// step works on what the one before left. Both targets are free at first, which keeps detours out
// of the matter.
TEST_F(Win32PlanEditorTest, ThePlanEditorTakesANewTargetAndSavesThePlanAndTheReport) {
    TPlanDialog* opened = openOverMotorAndPump(
        "mac,ip\r\n00-11-22-33-44-55,192.168.1.30\r\n00-0A-0B-0C-0D-0E,192.168.1.31\r\n");
    ASSERT_NE(opened, nullptr);
    TPlanDialog& dialog = *opened;
    HWND rows = dialog.PlanRowsListV;
    EXPECT_EQ(headerTitles(rows),
              (std::vector<std::string>{"Line", "MAC", "Name", "From", "To", "Mask", "Network",
                                        "Result", "Detail"}));
    // The file gives only MACs and addresses. Names, masks and networks are filled in from the
    // devices found, and the rows keep the file's order, the motor first, not the list's order by
    // MAC.
    EXPECT_EQ(columnOf(rows, 2), (std::vector<std::string>{"Motor-A", "Pump"}));
    EXPECT_EQ(columnOf(rows, 5), (std::vector<std::string>{"255.255.255.0", "255.255.255.0"}));
    EXPECT_EQ(columnOf(rows, 6), (std::vector<std::string>{"192.168.1.0/24", "192.168.1.0/24"}));
    // The plan's file is chosen, not typed: read-only, without a box's sunken edge.
    EXPECT_TRUE(::GetWindowLongW(dialog.PlanFileEdit, GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(::GetWindowLongW(dialog.PlanFileEdit, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_TRUE(::IsWindowEnabled(dialog.ExportCsvB)) << "the preview can be exported";

    // F2 opens the first row's To for typing; Enter takes it and previews again.
    selectRow(rows, 0);
    key(rows, VK_F2);
    ASSERT_TRUE(pumpUntil([&] { return dialog.ToEditor != nullptr; }));
    EXPECT_EQ(text(dialog.ToEditor), "192.168.1.30");
    ::SetWindowTextW(dialog.ToEditor, L"192.168.1.40");
    key(dialog.ToEditor, VK_RETURN);
    // Waits for the cell rather than for the editor to vanish, as the new preview is what fills
    // it.
    ASSERT_TRUE(pumpUntil([&] { return cell(rows, 0, 4) == "192.168.1.40"; }));
    EXPECT_EQ(dialog.ToEditor, nullptr);
    EXPECT_EQ(columnOf(rows, 7), (std::vector<std::string>{"planned", "planned"}));
    // Taking a new target previews again but sends nothing to the devices.
    EXPECT_TRUE(changes_.empty());

    // Save plan…: a file that the plan reader reads back into the same rows.
    const std::filesystem::path saved = journalFolder_.path() / "edited";
    // Stands in for the file dialog; ".csv" is added to the name given here.
    dialog.AskPlanSaveFile = [&] { return saved.wstring(); };
    dialog.SavePlanBClick();
    // Read back with the program's own reader, so the check covers what the file means and not
    // just its text. The first row must carry the edited .40, not the .30 the plan was opened
    // with.
    const AddressPlan back =
        readAddressPlan(readText(journalFolder_.path() / "edited.csv"), macFromText);
    EXPECT_TRUE(back.problems.empty());
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[0].mac, "00-11-22-33-44-55");
    EXPECT_EQ(back.rows[0].address, "192.168.1.40");
    EXPECT_EQ(back.rows[1].address, "192.168.1.31");
    // The summary stays, with the file's outcome.
    EXPECT_EQ(text(dialog.PlanStatusLabel),
              "2 rows: 2 planned; 2 changes to send; the plan was saved to " +
                  (journalFolder_.path() / "edited.csv").string());

    dialog.ApplyBClick();
    EXPECT_EQ(columnOf(rows, 7), (std::vector<std::string>{"changed", "changed"}));
    // Save report…: the handover report of the run.
    const std::filesystem::path report = journalFolder_.path() / "handover.html";
    dialog.AskHandoverFile = [&] { return report.wstring(); };
    ASSERT_TRUE(::IsWindowEnabled(dialog.SaveReportB));
    dialog.SaveReportBClick();
    const std::string html = readText(report);
    // The report names edited.csv, so the saved file has become the plan's source, and it shows
    // the address typed in the editor.
    for (const char* shown : {"Handover report", "edited.csv", "00-11-22-33-44-55", "192.168.1.40"})
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    // A report that cannot be written: the system's reason, and the journal.
    const std::filesystem::path nowhere = journalFolder_.path() / "missing" / "handover.html";
    // The folder "missing" is not there, so the file cannot be created.
    dialog.AskHandoverFile = [&] { return nowhere.wstring(); };
    dialog.SaveReportBClick();
    // Only the start of the message is fixed. The reason after it is the system's, in words that
    // can differ from one machine to the next.
    const std::string failed =
        "2 rows: 2 changed; the file " + nowhere.string() + " could not be written: ";
    // rfind with position 0 can match only at the start, so 0 means that the text begins with
    // failed. The size check after it proves that a reason follows.
    EXPECT_EQ(text(dialog.PlanStatusLabel).rfind(failed, 0), 0u) << text(dialog.PlanStatusLabel);
    EXPECT_GT(text(dialog.PlanStatusLabel).size(), failed.size());
    dialog.CloseBClick();
    ASSERT_TRUE(pumpUntil([this] { return form_->PlanDialog == nullptr; }));
}

// A swap needs a detour, and closing in the middle of it is the awkward case: one device already
// stands on an address that is neither its old one nor its target. The dialog must stay open to
// say so.
TEST_F(Win32PlanEditorTest, ThePlanDialogClosedDuringApplyStopsAndShowsTheRowsAsTheyStand) {
    TPlanDialog* opened = openOverMotorAndPump(
        "mac,ip\r\n00-11-22-33-44-55,192.168.1.21\r\n00-0A-0B-0C-0D-0E,192.168.1.20\r\n");
    ASSERT_NE(opened, nullptr);
    TPlanDialog& dialog = *opened;
    ASSERT_EQ(columnOf(dialog.PlanRowsListV, 7), (std::vector<std::string>{"planned", "planned"}));

    // Closed while the first wave (the detour) goes out, as the window's close does it.
    duringWork_ = [&] { ::SendMessageW(dialog.Handle, WM_CLOSE, 0, 0); };
    // Comes back only when the run has stopped, so the checks below need no pumping.
    dialog.ApplyBClick();
    // The close during the work asked the run to stop and did not destroy the dialog, so the
    // reference is still good.
    ASSERT_NE(form_->PlanDialog, nullptr);
    EXPECT_TRUE(::IsWindowVisible(dialog.Handle));
    // The one change is the motor's step to the detour address; the pump's move and the motor's
    // second step were not sent.
    EXPECT_EQ(changes_.size(), 1u) << "no wave after the one under way";
    EXPECT_EQ(columnOf(dialog.PlanRowsListV, 7),
              (std::vector<std::string>{"not-sent", "not-sent"}));
    EXPECT_EQ(columnOf(dialog.PlanRowsListV, 8),
              (std::vector<std::string>{"on detour 192.168.1.254; run the plan again",
                                        "stopped before it was sent"}));
    const std::string status = text(dialog.PlanStatusLabel);
    // The outcome is checked by its beginning and by the sentence on the detour; the part between
    // them is left open.
    EXPECT_EQ(status.rfind("Stopped as the dialog was closed: ", 0), 0u) << status;
    EXPECT_NE(status.find("; 00-11-22-33-44-55 is left on detour 192.168.1.254; run the plan "
                          "again to finish it"),
              std::string::npos)
        << status;
    EXPECT_TRUE(::IsWindowEnabled(dialog.CloseB));
    // With no work under way the same button now really closes the dialog.
    dialog.CloseBClick();
    ASSERT_TRUE(pumpUntil([this] { return form_->PlanDialog == nullptr; }));
    EXPECT_TRUE(::IsWindowEnabled(form_->Handle));
}

// Writes the site report twice, to a good place and to a bad one, then makes one real change and
// damages the log behind it, to see that the list of changes shows the good record and reports the
// bad line.
TEST_F(Win32PlanEditorTest, SaveSiteReportAndChangesFromTheFileMenu) {
    devices_ = {motor, pump};
    open();
    HMENU file = ::GetSubMenu(form_->MainMenuBar, 0);
    wchar_t title[96] = {};
    ::GetMenuStringW(file, TVelmoraWindow::menuId(VelmoraCommand::SaveSiteReport), title, 96,
                     MF_BYCOMMAND);
    EXPECT_EQ(wintext::toUtf8(title), "&Save site report\u2026");
    ::GetMenuStringW(file, TVelmoraWindow::menuId(VelmoraCommand::Changes), title, 96,
                     MF_BYCOMMAND);
    EXPECT_EQ(wintext::toUtf8(title), "&Changes\u2026");

    // Save site report…: ".html" added to a name typed without it.
    const std::filesystem::path typed = journalFolder_.path() / "site";
    form_->AskSiteReportFile = [&] { return typed.wstring(); };
    form_->runCommand(VelmoraCommand::SaveSiteReport);
    const std::string html = readText(journalFolder_.path() / "site.html");
    // The heading, a MAC, a name and a network each have to appear; the rest of the page is not
    // pinned down.
    for (const char* shown : {"Site report (as found)", "00-11-22-33-44-55", "Pump", "eth0"})
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    EXPECT_EQ(statusText(form_->StatusBar1, 0), "Site report of 2 devices saved to " +
                                                    (journalFolder_.path() / "site.html").string());
    const std::filesystem::path nowhere = journalFolder_.path() / "missing" / "site.html";
    // Only the answer about the file changes; the same command now meets a folder that does not
    // exist.
    form_->AskSiteReportFile = [&] { return nowhere.wstring(); };
    form_->runCommand(VelmoraCommand::SaveSiteReport);
    const std::string failed = "The file " + nowhere.string() + " could not be written: ";
    EXPECT_EQ(statusText(form_->StatusBar1, 0).rfind(failed, 0), 0u)
        << statusText(form_->StatusBar1, 0);
    EXPECT_GT(statusText(form_->StatusBar1, 0).size(), failed.size());

    // A change through the change pane, and a line cut short after it.
    ASSERT_TRUE(pick(1, form_->VelmoraDeviceGB));
    ::SetWindowTextW(form_->IPAdd3_Edit, L"50");
    ::SetFocus(form_->IPAdd3_Edit);
    key(form_->IPAdd3_Edit, VK_RETURN);
    // The change is over once the scan pane is back, and its record has to be in the log before
    // the broken line is appended.
    ASSERT_TRUE(scanPaneBack());
    ASSERT_EQ(changes_.size(), 1u);
    // Opened for appending, so the record before it stays. The text breaks off inside a string and
    // has no line end, like a write that was interrupted. u8path takes the path as UTF-8, whatever
    // the system's code page.
    std::ofstream(std::filesystem::u8path(changeLogPath()), std::ios::binary | std::ios::app)
        << "{\"time\":\"2027";

    form_->runCommand(VelmoraCommand::Changes);
    ASSERT_NE(form_->ChangesWindow, nullptr);
    TChangesWindow& changes = *form_->ChangesWindow;
    EXPECT_EQ(text(changes.Handle), "Changes");
    // The broken line gives no row of its own and does not hide the record before it.
    ASSERT_EQ(ListView_GetItemCount(changes.ChangesListV), 1);
    std::vector<std::string> cells;
    // Columns 1 to 7 of the only row, from the MAC to the result, gathered so that one comparison
    // shows the whole row on a failure.
    for (int c = 1; c < 8; ++c) cells.push_back(cell(changes.ChangesListV, 0, c));
    EXPECT_EQ(cells, (std::vector<std::string>{"00-11-22-33-44-55", "Motor-A", "192.168.1.20",
                                               "192.168.1.50", "255.255.255.0", "192.168.1.0/24",
                                               "verified"}));
    const std::string status = text(changes.ChangesStatusLabel);
    EXPECT_EQ(status.rfind("1 change recorded in " + changeLogPath() + "; 1 line skipped", 0), 0u)
        << status;
    // The skipped line is named by its number in the file, 3, and not by its place among the
    // changes, of which there is just one.
    EXPECT_NE(status.find("line 3 is cut short"), std::string::npos) << status;
    // Escape closes it.
    key(changes.ChangesListV, VK_ESCAPE);
    ASSERT_TRUE(pumpUntil([this] { return form_->ChangesWindow == nullptr; }));
    EXPECT_TRUE(::IsWindowEnabled(form_->Handle));
}

}  // namespace
