// What the main window decides, without a toolkit: which pane shows and what each
// handler does in which order, the busy state in which no input acts, the status
// line's texts, the questions asked, and the address change's steps (those of
// AddressChangeSteps.h, which the command line's set-ip runs too). A view (the Qt
// form, the Win32 window) draws the screen that the flow describes, passes its input on to the
// handlers, runs the work it is given on a worker thread and shows the questions.
// Texts are UTF-8.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AdapterNetwork.h"
#include "AddressChangeSteps.h"
#include "AssignAddresses.h"
#include "DeviceListOrder.h"
#include "DeviceRefresh.h"
#include "DeviceSelection.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "ScanTarvikModule.h"
#include "SharedAddressMarks.h"
#include "VelmoraMenu.h"

enum class VelmoraPane { Scan, Adapter, Change };

// For the benchmark of the window's start (scripts/bench): with VELMORA_PAINT_TIMES=FILE
// in the environment, appends the line "WHAT SECONDS" (the wall clock, to the
// microsecond) to FILE, the first time for each what in the process. A view says
// "window" once the window has been painted and "list" once the first scan's list has.
// Nothing without the setting.
void notePaintTime(const char* what);

// Where the keyboard focus goes: the device list, the adapter list, or the last
// address box with its text selected.
enum class VelmoraFocus { DeviceListView, AdapterListView, LastAddressBox };

// Parts of the screen, for telling a view what to draw afresh.
enum VelmoraScreenPart : unsigned {
    SCREEN_PANE = 1u << 0,      // which pane shows
    SCREEN_DEVICES = 1u << 1,   // the device list's rows, or the "Processing..." row alone
    SCREEN_ADAPTERS = 1u << 2,  // the adapter list's rows and the row to select
    // the MAC label, the four address boxes, the device's text, the mask choice and its note
    SCREEN_CHANGE = 1u << 3,
    SCREEN_BUTTONS = 1u << 4,  // whether BScan, BackB and VelmoraDeviceB take clicks
    SCREEN_STATUS = 1u << 5,   // the status line
    SCREEN_FOCUS = 1u << 6,    // where the keyboard focus goes
    // which device rows are selected (selectedDevices), the rows staying as they are
    SCREEN_SELECTION = 1u << 7,
};

// A question with the answers Yes and No, asked in a modal warning box whose
// default button is No.
struct VelmoraQuestion {
    std::string text;
    std::string caption;
};

// What the flow asks of its view. Each may be left unset: then nothing is drawn,
// work runs on the calling thread, the busy state is not shown, every question is
// answered No and nothing closes.
struct VelmoraView {
    // Draws the parts of the screen that changed (VelmoraScreenPart values).
    std::function<void(unsigned parts)> draw;
    // Runs work (blocking calls on the scanner) on a worker thread and returns once it
    // has returned. Meanwhile the window shows what was drawn last, keeps painting and
    // shows the journal's boxes on its own thread.
    std::function<void(const std::function<void()>& work)> runWork;
    // The window begins (true) or ends (false) a stretch of work: meanwhile no input
    // acts and the cursor shows that the window is busy; at the end, input that arrived
    // meanwhile is dropped, not acted on.
    std::function<void(bool busy)> busyChanged;
    // Asks a question; true for Yes.
    std::function<bool(const VelmoraQuestion& question)> ask;
    // Closes the window: a close asked for during work, once that work is over.
    std::function<void()> close;
    // Starts (true) or stops (false) the timer that calls refreshTick every
    // REFRESH_INTERVAL_MS.
    std::function<void(bool on)> refreshTimer;
    // The wall-clock time in seconds since 1970 (unset: the system's clock).
    std::function<int64_t()> now;
};

class VelmoraFlow {
  public:
    // The window's one scanner, for the view to own: it waits REPLY_WAIT_MS after each
    // send before it reads the replies.
    static std::unique_ptr<TRKCScanTarvikDevice> makeScanner();
    static constexpr int32_t REPLY_WAIT_MS = 500;

    VelmoraFlow(TRKCScanTarvikDevice& scanner, VelmoraView view);
    VelmoraFlow(const VelmoraFlow&) = delete;
    VelmoraFlow& operator=(const VelmoraFlow&) = delete;

