// The Win32 main window: made, registered, its message loop and window procedure, and
// the journal's box. Its layout, input, drawing, worker pump and commands are in the
// VelmoraWindow*.cpp beside it.
#include "VelmoraWindow.h"

// (after windows.h)
#include <commctrl.h>
#include <shellapi.h>

#include "Globalfunctions.h"
#include "VelmoraWindowIds.h"
#include "Win32Files.h"
#include "Win32List.h"
#include "WinText_win32.h"
#include "resource.h"

using namespace velmorawindow;
using wintext::toUtf8;
using wintext::toWide;

namespace {

// The one window, for the journal's box.
TVelmoraWindow* theForm = nullptr;

// Travels by pointer in the lParam of WM_APP_JOURNAL_BOX. It lives on the reporting thread's
// stack, which works because SendMessageW does not return before the window's thread has handled
// the message.
struct JournalBox {
    std::wstring caption;
    std::wstring text;
    unsigned type;
};

}  // namespace

TVelmoraWindow::TVelmoraWindow(HINSTANCE instance) : instance_(instance) {
    Scanner = VelmoraFlow::makeScanner();
    VelmoraView view;
    view.draw = [this](unsigned parts) { drawScreen(parts); };
    view.runWork = [this](const std::function<void()>& work) { runWork(work); };
    view.busyChanged = [this](bool busy) { busyChanged(busy); };
    view.ask = [this](const VelmoraQuestion& question) { return ask(question); };
    view.close = [this] { ::PostMessageW(Handle, WM_CLOSE, 0, 0); };
    view.refreshTimer = [this](bool on) {
        if (Handle == nullptr) return;
        if (on) {
            ::SetTimer(Handle, TIMER_REFRESH, VelmoraFlow::REFRESH_INTERVAL_MS, nullptr);
        } else {
            ::KillTimer(Handle, TIMER_REFRESH);
        }
    };
    Flow = std::make_unique<VelmoraFlow>(*Scanner, std::move(view));
    AskExportFile = [this] { return win32ui::askSaveCsv(Handle, L"Export CSV", L"devices.csv"); };
    AskSiteReportFile = [this] {
        return win32ui::askSaveHtml(Handle, L"Save site report", L"site-report.html");
    };
    OpenFolder = [this](const std::wstring& folder) {
        ::ShellExecuteW(Handle, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
    theForm = this;
}

TVelmoraWindow::~TVelmoraWindow() {
    theForm = nullptr;
    AssignDialog.reset();
    ChangesWindow.reset();
    PlanDialog.reset();
    if (Handle != nullptr) ::DestroyWindow(Handle);
    Flow.reset();
    Scanner.reset();
    if (Shortcuts != nullptr) ::DestroyAcceleratorTable(Shortcuts);
}

bool TVelmoraWindow::registerClass(HINSTANCE instance) {
    return win32ui::registerWindowClass(
        instance, CLASS_NAME, &win32ui::windowProcOf<TVelmoraWindow>,
        ::LoadIconW(instance, MAKEINTRESOURCEW(IDI_VELMORA)),
        static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_VELMORA), IMAGE_ICON,
                                        ::GetSystemMetrics(SM_CXSMICON),
                                        ::GetSystemMetrics(SM_CYSMICON), 0)));
}

void TVelmoraWindow::installJournalBox() {
    journalSetMessageBoxHook(
        [](const std::string& caption, const std::string& text, unsigned type) {
            JournalBox box{toWide(caption), toWide(text), type};
            HWND owner = theForm != nullptr ? theForm->Handle : nullptr;
            if (owner != nullptr &&
                ::GetWindowThreadProcessId(owner, nullptr) != ::GetCurrentThreadId()) {
                // Shown by the window's thread; the report waits for it.
                ::SendMessageW(owner, WM_APP_JOURNAL_BOX, 0, reinterpret_cast<LPARAM>(&box));
                return;
            }
            ::MessageBoxW(owner, box.text.c_str(), box.caption.c_str(), box.type);
        });
}

