#include "PlanWindow.h"

// (after windows.h)
#include <commctrl.h>

#include <algorithm>

#include "Win32Files.h"
#include "Win32List.h"
#include "WinText_win32.h"

using wintext::toUtf8;
using wintext::toWide;

namespace {

constexpr UINT WM_APP_PROGRESS = WM_APP + 20;
// The box over a row's To is done with: wParam 1 to take what it holds, 0 to drop it.
constexpr UINT WM_APP_EDIT_DONE = WM_APP + 21;

enum ControlId : int {
    ID_FILE_EDIT = 300,
    ID_CHOOSE,
    ID_ROWS,
    ID_STATUS,
    ID_PROGRESS,
    ID_APPLY,
    ID_EXPORT,
    ID_CLOSE,
    ID_LABEL,
    ID_SAVE_PLAN,
    ID_SAVE_REPORT,
    ID_TO_EDITOR,
};

// The progress bar with its text over it ("2 of 3 rows"): the bar as the control draws
// it, then its window text.
LRESULT CALLBACK progressProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = ::BeginPaint(bar, &paint);
            ::DefSubclassProc(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc),
                              PRF_CLIENT | PRF_ERASEBKGND);
            wchar_t text[64] = {};
            ::GetWindowTextW(bar, text, 64);
            RECT inside{};
            ::GetClientRect(bar, &inside);
            const auto font = reinterpret_cast<HFONT>(::SendMessageW(bar, WM_GETFONT, 0, 0));
            const HGDIOBJ before = font != nullptr ? ::SelectObject(dc, font) : nullptr;
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
            ::DrawTextW(dc, text, -1, &inside, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            if (before != nullptr) ::SelectObject(dc, before);
            ::EndPaint(bar, &paint);
            return 0;
        }
        case WM_SETFONT:
            // The control keeps no font of its own: the text's is kept here.
            ::SetPropW(bar, L"VelmoraFont", reinterpret_cast<HANDLE>(wParam));
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(::GetPropW(bar, L"VelmoraFont"));
        case WM_SETTEXT: {
            const LRESULT done = ::DefSubclassProc(bar, message, wParam, lParam);
            ::InvalidateRect(bar, nullptr, TRUE);
            return done;
        }
        case WM_NCDESTROY:
            ::RemovePropW(bar, L"VelmoraFont");
            break;
        default:
            break;
    }
    return win32ui::subclassDefault(bar, message, wParam, lParam, &progressProc);
}

}  // namespace