    // The handlers, by the controls and events that call them. Each does nothing while
    // work is under way (isWorking).
    //
    // The window is shown: the scan pane, the device list focused. The view starts the
    // first scan at once (startScan), and the window comes on screen while it runs.
    void FormShow();
    // The first scan, once the window is shown. False when other work is still under
    // way: the view calls again a little later. A scan the user started meanwhile
    // stands for it.
    bool startScan();
    void BScanClick();
    // A click (or Enter) in the device list; selected: the device row selected then.
    void ScanTarvikDevicesListVClick(const TRKCTarvikDevice* selected);
    // A click (or Enter) in the adapter list; selected: the adapter row selected then.
    void ScanNetworkBoardListVClick(const TRKCNetBoard* selected);
    void BackBClick();
    // Escape in the adapter pane or the change pane: back to the scan pane, the device
    // list as it was with the device picked selected; no new scan.
    void EscapePressed();
    // The change pane's mask choice (an index into maskChoices).
    void MaskChoiceChange(size_t index);
    // The change button (or Enter in an address box); boxes: the four address boxes'
    // texts as typed.
    void VelmoraDeviceBClick(const std::array<std::string, 4>& boxes);
    // A click on the header of the device list's column with that index (among the
    // window's columns, DeviceColumns.h): the list sorted by it, or in reverse when it
    // was sorted by it already (DeviceListOrder.h). The rows are drawn afresh with their
    // scroll place and selection.
    void ScanTarvikDevicesListVColumnClick(size_t column);

    // The device list's order; the one kept for the user, as its text, before the window
    // is shown (a text naming no column leaves the default).
    const DeviceListOrder& order() const { return order_; }
    void setOrderText(const std::string& text) { order_.setText(text); }
    // Two listed devices in the list's order: -1, 0 or 1.
    int compareListed(const TRKCTarvikDevice& a, const TRKCTarvikDevice& b) const {
        return order_.compare(a, b);
    }

    // The device list's selection (DeviceSelection.h): the view says which rows the user
    // has selected; Ctrl+A selects every row. The selection outlives a refresh and a new
    // sort; a new scan selects the device acted on, or none.
    void selectionChanged(const std::vector<const TRKCTarvikDevice*>& selected);
    void selectAllDevices();
    // The selected rows in the list's order.
    std::vector<const TRKCTarvikDevice*> selectedDevices() const { return selection_.in(devices_); }

    // Work of another part of the window on the scanner (the plan dialog's), under the
    // handlers' gate: the scan pane shows the "Processing..." row meanwhile, and then the
    // devices that the work's last scan listed, with status as the status line. False,
    // doing nothing, while other work is under way.
    bool runScannerWork(const std::function<void()>& work, const std::string& status);
    // The device list's refresh, the checkable "Refresh every 5 s" of its context menu,
    // off at first. While it is on, refreshTick scans and marks what changed since the
    // last Scan click; opening the adapter or the change pane turns it off.
    bool refreshOn() const { return refreshOn_; }
    void setRefresh(bool on);
    // The view's timer: one refresh scan, unless other work is under way or another
    // pane shows.
    void refreshTick();
    // How a listed device is marked: by the refreshes since the last Scan click, and when
    // another device answers at its address.
    VelmoraRowMarks rowMarks(const TRKCTarvikDevice& device) const;
    // Every cell of a listed device's row, in the window's columns (DeviceColumns.h): a
    // device the refreshes greyed has the time it was last seen after its name.
    std::vector<std::string> rowCells(const TRKCTarvikDevice& device) const;
    // The row's tooltip: when a greyed device was last seen, and the other devices at its
    // address (a line each); empty for none.
    std::string rowTip(const TRKCTarvikDevice& device) const;
    // Every cell of an adapter's row, in the window's columns.
    static std::vector<std::string> adapterCells(const TRKCNetBoard& adapter);
    // The addresses that several listed devices answer at, in numeric order.
    const std::vector<SharedAddress>& sharedAddresses() const { return shared_.addresses(); }

    // The menu bar's entries (VelmoraMenu.h): whether one can be chosen now, and whether a
    // checkable one is checked.
    bool commandEnabled(VelmoraCommand command) const;
    bool commandChecked(VelmoraCommand command) const;
    // About Velmora: the program, its version and the journal's folder.
    std::string aboutText() const;
    // The folder of the journal's files.
    std::string journalFolder() const;

    // The window is asked to close: true when it may close now; during work, false,
    // and the view's close follows once the work is over.
    bool closeRequested();

