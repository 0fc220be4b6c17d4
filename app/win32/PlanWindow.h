// The "Apply address plan…" dialog on Windows, a plan editor: a thin view over
// PlanDialogFlow, in native controls. It chooses and reads the plan's file (or takes a
// plan made in the window), draws the rows and the status the flow describes, lets a
// row's To be typed anew (double-click or F2, in a box over the cell), and passes Apply
// (the default button), Export CSV…, Save plan… and Save report… on, writing their
// files. Window-modal: the main window takes no input while it is open. Its work runs
// through the main window's flow, so the window's gate holds while it runs. Closed
// during Apply, it stays until the flow has stopped and shows the rows as they stand.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PlanDialogFlow.h"
#include "Win32OwnedWindow.h"

class TPlanDialog : public win32ui::OwnedWindow {
  public:
    // Creates and shows the dialog over owner; closed is called (posted to owner as
    // closedMessage) once it has gone.
    TPlanDialog(HINSTANCE instance, HWND owner, UINT closedMessage, VelmoraFlow& window,
                TRKCScanTarvikDevice& scanner);
    ~TPlanDialog();

    static constexpr const wchar_t* CLASS_NAME = L"TPlanDialog";

    HWND PlanFileEdit = nullptr;
    HWND ChooseFileB = nullptr;
    HWND PlanRowsListV = nullptr;
    HWND PlanStatusLabel = nullptr;
    HWND PlanProgressBar = nullptr;
    HWND ApplyB = nullptr;
    HWND ExportCsvB = nullptr;
    HWND SavePlanB = nullptr;
    HWND SaveReportB = nullptr;
    HWND CloseB = nullptr;
    // The box over a row's To while it is typed into (none otherwise).
    HWND ToEditor = nullptr;

    // Asks where to export the rows, save the plan and the handover report (empty:
    // nowhere); the Save As dialog by default, tests put their own here.
    std::function<std::wstring()> AskReportFile;
    std::function<std::wstring()> AskPlanSaveFile;
    std::function<std::wstring()> AskHandoverFile;

    void ChooseFileBClick();
    // Reads the file at path and hands it to the flow.
    void openPlan(const std::wstring& path);
    // A plan made in the window (Assign addresses…), previewed at once.
    void makePlan(const std::string& text, const std::string& what);
    void ApplyBClick();
    void ExportCsvBClick();
    void SavePlanBClick();
    void SaveReportBClick();
    // Close, Escape, the window's close: during Apply the flow stops after the wave under
    // way and the dialog stays; else it goes.
    void CloseBClick();
    // Opens the row's To for typing, when the flow takes an edit now.
    void editTo(int row);

    const PlanDialogFlow& flow() const { return *Flow; }
    // A row's tooltip: its detail whole and how its mask stands to the network (a refused
    // plan: the row's problem).
    std::string rowTip(int row) const;
    // The dialog's messages (its window procedure, win32ui::windowProcOf).
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    void drawDialog();
    // One of the dialog's files, written where the user says (ask).
    void saveFile(PlanDialogFlow::File file, const std::function<std::wstring()>& ask);
    void showProgress(size_t done, size_t total);
    // The box over the To closes; commit: what it holds goes to the flow.
    void endEdit(bool commit);
    static LRESULT CALLBACK editorProc(HWND editor, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR dialog);

    VelmoraFlow& window_;
    int editedRow_ = -1;
    std::unique_ptr<PlanDialogFlow> Flow;
};