TPlanDialog::TPlanDialog(HINSTANCE instance, HWND owner, UINT closedMessage, VelmoraFlow& window,
                         TRKCScanTarvikDevice& scanner)
    : OwnedWindow(instance, owner, closedMessage), window_(window) {
    PlanDialogView view;
    view.draw = [this] { drawDialog(); };
    // From the worker thread: drawn on the window's thread.
    view.progress = [this](size_t done, size_t total) {
        if (Handle != nullptr) ::PostMessageW(Handle, WM_APP_PROGRESS, done, total);
    };
    Flow = std::make_unique<PlanDialogFlow>(window, scanner, std::move(view));
    AskReportFile = [this] {
        return win32ui::askSaveCsv(Handle, L"Export CSV", L"plan-report.csv");
    };
    AskPlanSaveFile = [this] { return win32ui::askSaveCsv(Handle, L"Save plan", L"plan.csv"); };
    AskHandoverFile = [this] {
        return win32ui::askSaveHtml(Handle, L"Save report", L"handover-report.html");
    };

    if (!create<TPlanDialog>(L"Apply address plan", {900, 400}, ID_APPLY)) return;
    const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
    add(WC_STATICW, L"Plan:", SS_LEFT | SS_NOPREFIX, 0, ID_LABEL, {10, 14, 40, 16});
    // The plan's file is chosen, not typed: read-only, without a box's sunken edge.
    PlanFileEdit =
        add(WC_EDITW, L"", ES_AUTOHSCROLL | ES_READONLY, 0, ID_FILE_EDIT, {50, 13, 720, 18});
    ChooseFileB = add(WC_BUTTONW, toWide("Choose file\xE2\x80\xA6").c_str(), button, 0, ID_CHOOSE,
                      {780, 9, 110, 25});
    PlanRowsListV = add(
        WC_LISTVIEWW, L"",
        LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP | WS_BORDER,
        0, ID_ROWS, {10, 42, 880, 260});
    // A row's detail shows whole in its tooltip.
    ListView_SetExtendedListViewStyle(PlanRowsListV,
                                      LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);
    std::vector<int> widths;
    for (int width : {40, 115, 80, 90, 90, 150, 100, 75}) widths.push_back(scale(width));
    win32ui::addColumns(PlanRowsListV, PlanDialogFlow::columnTitles(), widths, scale(200));
    PlanStatusLabel = add(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, 0, ID_STATUS, {10, 308, 880, 44});
    PlanProgressBar = add(PROGRESS_CLASSW, L"", 0, 0, ID_PROGRESS, {10, 362, 300, 22});
    if (PlanProgressBar != nullptr) ::SetWindowSubclass(PlanProgressBar, &progressProc, 0, 0);
    // Enter applies: Apply is the default button.
    ApplyB =
        add(WC_BUTTONW, L"Apply", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, ID_APPLY, {320, 360, 100, 28});
    ExportCsvB = add(WC_BUTTONW, toWide("Export CSV\xE2\x80\xA6").c_str(), button, 0, ID_EXPORT,
                     {425, 360, 110, 28});
    SavePlanB = add(WC_BUTTONW, toWide("Save plan\xE2\x80\xA6").c_str(), button, 0, ID_SAVE_PLAN,
                    {540, 360, 110, 28});
    SaveReportB = add(WC_BUTTONW, toWide("Save report\xE2\x80\xA6").c_str(), button, 0,
                      ID_SAVE_REPORT, {655, 360, 125, 28});
    CloseB = add(WC_BUTTONW, L"Close", button, 0, ID_CLOSE, {790, 360, 100, 28});
    layOut();
    drawDialog();
    // Over the middle of the owner, which takes no input while the dialog is open.
    showOver();
    ::SetFocus(ChooseFileB);
}

TPlanDialog::~TPlanDialog() {
    if (Handle != nullptr) ::DestroyWindow(Handle);
}

LRESULT TPlanDialog::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_APP_EDIT_DONE:
            endEdit(wParam != 0);
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) break;
            switch (LOWORD(wParam)) {
                case ID_CHOOSE:
                    ChooseFileBClick();
                    return 0;
                case ID_APPLY:
                    ApplyBClick();
                    return 0;
                case ID_EXPORT:
                    ExportCsvBClick();
                    return 0;
                case ID_SAVE_PLAN:
                    SavePlanBClick();
                    return 0;
                case ID_SAVE_REPORT:
                    SaveReportBClick();
                    return 0;
                case ID_CLOSE:
                case IDCANCEL:
                    CloseBClick();
                    return 0;
                default:
                    break;
            }
            break;
        case WM_APP_PROGRESS:
            showProgress(static_cast<size_t>(wParam), static_cast<size_t>(lParam));
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            // A double-click on a row, or F2, opens its To for typing.
            if (header->hwndFrom == PlanRowsListV && header->code == NM_DBLCLK) {
                editTo(reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem);
                return 0;
            }
            if (header->hwndFrom == PlanRowsListV && header->code == LVN_KEYDOWN &&
                reinterpret_cast<NMLVKEYDOWN*>(lParam)->wVKey == VK_F2) {
                editTo(ListView_GetNextItem(PlanRowsListV, -1, LVNI_SELECTED));
                return 0;
            }
            if (header->hwndFrom == PlanRowsListV && header->code == LVN_GETINFOTIPW) {
                auto& tip = *reinterpret_cast<NMLVGETINFOTIPW*>(lParam);
                win32ui::setInfoTip(tip, rowTip(tip.iItem));
                return 0;
            }
            break;
        }
        case WM_CLOSE:
            CloseBClick();
            return 0;
        default:
            break;
    }
    return defaultMessage(message, wParam, lParam);
}