bool TVelmoraWindow::create(int showCommand) {
    buildMenuBar();
    Handle =
        ::CreateWindowExW(0, CLASS_NAME, L"Velmora", WINDOW_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                          velmoraFormLayout().windowWidth, velmoraFormLayout().windowHeight,
                          nullptr, MainMenuBar, instance_, this);
    if (Handle == nullptr) return false;
    dpi_ = win32ui::windowDpi(Handle);
    // The order the user chose last time.
    wchar_t kept[64] = {};
    DWORD keptBytes = sizeof kept;
    if (::RegGetValueW(HKEY_CURRENT_USER, SIZE_KEY, ORDER_VALUE, RRF_RT_REG_SZ, nullptr, kept,
                       &keptBytes) == ERROR_SUCCESS)
        Flow->setOrderText(toUtf8(kept));
    createControls();
    fitWindow(nullptr);
    layout();
    Flow->FormShow();
    ::ShowWindow(Handle, showCommand);
    // The first scan starts at once: its message comes before the window's first
    // paint, which the scan's own drawing brings, with the "Processing..." row, while
    // the scan runs.
    ::PostMessageW(Handle, WM_APP_START_SCAN, 0, 0);
    return true;
}

int TVelmoraWindow::run() {
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) dispatch(message);
    return static_cast<int>(message.wParam);
}

void TVelmoraWindow::dispatch(MSG& message) {
    if (preTranslate(message)) return;
    // The menu bar's shortcuts, while no dialog of the window has the keyboard.
    if (Handle != nullptr && Shortcuts != nullptr && ::IsWindowEnabled(Handle) &&
        ownWindow(message.hwnd) && ::TranslateAcceleratorW(Handle, Shortcuts, &message))
        return;
    // The dialogs over the window: Tab, their letters, Enter for the default button,
    // Escape to cancel.
    if (PlanDialog != nullptr && PlanDialog->Handle != nullptr &&
        ::IsDialogMessageW(PlanDialog->Handle, &message))
        return;
    if (AssignDialog != nullptr && AssignDialog->Handle != nullptr &&
        ::IsDialogMessageW(AssignDialog->Handle, &message))
        return;
    if (ChangesWindow != nullptr && ChangesWindow->Handle != nullptr &&
        ::IsDialogMessageW(ChangesWindow->Handle, &message))
        return;
    if (Handle != nullptr && ::IsDialogMessageW(Handle, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

HWND TVelmoraWindow::controlNamed(std::string_view name) const {
    for (const auto& [named, window] : named_) {
        if (named == name) return window;
    }
    return nullptr;
}

// The panes pass what their controls tell on to the window.
LRESULT CALLBACK TVelmoraWindow::paneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR form) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CONTEXTMENU:
            return ::SendMessageW(reinterpret_cast<TVelmoraWindow*>(form)->Handle, message, wParam,
                                  lParam);
        case WM_ERASEBKGND: {
            // A group box paints its frame and caption only: the room between its
            // controls is the window's colour.
            RECT inside;
            ::GetClientRect(pane, &inside);
            ::FillRect(reinterpret_cast<HDC>(wParam), &inside, ::GetSysColorBrush(COLOR_BTNFACE));
            return TRUE;
        }
        default:
            break;
    }
    return win32ui::subclassDefault(pane, message, wParam, lParam, &TVelmoraWindow::paneProc);
}

