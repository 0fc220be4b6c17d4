#include "VelmoraFlow.h"

#include <chrono>
#include <utility>

#include "AddressChange.h"
#include "DeviceColumns.h"
#include "DeviceExport.h"
#include "DeviceOrder.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"

namespace {

const std::string ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// "1 device", "6 devices".
std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

std::vector<std::string> listTitles() { return columnTitles(deviceColumns(COLUMN_IN_WINDOW)); }

// The adapters through which nothing could be sent: "lab1 (198.18.64.1), eth2 (…)".
std::string failedRoutesText(const std::vector<FailedRoute>& routes) {
    std::string text;
    for (const FailedRoute& route : routes) text += (text.empty() ? "" : ", ") + route.text();
    return text;
}

// How long the window's scans after an address change look for the device there.
constexpr std::chrono::milliseconds kChangeVerifyTimeout{5000};

}  // namespace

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

VelmoraFlow::VelmoraFlow(TRKCScanTarvikDevice& scanner, VelmoraView view)
    : scanner_(scanner), view_(std::move(view)) {}

void VelmoraFlow::draw(unsigned parts) {
    if (view_.draw) view_.draw(parts);
}

void VelmoraFlow::setStatus(std::string text) {
    status_ = std::move(text);
    draw(SCREEN_STATUS);
}

void VelmoraFlow::focusLastAddressBox() {
    focus_ = VelmoraFocus::LastAddressBox;
    draw(SCREEN_FOCUS);
}

void VelmoraFlow::beginBusy() {
    if (busyDepth_++ == 0 && view_.busyChanged) view_.busyChanged(true);
}

void VelmoraFlow::endBusy() {
    if (--busyDepth_ > 0) return;
    if (view_.busyChanged) view_.busyChanged(false);
    if (closeRequested_ && view_.close) view_.close();
}

void VelmoraFlow::runWork(const std::function<void()>& work) {
    working_ = true;
    if (view_.runWork) {
        view_.runWork(work);
    } else {
        work();
    }
    working_ = false;
}

bool VelmoraFlow::closeRequested() {
    // Work under way is let finish; the window closes once it has returned.
    if (busyDepth_ == 0) return true;
    closeRequested_ = true;
    return false;
}

void VelmoraFlow::FormShow() {
    pane_ = VelmoraPane::Scan;
    focus_ = VelmoraFocus::DeviceList;
    draw(SCREEN_PANE | SCREEN_FOCUS);
}

bool VelmoraFlow::startScan() {
    if (startScanDone_) return true;
    if (busyDepth_ > 0) return false;
    BScanClick();
    return true;
}

void VelmoraFlow::BScanClick() {
    if (working_) return;
    Busy busy(*this);
    // The rows go before the scanner rebuilds the records behind them.
    devices_.clear();
    changeDevice_ = nullptr;
    changeAdapter_ = nullptr;
    processing_ = true;
    scanEnabled_ = false;
    status_ = "Scanning" + ELLIPSIS;
    draw(SCREEN_DEVICES | SCREEN_BUTTONS | SCREEN_STATUS);

    std::vector<Ipv4Address> routes;
    runWork([&routes] { TRKCScanTarvikDevice::usableBroadcastRoutes(routes); });
    setStatus("Scanning " + counted(routes.size(), "network", "networks") + ELLIPSIS);
    bool scanned = false;
    runWork([this, &scanned] { scanned = scanner_.scanTarvikDevice(); });

    processing_ = false;
    devices_ = sortedDevices(scanner_.deviceList);
    // A Scan click clears the refresh's marks: what it marks from now is measured
    // against this scan.
    refresh_.start(scanner_, now());
    scanEnabled_ = true;
    status_ = scanResultText(scanned);
    startScanDone_ = true;
    draw(SCREEN_DEVICES | SCREEN_BUTTONS | SCREEN_STATUS);
}