    // The device list's copies and its export.
    // The selected device as the clipboard's text (titles, then its line); empty for none.
    std::string copyText(const TRKCTarvikDevice* selected) const;
    // The selected rows (selectedDevices) as the clipboard's text; empty for none.
    std::string copySelectedText() const;
    // Every listed device as the clipboard's text.
    std::string copyAllText() const;
    // Every listed device as the "Export CSV…" file's content, with its state: answering,
    // or vanished since when it was last seen.
    std::string exportCsvText() const;
    // Where the export goes for a file name as typed: with ".csv" added when the name has
    // no extension.
    static std::string exportFilePath(const std::string& typed);
    // The view has written (or failed to write) that content to path: the status line
    // says so, a failure goes to the journal.
    // reason: why it failed, in the system's words.
    void exportDone(const std::string& path, bool written, const std::string& reason = {});
    // A file name as typed, with "." and extension added when the name has none.
    static std::string savePath(const std::string& typed, const std::string& extension);

    // "Save site report…": the as-found report (SiteReport.h) of the listed devices, as
    // the latest scan saw them (a device the refresh greyed as vanished, when it was last
    // seen), with the PC's networks, read first (work, as a click on the list reads them).
    // Empty while the command cannot act (commandEnabled).
    std::string siteReportText();
    // The view has written (or failed to write) it to path, as exportDone.
    void siteReportDone(const std::string& path, bool written, const std::string& reason = {});

    // "Assign addresses…" on the selected rows (AssignAddresses.h): the PC's adapters read
    // (work, as a click on the list reads them), and what the question proposes. An empty
    // request while the command cannot act.
    AssignRequest assignAddresses();

    // Type-ahead in the device list: the first listed device whose MAC (separators and
    // case aside) or name begins with typed; none when no device does.
    const TRKCTarvikDevice* typeAhead(const std::string& typed) const;

    // The screen as the flow describes it.
    VelmoraPane pane() const { return pane_; }
    // The device list holds the "Processing..." row alone.
    bool processing() const { return processing_; }
    // The listed records, in the list's order (DeviceOrder.h); they belong to the
    // scanner and live until the next scan (devices) or adapter read (adapters).
    const std::vector<const TRKCTarvikDevice*>& devices() const { return devices_; }
    const std::vector<const TRKCNetBoard*>& adapters() const { return adapters_; }
    // The adapter row to select once the adapters are drawn (none: no row).
    const TRKCNetBoard* adapterToSelect() const { return adapterToSelect_; }
    // The device list keeps its place (its scroll position) across this redraw, and
    // selects the device acted on (none: no row): after a change, Back or Escape.
    bool keepListPlace() const { return keepListPlace_; }
    const TRKCTarvikDevice* deviceToSelect() const { return deviceToSelect_; }
    // The adapter pane (on the status line) and the change pane name the device
    // picked: its name, MAC, current address and the network it answered on.
    const std::string& deviceText() const { return deviceText_; }
    // The change pane's masks to choose from ("255.0.0.0 (class)", the default; then the
    // adapter's own when it differs, "255.255.255.0 (lab0)"), the one chosen, and how the
    // chosen one stands to the adapter's own network (empty when it is that network's).
    const std::vector<std::string>& maskChoices() const { return maskChoiceTexts_; }
    size_t maskChoice() const { return maskChoice_; }
    const std::string& maskNote() const { return maskNote_; }
    // The change pane: its device's MAC text and the address boxes' proposed texts.
    const std::string& macText() const { return macText_; }
    const std::array<std::string, 4>& addressBoxes() const { return addressBoxes_; }
    // The device chosen in the device list, from the adapter pane on, and the adapter
    // that the change pane was opened with (none elsewhere).
    const TRKCTarvikDevice* changeDevice() const { return changeDevice_; }
    const TRKCNetBoard* changeAdapter() const { return changeAdapter_; }
    bool scanEnabled() const { return scanEnabled_; }
    // BackB and VelmoraDeviceB.
    bool changeButtonsEnabled() const { return changeButtonsEnabled_; }
    const std::string& status() const { return status_; }
    VelmoraFocus focus() const { return focus_; }

    // Work runs on the worker thread.
    bool isWorking() const { return working_; }
    // A handler is at work: no input acts.
    bool isBusy() const { return busyDepth_ > 0; }
    // The first scan after showing the window has run.
    bool startScanDone() const { return startScanDone_; }

