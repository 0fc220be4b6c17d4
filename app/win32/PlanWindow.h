// The "Apply address plan…" dialog on Windows: a thin view over PlanDialogFlow, in
// native controls. It chooses and reads the plan's file, draws the rows and the status
// the flow describes, and passes Apply and Export CSV… on. Window-modal: the main
// window takes no input while it is open. Its work runs through the main window's
// flow, so the window's gate holds while it runs.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "PlanDialogFlow.h"

class TPlanDialog {
  public:
    // Creates and shows the dialog over owner; closed is called (posted to owner as
    // closedMessage) once it has gone.
    TPlanDialog(HINSTANCE instance, HWND owner, UINT closedMessage, VelmoraFlow& window,
                TRKCScanTarvikDevice& scanner);
    ~TPlanDialog();
    TPlanDialog(const TPlanDialog&) = delete;
    TPlanDialog& operator=(const TPlanDialog&) = delete;

    static bool registerClass(HINSTANCE instance);
    static constexpr const wchar_t* CLASS_NAME = L"TPlanDialog";

    HWND Handle = nullptr;
    HWND PlanFileEdit = nullptr;
    HWND ChooseFileB = nullptr;
    HWND PlanRowsListV = nullptr;
    HWND PlanStatusLabel = nullptr;
    HWND PlanProgressBar = nullptr;
    HWND ApplyB = nullptr;
    HWND ExportCsvB = nullptr;
    HWND CloseB = nullptr;

    void ChooseFileBClick();
    // Reads the file at path and hands it to the flow.
    void openPlan(const std::wstring& path);
    void ApplyBClick();
    void ExportCsvBClick();
    void CloseBClick();

    const PlanDialogFlow& flow() const { return *Flow; }
    // A row's tooltip: its detail whole (a refused plan: the row's problem).
    std::string rowTip(int row) const;
    // Whether the window is this dialog or one of its controls.
    bool ownWindow(HWND window) const;

  private:
    struct Place;
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    HWND control(const wchar_t* windowClass, const wchar_t* text, DWORD style, DWORD exStyle,
                 int id, RECT place96);
    void layout();
    int scale(int value96) const;
    void drawDialog();
    void showProgress(size_t done, size_t total);

    HINSTANCE instance_;
    HWND owner_;
    UINT closedMessage_;
    VelmoraFlow& window_;
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    std::vector<Place> places_;
    std::unique_ptr<PlanDialogFlow> Flow;
};