bool VelmoraFlow::runScannerWork(const std::function<void()>& work, const std::string& status) {
    if (working_ || busyDepth_ > 0) return false;
    Busy busy(*this);
    // The rows go before the work rebuilds the records behind them.
    devices_.clear();
    adapters_.clear();
    adapterToSelect_ = nullptr;
    changeDevice_ = nullptr;
    changeAdapter_ = nullptr;
    pane_ = VelmoraPane::Scan;
    processing_ = true;
    scanEnabled_ = false;
    draw(SCREEN_PANE | SCREEN_DEVICES | SCREEN_ADAPTERS | SCREEN_BUTTONS);
    runWork(work);
    processing_ = false;
    devices_ = sortedDevices(scanner_.deviceList);
    scanEnabled_ = true;
    status_ = status;
    draw(SCREEN_DEVICES | SCREEN_BUTTONS | SCREEN_STATUS);
    return true;
}

std::string VelmoraFlow::scanResultText(bool scanned) const {
    if (!scanned && scanner_.failedRoutes.empty()) return "The scan failed: see the journal";
    const auto& asked = scanner_.broadcastAddresses;
    // Adapters through which the request could not go out are named first; what the
    // others heard follows.
    const std::string failed = scanned ? std::string()
                                       : "Nothing could be sent through " +
                                             failedRoutesText(scanner_.failedRoutes) +
                                             " (see the journal)";
    if (asked.empty()) return scanned ? "No network to scan" : failed;
    std::string text;
    if (scanner_.deviceList.empty()) {
        text = "No device answered (asked on ";
        for (size_t i = 0; i < asked.size(); ++i) text += (i == 0 ? "" : ", ") + asked[i];
        text += ')';
    } else {
        text = counted(scanner_.deviceList.size(), "device", "devices") + " on " +
               counted(asked.size(), "network", "networks");
    }
    // Replies the system dropped for want of buffer room: the list may be incomplete.
    if (scanner_.lastDroppedReplies > 0) {
        text += "; " + counted(scanner_.lastDroppedReplies, "reply", "replies") +
                " dropped by the system (raise net.core.rmem_max)";
    }
    return failed.empty() ? text : failed + "; " + text;
}

bool VelmoraFlow::waitUntilSeen(const std::string& mac, const std::string& address) {
    Busy busy(*this);
    // The rows go before the scanner rebuilds the records behind them.
    devices_.clear();
    processing_ = true;
    scanEnabled_ = false;
    status_ = "Waiting for " + mac + " to answer at " + address + ELLIPSIS;
    draw(SCREEN_DEVICES | SCREEN_BUTTONS | SCREEN_STATUS);
    // A device commonly restarts its network stack for a new address and is silent
    // meanwhile: the window scans until it answers there, or until the time is up.
    SeenWait wait(mac, Ipv4Address::fromText(address).value_or(Ipv4Address()),
                  kChangeVerifyTimeout);
    bool over = false;
    while (!over) {
        runWork([this, &wait, &over] { over = wait.scanOnce(scanner_); });
        if (!over) {
            setStatus("Waiting for " + mac + " to answer at " + address + " (" +
                      counted(static_cast<size_t>(wait.scans()), "scan", "scans") + ")" + ELLIPSIS);
        }
    }
    processing_ = false;
    devices_ = sortedDevices(scanner_.deviceList);
    scanEnabled_ = true;
    startScanDone_ = true;
    draw(SCREEN_DEVICES | SCREEN_BUTTONS);
    return wait.seen();
}