    // The texts the window shows.
    static constexpr const char* PROCESSING = "Processing...";
    static constexpr const char* IN_USE_QUESTION =
        "This IP Address is already used in your network. Do you really want to change it?";
    static constexpr const char* QUESTION_CAPTION = "Warning";
    static constexpr const char* REFRESH_ENTRY = "Refresh every 5 s";
    static constexpr const char* ABOUT_CAPTION = "About Velmora";
    static constexpr int REFRESH_INTERVAL_MS = 5000;

  private:
    class Busy;

    // The scan of BScanClick; keepPlaceOf: the MAC of the device acted on, whose row the
    // list selects afterwards at its kept place (empty: a fresh list).
    void scan(const std::string& keepPlaceOf);
    // The rows to list, in the list's order.
    void listDevices(std::vector<const TRKCTarvikDevice*> rows);
    // A status text after a scan, the shared addresses named first.
    std::string withShared(const std::string& text) const;
    void setMaskChoice(size_t index);
    std::string inUseQuestion(const std::string& address) const;

    void openChangePane(const TRKCTarvikDevice& device, const TRKCNetBoard& adapter);
    // Reads the PC's adapters into the adapter list, staying on the pane shown.
    void readAdapters();
    void runWork(const std::function<void()>& work);
    void beginBusy();
    void endBusy();
    void setStatus(std::string text);
    void focusLastAddressBox();
    void draw(unsigned parts);
    // Names each listed device's network (on the worker thread, with the scan); gives the
    // tally when a network was asked and said nothing while another did, else empty.
    // Learns the adapters without a link, and the MACs the scan heard elsewhere.
    std::string nameNetworks(const ScanResult& found);
    std::string scanResultText(const ScanResult& found, const std::string& tally) const;
    // After an address change: the wait's scans until the device mac answers at address
    // (and there alone) or the time is up, the status line saying that it waits; true
    // when it was seen there.
    bool waitUntilSeen(SeenWait& wait, const std::string& mac, const std::string& address);
    // A change that could not go out: journaled, and said with the adapters through which
    // it could not.
    void changeNotSent(const std::vector<FailedRoute>& failedRoutes);

    TRKCScanTarvikDevice& scanner_;
    VelmoraView view_;

    VelmoraPane pane_ = VelmoraPane::Scan;
    bool processing_ = false;
    std::vector<const TRKCTarvikDevice*> devices_;
    std::vector<const TRKCNetBoard*> adapters_;
    const TRKCNetBoard* adapterToSelect_ = nullptr;
    const TRKCTarvikDevice* changeDevice_ = nullptr;
    const TRKCNetBoard* changeAdapter_ = nullptr;
    bool keepListPlace_ = false;
    const TRKCTarvikDevice* deviceToSelect_ = nullptr;
    std::string deviceText_;
    std::vector<std::string> maskChoiceTexts_;
    std::vector<Ipv4Address> maskChoiceMasks_;
    size_t maskChoice_ = 0;
    std::string maskNote_;
    // The status line after the latest scan, for the scan pane when it comes back.
    std::string scanStatus_;
    // What the latest scan learned beside its list: the adapters without a link, and the
    // replies that carried a listed MAC from another address (for settling a probe).
    std::vector<AdapterWithoutLink> withoutLink_;
    std::vector<OtherAddress> otherAddresses_;
    // When the scan whose devices are listed was made (ISO 8601).
    std::string scannedAt_;
    std::string macText_;
    std::array<std::string, 4> addressBoxes_;
    bool scanEnabled_ = true;
    bool changeButtonsEnabled_ = true;
    std::string status_;
    VelmoraFocus focus_ = VelmoraFocus::DeviceListView;

    bool working_ = false;
    int busyDepth_ = 0;
    bool startScanDone_ = false;
    bool closeRequested_ = false;

    bool refreshOn_ = false;
    DeviceRefresh refresh_;
    DeviceListOrder order_;
    DeviceSelection selection_;
    SharedAddressMarks shared_;
    int64_t now() const;

    // The journal's lost entries when the window opened, and whether the status line
    // has said that one was lost since.
    uint64_t journalLossesAtStart_ = journalLossCount();
    bool journalLossSaid_ = false;
};

// While it lives, a handler is at work: no input acts. The last one to end closes
// the window when that was asked for meanwhile.
class VelmoraFlow::Busy {
  public:
    explicit Busy(VelmoraFlow& flow) : flow_(flow) { flow_.beginBusy(); }
    ~Busy() { flow_.endBusy(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    VelmoraFlow& flow_;
};