void TPlanDialog::ChooseFileBClick() {
    // The window's own busy state is checked too, since the flow shared with the owner may be at
    // work. A cancelled file dialog gives an empty path and leaves the present plan as it is.
    if (!Flow->chooseEnabled() || window_.isBusy()) return;
    const std::wstring path = win32ui::askOpenCsv(Handle, L"Address plan");
    if (!path.empty()) openPlan(path);
}

void TPlanDialog::openPlan(const std::wstring& path) { Flow->fileChosen(toUtf8(path)); }

void TPlanDialog::makePlan(const std::string& text, const std::string& what) {
    Flow->planMade(text, what);
}

void TPlanDialog::ApplyBClick() {
    if (ToEditor != nullptr) return;
    Flow->ApplyClick();
}

void TPlanDialog::saveFile(PlanDialogFlow::File file, const std::function<std::wstring()>& ask) {
    if (Flow->fileEnabled(file)) Flow->saveFile(file, toUtf8(ask()), &win32ui::writeFile);
}

void TPlanDialog::ExportCsvBClick() { saveFile(PlanDialogFlow::File::Rows, AskReportFile); }

void TPlanDialog::SavePlanBClick() { saveFile(PlanDialogFlow::File::Plan, AskPlanSaveFile); }

void TPlanDialog::SaveReportBClick() { saveFile(PlanDialogFlow::File::Report, AskHandoverFile); }

void TPlanDialog::CloseBClick() {
    // During Apply the flow stops after the wave under way and the dialog stays; during
    // other work it goes once that work has returned.
    if (!Flow->closeRequested()) return;
    closeOver();
}

void TPlanDialog::editTo(int row) {
    if (row < 0 || ToEditor != nullptr || !Flow->toEditable() || window_.isBusy() ||
        static_cast<size_t>(row) >= Flow->rows().size())
        return;
    RECT cell{};
    if (!ListView_GetSubItemRect(PlanRowsListV, row, static_cast<int>(PlanDialogFlow::TO_COLUMN),
                                 LVIR_LABEL, &cell))
        return;
    editedRow_ = row;
    ToEditor =
        ::CreateWindowExW(0, WC_EDITW, toWide(Flow->rows()[static_cast<size_t>(row)].to).c_str(),
                          WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, cell.left, cell.top,
                          cell.right - cell.left, cell.bottom - cell.top, PlanRowsListV,
                          reinterpret_cast<HMENU>(ID_TO_EDITOR), instance_, nullptr);
    if (ToEditor == nullptr) return;
    ::SendMessageW(ToEditor, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
    ::SetWindowSubclass(ToEditor, &TPlanDialog::editorProc, 0, reinterpret_cast<DWORD_PTR>(this));
    ::SetFocus(ToEditor);
    ::SendMessageW(ToEditor, EM_SETSEL, 0, -1);
}

// The box over a row's To: Enter takes what it holds, Escape drops it, and so does
// nothing else; leaving it takes it.
LRESULT CALLBACK TPlanDialog::editorProc(HWND editor, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR data) {
    auto* dialog = reinterpret_cast<TPlanDialog*>(data);
    switch (message) {
        case WM_GETDLGCODE:
            return DLGC_WANTALLKEYS | ::DefSubclassProc(editor, message, wParam, lParam);
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                ::PostMessageW(dialog->Handle, WM_APP_EDIT_DONE, wParam == VK_RETURN ? 1 : 0, 0);
                return 0;
            }
            break;
        case WM_CHAR:
            if (wParam == L'\r' || wParam == 0x1B) return 0;
            break;
        case WM_KILLFOCUS:
            ::PostMessageW(dialog->Handle, WM_APP_EDIT_DONE, 1, 0);
            break;
        default:
            break;
    }
    return win32ui::subclassDefault(editor, message, wParam, lParam, &TPlanDialog::editorProc);
}

void TPlanDialog::endEdit(bool commit) {
    if (ToEditor == nullptr) return;
    const std::string typed = win32ui::windowText(ToEditor);
    const HWND editor = ToEditor;
    ToEditor = nullptr;
    ::DestroyWindow(editor);
    ::SetFocus(PlanRowsListV);
    const int row = editedRow_;
    editedRow_ = -1;
    // The flow checks the plan so changed and previews it again.
    if (commit && row >= 0) Flow->editTo(static_cast<size_t>(row), typed);
}