int64_t VelmoraFlow::now() const {
    if (view_.now) return view_.now();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void VelmoraFlow::setRefresh(bool on) {
    if (on == refreshOn_) return;
    if (on && (working_ || pane_ != VelmoraPane::Scan)) return;
    refreshOn_ = on;
    if (view_.refreshTimer) view_.refreshTimer(on);
}

void VelmoraFlow::refreshTick() {
    if (!refreshOn_ || working_ || busyDepth_ > 0 || pane_ != VelmoraPane::Scan) return;
    Busy busy(*this);
    // The rows stay while the scan runs: no input acts until it is over.
    setStatus("Refreshing" + ELLIPSIS);
    bool scanned = false;
    runWork([this, &scanned] { scanned = scanner_.scanTarvikDevice(); });
    const int64_t at = now();
    // A scan that could not go out says nothing of the devices.
    if (scanned && !scanner_.broadcastAddresses.empty()) refresh_.take(scanner_, at);
    devices_ = refresh_.rows(scanner_);
    // The counts first: the line may be cut at the window's edge.
    status_ = refresh_.countText() + " since the Scan click; " + scanResultText(scanned) + " (" +
              DeviceRefresh::clockText(at) + ")";
    draw(SCREEN_DEVICES | SCREEN_STATUS);
}

void VelmoraFlow::ScanTarvikDevicesListVClick(const TRKCTarvikDevice* selected) {
    if (working_) return;
    // The adapter or the change pane opens: the refresh stops.
    if (selected != nullptr) setRefresh(false);
    Busy busy(*this);
    // The rows go before the scanner rebuilds the records behind them.
    adapters_.clear();
    adapterToSelect_ = nullptr;
    changeAdapter_ = nullptr;
    draw(SCREEN_ADAPTERS);
    const std::string before = status_;
    setStatus("Reading the network boards" + ELLIPSIS);
    bool read = false;
    runWork([this, &read] { read = scanner_.scanNetworkBoard(); });
    status_ = read ? before : "The network boards could not be read: see the journal";
    adapters_ = sortedAdapters(scanner_.netBoardList);
    draw(SCREEN_ADAPTERS | SCREEN_STATUS);

    if (selected == nullptr) return;
    if (adapters_.size() == 1) {
        adapterToSelect_ = adapters_.front();
        draw(SCREEN_ADAPTERS);
        openChangePane(*selected, *adapters_.front());
        return;
    }
    // The adapter whose address heard the device comes preselected: the one that the
    // address change would choose by itself.
    adapterToSelect_ = adapterHeardOn(scanner_.netBoardList, selected->localAddressText);
    changeDevice_ = selected;
    pane_ = VelmoraPane::Adapter;
    focus_ = VelmoraFocus::AdapterList;
    draw(SCREEN_ADAPTERS | SCREEN_PANE | SCREEN_FOCUS);
}

void VelmoraFlow::ScanNetworkBoardListVClick(const TRKCNetBoard* selected) {
    if (working_) return;
    if (selected == nullptr || changeDevice_ == nullptr) return;
    openChangePane(*changeDevice_, *selected);
}

void VelmoraFlow::openChangePane(const TRKCTarvikDevice& device, const TRKCNetBoard& adapter) {
    changeDevice_ = &device;
    changeAdapter_ = &adapter;
    pane_ = VelmoraPane::Change;
    macText_ = device.macAddressText;
    for (size_t i = 0; i < 3; ++i) addressBoxes_[i] = std::to_string(adapter.ipAddress[i]);
    addressBoxes_[3] = "?";
    status_ = "Type the last byte of the new address, then press Enter";
    focus_ = VelmoraFocus::LastAddressBox;
    draw(SCREEN_PANE | SCREEN_CHANGE | SCREEN_STATUS | SCREEN_FOCUS);
}

void VelmoraFlow::BackBClick() {
    if (working_) return;
    pane_ = VelmoraPane::Scan;
    changeDevice_ = nullptr;
    changeAdapter_ = nullptr;
    focus_ = VelmoraFocus::DeviceList;
    draw(SCREEN_PANE | SCREEN_FOCUS);
    BScanClick();
}

void VelmoraFlow::VelmoraDeviceBClick(const std::array<std::string, 4>& boxes) {
    if (working_) return;
    if (boxes[3] == "?") return;

    const std::string address = boxes[0] + '.' + boxes[1] + '.' + boxes[2] + '.' + boxes[3];
    const TRKCTarvikDevice* device = changeDevice_;
    const TRKCNetBoard* adapter = changeAdapter_;

    // An address that no device may have is refused before anything is sent.
    std::string reason;
    const std::array<uint8_t, 4> mask =
        adapter != nullptr ? adapter->mask : std::array<uint8_t, 4>{255, 255, 255, 255};
    if (!TRKCScanTarvikDevice::checkNewAddress(address, mask, reason)) {
        journalReport("VelmoraForm", __LINE__, "TFormVelmora::VelmoraDeviceBClick", 255, -1, 0,
                      reason);
        setStatus(reason);
        focusLastAddressBox();
        return;
    }

    changeButtonsEnabled_ = false;
    draw(SCREEN_BUTTONS);
    auto enableButtons = [this] {
        changeButtonsEnabled_ = true;
        draw(SCREEN_BUTTONS);
    };

    NewAddressProbe probe;
    {
        Busy busy(*this);
        setStatus("Checking whether " + address + " is in use" + ELLIPSIS);
        runWork([&] { probe = probeNewAddress(scanner_, address); });
    }
    if (closeRequested_) return;

    VelmoraQuestion question{{}, QUESTION_CAPTION};
    if (probe.outcome == ProbeOutcome::Answered) {
        question.text = IN_USE_QUESTION;
        // Something holds the address though no echo reply came: the status line says how.
        if (!probe.reason.empty()) setStatus(address + " " + probe.reason);
    } else if (probe.outcome == ProbeOutcome::NotChecked) {
        question.text = "The address " + address + " could not be checked (" + probe.reason +
                        "). Change the IP address all the same?";
    }
    if (!question.text.empty()) {
        const bool yes = view_.ask ? view_.ask(question) : false;
        if (!yes) {
            enableButtons();
            setStatus("Nothing was changed");
            focusLastAddressBox();
            return;
        }
    }

    // Both records are there whenever this pane is open; without them there is
    // nothing to change, which counts as a failed change.
    bool changed = false;
    bool wentOut = false;
    std::vector<FailedRoute> failedRoutes;
    const std::string mac = device != nullptr ? device->macAddressText : std::string();
    {
        Busy busy(*this);
        setStatus("Sending the new address " + address + " to " + mac + ELLIPSIS);
        if (device != nullptr && adapter != nullptr) {
            runWork([&] {
                changed = sendAddressChange(scanner_, *device, *adapter, address);
                wentOut = !scanner_.broadcastAddresses.empty();
                failedRoutes = scanner_.failedRoutes;
            });
        }
        // When it went out anywhere, the scans tell whether the device took it, also when
        // some adapters could not send it.
        if (changed || wentOut) {
            enableButtons();
            if (closeRequested_) return;
            pane_ = VelmoraPane::Scan;
            changeDevice_ = nullptr;
            changeAdapter_ = nullptr;
            focus_ = VelmoraFocus::DeviceList;
            draw(SCREEN_PANE | SCREEN_FOCUS);
            waitUntilSeen(mac, address);
            const TRKCTarvikDevice* listed = findDevice(scanner_.deviceList, mac);
            std::string text = "Address change sent to " + mac + ": " +
                               (listed != nullptr ? "listed at " + listed->ipAddressText
                                                  : std::string("not listed by the new scan"));
            if (!failedRoutes.empty())
                text += "; it could not be sent through " + failedRoutesText(failedRoutes);
            setStatus(text);
            return;
        }
    }
    journalReport("VelmoraForm", __LINE__, "TFormVelmora::VelmoraDeviceBClick", 255, -1, 0,
                  "velmora failed");
    enableButtons();
    setStatus(failedRoutes.empty() ? "The address change could not be sent: see the journal"
                                   : "The address change could not be sent through " +
                                         failedRoutesText(failedRoutes) + ": see the journal");
}

std::string VelmoraFlow::copyText(const TRKCTarvikDevice* selected) const {
    if (selected == nullptr) return {};
    return deviceexport::tabText(listTitles(), {selected});
}

std::string VelmoraFlow::copyAllText() const {
    return deviceexport::tabText(listTitles(), devices_);
}

std::string VelmoraFlow::exportCsvText() const { return deviceexport::devicesCsv(devices_); }

void VelmoraFlow::exportDone(const std::string& path, bool written) {
    if (!written) {
        journalReport("VelmoraForm", __LINE__, "TFormVelmora::ExportCsvActionExecute", 255, -1, 0,
                      "Export failed : " + path);
        setStatus("The file " + path + " could not be written");
        return;
    }
    setStatus(counted(devices_.size(), "device", "devices") + " exported to " + path);
}
