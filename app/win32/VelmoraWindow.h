// The main window on Windows (TVelmoraWindow): the form of the Qt window, TFormVelmora,
// in native controls (common controls 6, Unicode throughout), a view of the window flow
// (VelmoraFlow.h). It draws what the flow describes, passes its input on, shows the
// questions and the journal's boxes, and runs the flow's work on a worker thread while
// it keeps painting and lets no input act.
#pragma once

#include <windows.h>
// (after windows.h)
#include <commctrl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AssignWindow.h"
#include "ChangesWindow.h"
#include "PlanWindow.h"
#include "ScanTarvikModule.h"
#include "VelmoraFlow.h"
#include "VelmoraFormLayout.h"
#include "Win32Support.h"

class TVelmoraWindow {
  public:
    explicit TVelmoraWindow(HINSTANCE instance);
    ~TVelmoraWindow();
    TVelmoraWindow(const TVelmoraWindow&) = delete;
    TVelmoraWindow& operator=(const TVelmoraWindow&) = delete;

    // Registers the window class; false when that fails.
    static bool registerClass(HINSTANCE instance);
    // The journal's message box: modal on the window's thread, a report from the
    // worker waiting for it; before the window exists, a box of its own.
    static void installJournalBox();

    // Creates the window and shows it; false when it could not be created.
    bool create(int showCommand);
    // The message loop, until the window is destroyed; gives WM_QUIT's code.
    int run();
    // One message of the loop: taken here (input during work dropped, Enter, Ctrl+C,
    // the second press of a double-click), or translated and dispatched.
    void dispatch(MSG& message);

    // The window and its controls, by their names in the form (the form description,
    // VelmoraFormLayout.h).
    HWND Handle = nullptr;
    HWND ScanDeviceGB = nullptr;
    HWND ScanNetBoardGB = nullptr;
    HWND VelmoraDeviceGB = nullptr;
    HWND BScan = nullptr;
    // The adapter pane's way back to the scan pane, as BackB's.
    HWND NetBoardBackB = nullptr;
    HWND ScanTarvikDevicesListV = nullptr;
    HWND ScanNetworkBoardListV = nullptr;
    HWND BackB = nullptr;
    HWND VelmoraDeviceB = nullptr;
    HWND IPAdd0_Edit = nullptr;
    HWND IPAdd1_Edit = nullptr;
    HWND IPAdd2_Edit = nullptr;
    HWND IPAdd3_Edit = nullptr;
    HWND MACAddress_Label = nullptr;
    HWND Label1 = nullptr;  // the adapter pane's instruction
    HWND Label2 = nullptr;  // the scan pane's instruction
    HWND Label3 = nullptr;  // the change pane's red "Warning !"
    HWND Label4 = nullptr;  // ... and the warning's text
    HWND Label8 = nullptr;  // the change pane's "Device MAC address:"
    HWND Label9 = nullptr;  // the change pane's "Device IP address:"
    // The change pane: the device as it is now, and the mask to send.
    HWND DeviceText_Label = nullptr;
    HWND Mask_Label = nullptr;
    HWND Mask_Combo = nullptr;
    HWND MaskNote_Label = nullptr;
    HWND StatusBar1 = nullptr;
    // The menu bar (VelmoraMenu.h): File, View, Help, with their shortcuts' table.
    HMENU MainMenuBar = nullptr;
    HACCEL Shortcuts = nullptr;
    // The menu bar's item id of a command.
    static UINT menuId(VelmoraCommand command);
    // Opens a folder in the desktop's file manager (the journal's, from the Help menu);
    // tests put their own here.
    std::function<void(const std::wstring& folder)> OpenFolder;
    // Asks where to export the device list (empty: nowhere); the Save As dialog by
    // default, tests put their own here.
    std::function<std::wstring()> AskExportFile;
    // Asks where to save the site report (empty: nowhere); the Save As dialog by default,
    // tests put their own here.
    std::function<std::wstring()> AskSiteReportFile;
    // A row's tooltip in the device list: the other devices at its address, the time a
    // vanished device was last seen; empty for none.
    std::string deviceTip(int row) const;

    // The one scanner, and what the window decides over it.
    std::unique_ptr<TRKCScanTarvikDevice> Scanner;
    std::unique_ptr<VelmoraFlow> Flow;
    // The "Apply address plan…" dialog while it is open.
    std::unique_ptr<TPlanDialog> PlanDialog;
    // The "Assign addresses…" question and the "Changes…" window while they are open.
    std::unique_ptr<TAssignDialog> AssignDialog;
    std::unique_ptr<TChangesWindow> ChangesWindow;

    // Opens the plan dialog (the device list's menu), window-modal; not during work.
    void ApplyPlanActionExecute();
    // Asks for the pool of the selected rows (TAssignDialog), then opens the plan dialog on
    // their "auto" plan, previewed.
    void AssignAddressesActionExecute();
    // Writes the as-found report of the listed devices where the user says.
    void SaveSiteReportActionExecute();
    // Shows the change log's entries (TChangesWindow).
    void ChangesActionExecute();
    // The selected rows, or every row, on the clipboard; the rows in a CSV file.
    void CopyActionExecute();
    void CopyAllActionExecute();
    void ExportCsvActionExecute();
    // The journal's folder in the desktop's file manager (OpenFolder).
    void JournalFolderActionExecute();
    void AboutActionExecute();
    void ExitActionExecute();
    // A menu bar entry, by its command (also its shortcut): runVelmoraCommand.
    void runCommand(VelmoraCommand command);