void TPlanDialog::showProgress(size_t done, size_t total) {
    ::SendMessageW(PlanProgressBar, PBM_SETRANGE32, 0,
                   static_cast<LPARAM>(std::max<size_t>(total, 1)));
    ::SendMessageW(PlanProgressBar, PBM_SETPOS, done, 0);
    ::SetWindowTextW(PlanProgressBar, toWide(PlanDialogFlow::progressText(done, total)).c_str());
}

std::string TPlanDialog::rowTip(int row) const {
    if (row < 0) return {};
    const PlanDialogFlow& flow = *Flow;
    // A refused plan lists its problems first, one a row.
    const size_t at = static_cast<size_t>(row);
    if (flow.stage() == PlanDialogStage::Refused) {
        if (at < flow.problems().size()) return flow.problems()[at];
        return {};
    }
    if (at >= flow.rows().size()) return {};
    return PlanDialogFlow::rowTip(flow.rows()[at]);
}

void TPlanDialog::drawDialog() {
    if (Handle == nullptr || PlanRowsListV == nullptr) return;
    const PlanDialogFlow& flow = *Flow;
    ::SetWindowTextW(PlanFileEdit, toWide(flow.source()).c_str());
    ::SendMessageW(PlanRowsListV, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(PlanRowsListV);
    int index = 0;
    auto addRow = [&](const std::vector<std::string>& cells) {
        win32ui::addRow(PlanRowsListV, index++, cells);
    };
    if (flow.stage() == PlanDialogStage::Refused) {
        for (const auto& problem : flow.problems()) {
            std::vector<std::string> cells(PlanDialogFlow::DETAIL_COLUMN + 1);
            cells.back() = problem;
            addRow(cells);
        }
    }
    for (const auto& row : flow.rows()) addRow(PlanDialogFlow::rowCells(row));
    // Each column as wide as its title and its cells once there are rows; the detail
    // takes the width left (and shows whole in the row's tooltip).
    const int detail = static_cast<int>(PlanDialogFlow::DETAIL_COLUMN);
    if (index > 0) {
        const std::vector<std::string> titles = PlanDialogFlow::columnTitles();
        for (int c = 0; c < detail; ++c) {
            const int title =
                win32ui::textExtent(PlanRowsListV, toWide(titles[static_cast<size_t>(c)]));
            ListView_SetColumnWidth(PlanRowsListV, c, LVSCW_AUTOSIZE);
            const int cells = ListView_GetColumnWidth(PlanRowsListV, c);
            ListView_SetColumnWidth(PlanRowsListV, c, std::max(cells, title + scale(16)));
        }
    }
    ListView_SetColumnWidth(PlanRowsListV, detail, LVSCW_AUTOSIZE_USEHEADER);
    ::SendMessageW(PlanRowsListV, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(PlanRowsListV, nullptr, TRUE);
    ::SetWindowTextW(PlanStatusLabel, toWide(flow.status()).c_str());
    showProgress(flow.rowsDone(), flow.rows().size());
    ::ShowWindow(PlanProgressBar, flow.stage() == PlanDialogStage::Applying ||
                                          flow.stage() == PlanDialogStage::Report
                                      ? SW_SHOW
                                      : SW_HIDE);
    ::EnableWindow(ChooseFileB, flow.chooseEnabled());
    ::EnableWindow(ApplyB, flow.applyEnabled());
    ::EnableWindow(ExportCsvB, flow.exportEnabled());
    ::EnableWindow(SavePlanB, flow.savePlanEnabled());
    ::EnableWindow(SaveReportB, flow.saveReportEnabled());
    ::EnableWindow(CloseB, flow.stage() != PlanDialogStage::Applying);
    // Enter applies once the rows are there.
    if (flow.applyEnabled() && ::GetFocus() != PlanRowsListV && ToEditor == nullptr &&
        ::IsWindowVisible(Handle))
        ::SetFocus(PlanRowsListV);
    ::RedrawWindow(Handle, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}
