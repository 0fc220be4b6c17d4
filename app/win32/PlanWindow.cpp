#include "PlanWindow.h"

// (after windows.h)
#include <commctrl.h>

#include <algorithm>

#include "Win32Support.h"
#include "WinText_win32.h"

using wintext::toUtf8;
using wintext::toWide;

namespace {

constexpr DWORD DIALOG_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr int CLIENT_WIDTH = 760;
constexpr int CLIENT_HEIGHT = 380;
constexpr UINT WM_APP_PROGRESS = WM_APP + 20;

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
            ::RemoveWindowSubclass(bar, &progressProc, 0);
            break;
        default:
            break;
    }
    return ::DefSubclassProc(bar, message, wParam, lParam);
}

}  // namespace

struct TPlanDialog::Place {
    HWND window;
    RECT rect96;  // left, top, width, height
};

bool TPlanDialog::registerClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TPlanDialog::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = CLASS_NAME;
    return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

TPlanDialog::TPlanDialog(HINSTANCE instance, HWND owner, UINT closedMessage, VelmoraFlow& window,
                         TRKCScanTarvikDevice& scanner)
    : instance_(instance), owner_(owner), closedMessage_(closedMessage), window_(window) {
    PlanDialogView view;
    view.draw = [this] { drawDialog(); };
    // From the worker thread: drawn on the window's thread.
    view.progress = [this](size_t done, size_t total) {
        if (Handle != nullptr) ::PostMessageW(Handle, WM_APP_PROGRESS, done, total);
    };
    Flow = std::make_unique<PlanDialogFlow>(window, scanner, std::move(view));

    registerClass(instance);
    Handle = ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, CLASS_NAME,
                               L"Apply address plan", DIALOG_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                               CLIENT_WIDTH, CLIENT_HEIGHT, owner, nullptr, instance, this);
    if (Handle == nullptr) return;
    dpi_ = win32ui::windowDpi(Handle);
    const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
    control(WC_STATICW, L"Plan:", SS_LEFT | SS_NOPREFIX, 0, ID_LABEL, {10, 14, 40, 16});
    PlanFileEdit = control(WC_EDITW, L"", ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP,
                           WS_EX_CLIENTEDGE, ID_FILE_EDIT, {50, 10, 580, 22});
    ChooseFileB = control(WC_BUTTONW, toWide("Choose file\xE2\x80\xA6").c_str(), button, 0,
                          ID_CHOOSE, {640, 9, 110, 25});
    PlanRowsListV = control(
        WC_LISTVIEWW, L"",
        LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP | WS_BORDER,
        0, ID_ROWS, {10, 42, 740, 250});
    // A row's detail shows whole in its tooltip.
    ListView_SetExtendedListViewStyle(PlanRowsListV,
                                      LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);
    const std::vector<std::string> titles = PlanDialogFlow::columnTitles();
    const int widths[] = {40, 120, 100, 100, 80, 90};
    for (size_t c = 0; c < titles.size(); ++c) {
        std::wstring title = toWide(titles[c]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = title.data();
        column.cx = scale(c < std::size(widths) ? widths[c] : 200);
        column.iSubItem = static_cast<int>(c);
        ListView_InsertColumn(PlanRowsListV, static_cast<int>(c), &column);
    }
    PlanStatusLabel =
        control(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, 0, ID_STATUS, {10, 298, 740, 32});
    PlanProgressBar = control(PROGRESS_CLASSW, L"", 0, 0, ID_PROGRESS, {10, 342, 420, 22});
    if (PlanProgressBar != nullptr) ::SetWindowSubclass(PlanProgressBar, &progressProc, 0, 0);
    ApplyB = control(WC_BUTTONW, L"Apply", button, 0, ID_APPLY, {440, 340, 100, 28});
    ExportCsvB = control(WC_BUTTONW, toWide("Export CSV\xE2\x80\xA6").c_str(), button, 0, ID_EXPORT,
                         {545, 340, 100, 28});
    CloseB = control(WC_BUTTONW, L"Close", button, 0, ID_CLOSE, {650, 340, 100, 28});
    layout();

    // Over the middle of the owner, which takes no input while the dialog is open.
    RECT outer{0, 0, scale(CLIENT_WIDTH), scale(CLIENT_HEIGHT)};
    ::AdjustWindowRectEx(&outer, DIALOG_STYLE, FALSE, WS_EX_DLGMODALFRAME);
    RECT ownerRect{};
    ::GetWindowRect(owner, &ownerRect);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    ::SetWindowPos(Handle, nullptr, (ownerRect.left + ownerRect.right - width) / 2,
                   (ownerRect.top + ownerRect.bottom - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    drawDialog();
    ::EnableWindow(owner_, FALSE);
    ::ShowWindow(Handle, SW_SHOW);
    ::SetFocus(ChooseFileB);
}

TPlanDialog::~TPlanDialog() {
    if (Handle != nullptr) ::DestroyWindow(Handle);
    if (font_ != nullptr) ::DeleteObject(font_);
}

int TPlanDialog::scale(int value96) const { return ::MulDiv(value96, static_cast<int>(dpi_), 96); }

HWND TPlanDialog::control(const wchar_t* windowClass, const wchar_t* text, DWORD style,
                          DWORD exStyle, int id, RECT place96) {
    HWND window = ::CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, 0, 0,
                                    0, 0, Handle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    instance_, nullptr);
    if (window != nullptr) places_.push_back({window, place96});
    return window;
}

void TPlanDialog::layout() {
    if (font_ != nullptr) ::DeleteObject(font_);
    font_ = win32ui::messageFont(dpi_);
    for (const Place& place : places_) {
        ::SetWindowPos(place.window, nullptr, scale(place.rect96.left), scale(place.rect96.top),
                       scale(place.rect96.right), scale(place.rect96.bottom),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        if (font_ != nullptr)
            ::SendMessageW(place.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
}

bool TPlanDialog::ownWindow(HWND window) const {
    return window != nullptr && Handle != nullptr &&
           (window == Handle || ::IsChild(Handle, window));
}

LRESULT CALLBACK TPlanDialog::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = reinterpret_cast<TPlanDialog*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        dialog =
            static_cast<TPlanDialog*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        dialog->Handle = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog));
    }
    if (dialog == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    return dialog->onMessage(message, wParam, lParam);
}

LRESULT TPlanDialog::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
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
            if (header->hwndFrom == PlanRowsListV && header->code == LVN_GETINFOTIPW) {
                auto& tip = *reinterpret_cast<NMLVGETINFOTIPW*>(lParam);
                const std::wstring text = toWide(rowTip(tip.iItem));
                if (tip.pszText != nullptr && tip.cchTextMax > 0 && !text.empty()) {
                    const size_t n = std::min(static_cast<size_t>(tip.cchTextMax) - 1, text.size());
                    std::copy_n(text.c_str(), n, tip.pszText);
                    tip.pszText[n] = L'\0';
                }
                return 0;
            }
            break;
        }
        case WM_CTLCOLORSTATIC: {
            auto dc = reinterpret_cast<HDC>(wParam);
            ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
            ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_CLOSE:
            CloseBClick();
            return 0;
        case WM_NCDESTROY: {
            ::SetWindowLongPtrW(Handle, GWLP_USERDATA, 0);
            Handle = nullptr;
            ::PostMessageW(owner_, closedMessage_, 0, 0);
            break;
        }
        default:
            break;
    }
    return ::DefWindowProcW(Handle, message, wParam, lParam);
}