    // The window class's name, by which other programs find the window: the form's
    // own name (the Qt view's class, TFormVelmora).
    static constexpr const wchar_t* CLASS_NAME = L"TFormVelmora";
    // Where the window's size (its client area at 96 dpi, values Width and Height) is
    // kept for the user's next start, under HKEY_CURRENT_USER.
    static constexpr const wchar_t* SIZE_KEY = L"Software\\Velmora";
    // ... and the device list's order (DeviceListOrder's text), value ORDER_VALUE.
    static constexpr const wchar_t* ORDER_VALUE = L"Order";

    // A control of the form by its name in the form description (VelmoraFormLayout.h);
    // null for a name the window does not have.
    HWND controlNamed(std::string_view name) const;

    // The window's messages (its window procedure, win32ui::windowProcOf).
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    static LRESULT CALLBACK paneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR form);

    // Layout (VelmoraWindowLayout.cpp).
    void createControls();
    // The form's control of that name, made as a child of parent.
    HWND control(std::string_view name, const wchar_t* windowClass, DWORD style, DWORD exStyle,
                 HWND parent, int id);
    HWND pane(std::string_view name, int id);
    void addColumns(HWND list, const std::vector<FormColumn>& columns);
    // Column widths that hold their titles (the sorted one its sort mark too) and a MAC
    // or an address whole (networkOnly: the Network column alone, as wide as the
    // networks listed); the device list's Name takes the width left.
    void fitColumns(bool networkOnly = false);
    void fitNameColumn();
    // The device list's header marks the column it is sorted by.
    void markSortedColumn();
    // Sizes and places everything for the window's DPI.
    void layout();
    int scale(int value96) const { return win32ui::scale(value96, dpi_); }
    void fitWindow(const RECT* suggested);
    // The outer size of the first (and least) client area at the window's DPI.
    SIZE firstOuterSize() const;
    // The panes, lists and buttons for the client area's size: what it has grown
    // beyond the first size goes to the lists.
    void layOutPanes();
    // The window's size and the list's order, kept for the user's next start.
    void keepSize() const;
    void keepOrder() const;

    // Drawing: the flow's screen (VelmoraWindowDraw.cpp).
    void drawScreen(unsigned parts);
    void applyEnabled();
    void applyFocus();
    LRESULT drawDeviceRow(NMLVCUSTOMDRAW& draw);
    // Selects the rows of the flow's selection.
    void selectFlowRows();
    // Selects the device's row and scrolls it into view; none: nothing.
    void selectDeviceRow(const TRKCTarvikDevice* device);

    // The worker pump: work on a worker thread while this thread pumps the window's
    // messages, the busy state, the questions (VelmoraWindowWork.cpp).
    void runWork(const std::function<void()>& work);
    void busyChanged(bool busy);
    bool ask(const VelmoraQuestion& question);

    // Input: true when the message is taken here or dropped (VelmoraWindowInput.cpp).
    bool preTranslate(MSG& message);
    bool ownWindow(HWND window) const;
    // Whether the window is one of the dialogs over the main window, or in one.
    bool inDialog(HWND window) const;
    void onNotify(const NMHDR& header);
    void onCommand(int id);
    void changeButtonClick();
    // The record behind the selected row (the focused one when several are), or none.
    const TRKCTarvikDevice* selectedDevice() const;
    const TRKCNetBoard* selectedNetBoard() const;
    // The selection the user made, told to the flow.
    void selectionToFlow();
    // A character typed in the device list: true when type-ahead took it.
    bool typeAheadChar(wchar_t typed, DWORD time);

    // The menus' commands (VelmoraWindowCommands.cpp).
    void buildMenuBar();
    void updateMenuBar();
    void showDeviceMenu(LPARAM where);

    void startScan();

    HINSTANCE instance_;
    UINT dpi_ = 96;
    // The form's controls, placed at 96 dpi and scaled, in the message font.
    win32ui::ChildPlaces places_;
    // ... each by its name in the form.
    std::vector<std::pair<std::string_view, HWND>> named_;
    bool busy_ = false;
    // The control that had the keyboard focus when the window was deactivated.
    HWND focusBefore_ = nullptr;
    // The latest press in a list, for telling the second press of a double-click
    // that began on another pane.
    DWORD lastPressTime_ = 0;
    int lastPressPane_ = -1;
    bool swallowRelease_ = false;
    // The device list's first visible row, kept across a scan that keeps its place.
    int keptTop_ = 0;
    // The status bar's version panel's width.
    int statusPanel_ = 0;
    // Type-ahead: the text typed so far and the time of its last key.
    std::wstring typed_;
    DWORD typedAt_ = 0;
    // The rows are being drawn: their selection is the flow's, not the user's.
    bool drawingRows_ = false;
    // The plan that Assign addresses… made, for the plan dialog once the question has gone.
    std::optional<AssignPlan> assignedPlan_;
    // Shift+F10 opened the device list's menu: its key's release is taken too.
    bool menuKeyTaken_ = false;
};