LRESULT TVelmoraWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            ::BeginPaint(Handle, &paint);
            ::EndPaint(Handle, &paint);
            notePaintTime("window");
            return 0;
        }
        case WM_APP_START_SCAN:
            startScan();
            return 0;
        case WM_TIMER:
            if (wParam == TIMER_START_SCAN) {
                ::KillTimer(Handle, TIMER_START_SCAN);
                startScan();
            } else if (wParam == TIMER_REFRESH) {
                Flow->refreshTick();
            }
            return 0;
        case WM_APP_PLAN_CLOSED:
            if (win32ui::dropClosed(PlanDialog)) applyFocus();
            return 0;
        case WM_APP_ASSIGN_CLOSED:
            if (win32ui::dropClosed(AssignDialog)) {
                if (assignedPlan_) {
                    // The plan dialog on the plan made, previewed at once.
                    const AssignPlan plan = std::move(*assignedPlan_);
                    assignedPlan_.reset();
                    ApplyPlanActionExecute();
                    if (PlanDialog != nullptr) PlanDialog->makePlan(plan.text, plan.what);
                } else {
                    applyFocus();
                }
            }
            return 0;
        case WM_APP_CHANGES_CLOSED:
            if (win32ui::dropClosed(ChangesWindow)) applyFocus();
            return 0;
        case WM_APP_JOURNAL_BOX: {
            const auto* box = reinterpret_cast<const JournalBox*>(lParam);
            ::MessageBoxW(Handle, box->text.c_str(), box->caption.c_str(), box->type);
            return 0;
        }
        case WM_COMMAND:
            // A menu bar entry or its shortcut.
            if (lParam == 0 && LOWORD(wParam) >= ID_MENU) {
                runCommand(static_cast<VelmoraCommand>(LOWORD(wParam) - ID_MENU));
                return 0;
            }
            if (HIWORD(wParam) == BN_CLICKED) onCommand(LOWORD(wParam));
            if (LOWORD(wParam) == ID_MASK && HIWORD(wParam) == CBN_SELCHANGE && !busy_) {
                const LRESULT chosen = ::SendMessageW(Mask_Combo, CB_GETCURSEL, 0, 0);
                if (chosen >= 0) Flow->MaskChoiceChange(static_cast<size_t>(chosen));
            }
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->code == NM_CUSTOMDRAW && header->hwndFrom == ScanTarvikDevicesListV)
                return drawDeviceRow(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
            if (header->code == LVN_GETINFOTIPW && header->hwndFrom == ScanTarvikDevicesListV) {
                // The row's tooltip: the other devices at its address, when last seen.
                auto& tip = *reinterpret_cast<NMLVGETINFOTIPW*>(lParam);
                win32ui::setInfoTip(tip, deviceTip(tip.iItem));
                return 0;
            }
            onNotify(*header);
            return 0;
        }
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wParam) == ScanTarvikDevicesListV && !busy_)
                showDeviceMenu(lParam);
            return 0;
        case WM_INITMENUPOPUP:
            updateMenuBar();
            return 0;
        case WM_CTLCOLORSTATIC: {
            // The form's red texts red; the others greyed while they take no input.
            const auto label = reinterpret_cast<HWND>(lParam);
            bool red = false;
            for (const auto& [name, window] : named_) {
                if (window == label) red = velmoraFormLayout().control(name).red();
            }
            return win32ui::staticColours(
                wParam,
                red ? RGB(255, 0, 0)
                    : ::GetSysColor(::IsWindowEnabled(label) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        }
        case WM_ACTIVATE:
            // The keyboard focus leaves with the window and comes back where it was.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = ::GetFocus();
                focusBefore_ = ownWindow(focus) && focus != Handle ? focus : nullptr;
            } else if (!busy_) {
                if (focusBefore_ != nullptr && ::IsWindowVisible(focusBefore_) &&
                    ::IsWindowEnabled(focusBefore_)) {
                    ::SetFocus(focusBefore_);
                } else {
                    applyFocus();
                }
            }
            return 0;
        case WM_SETCURSOR:
            if (busy_) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
                return TRUE;
            }
            break;
        case WM_GETMINMAXINFO: {
            // The first size is the least.
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            const SIZE first = firstOuterSize();
            limits->ptMinTrackSize = {first.cx, first.cy};
            return 0;
        }
        case WM_SIZE:
            layOutPanes();
            return 0;
        case WM_DPICHANGED:
            dpi_ = HIWORD(wParam);
            fitWindow(reinterpret_cast<const RECT*>(lParam));
            layout();
            return 0;
        case WM_CLOSE:
            // Work under way is let finish; the window closes once it has returned.
            if (Flow->closeRequested()) {
                keepSize();
                ::DestroyWindow(Handle);
            }
            return 0;
        case WM_DESTROY:
            // The rows point into the scanner's lists.
            ListView_DeleteAllItems(ScanTarvikDevicesListV);
            ListView_DeleteAllItems(ScanNetworkBoardListV);
            ::PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(Handle, GWLP_USERDATA, 0);
            Handle = nullptr;
            break;
        default:
            break;
    }
    return ::DefWindowProcW(Handle, message, wParam, lParam);
}

void TVelmoraWindow::startScan() {
    // A scan that the user started meanwhile stands for it; other work is let finish.
    if (Flow->startScanDone()) return;
    if (!Flow->startScan()) ::SetTimer(Handle, TIMER_START_SCAN, 50, nullptr);
}