void TPlanDialog::ChooseFileBClick() {
    if (!Flow->chooseEnabled() || window_.isBusy()) return;
    const std::wstring path = win32ui::askOpenCsv(Handle, L"Address plan");
    if (!path.empty()) openPlan(path);
}

void TPlanDialog::openPlan(const std::wstring& path) { Flow->fileChosen(toUtf8(path)); }

void TPlanDialog::ApplyBClick() { Flow->ApplyClick(); }

void TPlanDialog::ExportCsvBClick() {
    if (!Flow->exportEnabled()) return;
    const std::wstring path = win32ui::askSaveCsv(Handle, L"Export CSV", L"plan-report.csv");
    if (path.empty()) return;
    Flow->exportDone(toUtf8(path), win32ui::writeWhole(path, Flow->reportCsvText()));
}

void TPlanDialog::CloseBClick() {
    // Not while its work runs: the dialog goes once it has returned.
    if (window_.isBusy() || Flow->stage() == PlanDialogStage::Applying) return;
    ::EnableWindow(owner_, TRUE);
    ::DestroyWindow(Handle);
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
    return flow.rows()[at].detail;
}

void TPlanDialog::drawDialog() {
    if (Handle == nullptr || PlanRowsListV == nullptr) return;
    const PlanDialogFlow& flow = *Flow;
    ::SetWindowTextW(PlanFileEdit, toWide(flow.path()).c_str());
    ::SendMessageW(PlanRowsListV, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(PlanRowsListV);
    int index = 0;
    auto addRow = [&](const std::vector<std::string>& cells) {
        std::wstring first = toWide(cells.empty() ? std::string() : cells[0]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = index++;
        item.pszText = first.data();
        const int row = ListView_InsertItem(PlanRowsListV, &item);
        for (size_t c = 1; row >= 0 && c < cells.size(); ++c) {
            std::wstring text = toWide(cells[c]);
            ListView_SetItemText(PlanRowsListV, row, static_cast<int>(c), text.data());
        }
    };
    if (flow.stage() == PlanDialogStage::Refused) {
        for (const auto& problem : flow.problems()) addRow({"", "", "", "", "", "", problem});
    }
    for (const auto& row : flow.rows()) addRow(PlanDialogFlow::rowCells(row));
    // The detail takes the width left.
    ListView_SetColumnWidth(PlanRowsListV,
                            static_cast<int>(PlanDialogFlow::columnTitles().size()) - 1,
                            LVSCW_AUTOSIZE_USEHEADER);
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
    ::EnableWindow(CloseB, flow.stage() != PlanDialogStage::Applying);
    ::RedrawWindow(Handle, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}
