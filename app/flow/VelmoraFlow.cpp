#include "VelmoraFlow.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "AdapterNetwork.h"
#include "AddressChange.h"
#include "DeviceColumns.h"
#include "DeviceExport.h"
#include "DeviceOrder.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "WallClock.h"

void notePaintTime(const char* what) {
    const char* file = std::getenv("VELMORA_PAINT_TIMES");
    if (file == nullptr || *file == '\0') return;
    static std::mutex lock;
    static std::set<std::string> noted;
    const std::lock_guard<std::mutex> locked(lock);
    if (!noted.insert(what).second) return;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    char line[64];
    std::snprintf(line, sizeof line, "%s %lld.%06lld\n", what,
                  static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    std::ofstream(file, std::ios::app) << line;
}

namespace {

const std::string ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// "1 device", "6 devices".
std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

std::vector<std::string> listTitles() { return columnTitles(deviceColumns(COLUMN_IN_WINDOW)); }

// The device as the adapter pane and the change pane name it: "Motor-A (00-11-22-33-44-55),
// now at 192.168.1.20 on eth0".
// Without the MAC where the pane shows it already.
std::string describeDevice(const TRKCTarvikDevice& device, bool withMac) {
    std::string text = device.shownName() +
                       (withMac ? " (" + device.macAddressText + ")" : std::string()) +
                       ", now at " + device.ipAddressText;
    const std::string& network =
        device.networkName.empty() ? device.localAddressText : device.networkName;
    if (!network.empty()) text += " on " + network;
    return text;
}

// Upper-case hexadecimal digits of a text, nothing else: a MAC as typed or listed.
std::string hexDigitsOf(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) digits.push_back(c);
    }
    return digits;
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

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

std::unique_ptr<TRKCScanTarvikDevice> VelmoraFlow::makeScanner() {
    return std::make_unique<TRKCScanTarvikDevice>(REPLY_WAIT_MS);
}

VelmoraFlow::VelmoraFlow(TRKCScanTarvikDevice& scanner, VelmoraView view)
    : scanner_(scanner), view_(std::move(view)) {}

void VelmoraFlow::draw(unsigned parts) {
    // The first journal entry lost since the window opened (a full disk) is said once,
    // after the status line of the moment.
    if ((parts & SCREEN_STATUS) != 0 && !journalLossSaid_ &&
        journalLossCount() > journalLossesAtStart_) {
        const JournalLoss loss = journalLatestLoss();
        status_ += "; a journal entry could not be written to " + loss.path + ": " + loss.reason;
        journalLossSaid_ = true;
    }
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
    scan({});
}

void VelmoraFlow::scan(const std::string& keepPlaceOf) {
    Busy busy(*this);
    keepListPlace_ = !keepPlaceOf.empty();
    deviceToSelect_ = nullptr;
    // The rows go before the scanner rebuilds the records behind them.
    devices_.clear();
    changeDevice_ = nullptr;
    changeAdapter_ = nullptr;
    processing_ = true;
    scanEnabled_ = false;
    status_ = "Scanning" + ELLIPSIS;
    draw(SCREEN_DEVICES | SCREEN_BUTTONS | SCREEN_STATUS);

    std::vector<Ipv4Address> routes;
    runWork([&routes] { Exchange::usableBroadcastRoutes(routes); });
    setStatus("Scanning " + counted(routes.size(), "network", "networks") + ELLIPSIS);
    ScanResult found;
    std::string tally;
    runWork([this, &found, &tally] {
        found = scanner_.scan();
        tally = nameNetworks(found);
    });

    processing_ = false;
    listDevices(sortedDevices(scanner_.deviceList));
    shared_.take(devices_, found.otherAddresses);
    scannedAt_ = isoTimeText(wallNow());
    if (!keepPlaceOf.empty()) deviceToSelect_ = findDevice(scanner_.deviceList, keepPlaceOf);
    selection_.selectOnly(deviceToSelect_);
    // A Scan click clears the refresh's marks: what it marks from now is measured
    // against this scan.
    refresh_.start(found, now());
    scanEnabled_ = true;
    status_ = withShared(scanResultText(found, tally));
    scanStatus_ = status_;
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
    keepListPlace_ = false;
    deviceToSelect_ = nullptr;
    pane_ = VelmoraPane::Scan;
    processing_ = true;
    scanEnabled_ = false;
    draw(SCREEN_PANE | SCREEN_DEVICES | SCREEN_ADAPTERS | SCREEN_BUTTONS);
    runWork([this, &work] {
        work();
        // The list names each device's network, as after a scan.
        std::vector<LocalAddressName> names;
        readLocalAddressNames(names);
        nameDeviceNetworks(scanner_.deviceList, names);
    });
    processing_ = false;
    listDevices(sortedDevices(scanner_.deviceList));
    shared_.take(devices_, {});
    scannedAt_ = isoTimeText(wallNow());
    selection_.clear();
    scanEnabled_ = true;
    status_ = status;
    draw(SCREEN_DEVICES | SCREEN_BUTTONS | SCREEN_STATUS);
    return true;
}

std::string VelmoraFlow::nameNetworks(const ScanResult& found) {
    // Each device's network by the adapter that heard it; the networks that said nothing
    // while others did; the adapters whose networks could not be asked for want of a link.
    std::vector<LocalAddressName> names;
    readAdapterLinks(names, withoutLink_);
    otherAddresses_ = found.otherAddresses;
    nameDeviceNetworks(scanner_.deviceList, names);
    const auto networks = tallyNetworks(found.askedFrom, *found.devices, names, found.answeredOn);
    return someNetworkSilent(networks) ? tallyText(networks) : std::string();
}

std::string VelmoraFlow::scanResultText(const ScanResult& found, const std::string& tally) const {
    const bool scanned = found.sent;
    if (!scanned && found.failedRoutes.empty()) return "The scan failed: see the journal";
    const auto& asked = found.askedFrom;
    // Adapters through which the request could not go out are named first; what the
    // others heard follows.
    const std::string failed = scanned ? std::string()
                                       : "Nothing could be sent through " +
                                             failedRoutesText(found.failedRoutes) +
                                             " (see the journal)";
    // Adapters without a link come first: their networks were not asked.
    const std::string linkless = withoutLinkText(withoutLink_);
    if (asked.empty()) {
        const std::string nothing = scanned ? "No network to scan" : failed;
        return linkless.empty() ? nothing : linkless + "; " + nothing;
    }
    std::string text;
    if (found.devices->empty()) {
        text = "No device answered (asked on ";
        for (size_t i = 0; i < asked.size(); ++i) text += (i == 0 ? "" : ", ") + asked[i];
        text += ')';
    } else if (!tally.empty()) {
        // A network that was asked and gave no answer is named.
        text = tally;
    } else {
        text = counted(found.devices->size(), "device", "devices") + " on " +
               counted(asked.size(), "network", "networks");
    }
    // Replies the system dropped for want of buffer room: the list may be incomplete.
    if (found.droppedReplies > 0) {
        text += "; " + counted(found.droppedReplies, "reply", "replies") +
                " dropped by the system (raise net.core.rmem_max)";
    }
    if (!linkless.empty()) text = linkless + "; " + text;
    return failed.empty() ? text : failed + "; " + text;
}

bool VelmoraFlow::waitUntilSeen(const std::string& mac, const std::string& address,
                                std::string& alsoAt) {
    Busy busy(*this);
    // The list keeps its place and selects the device acted on.
    keepListPlace_ = true;
    deviceToSelect_ = nullptr;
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
        runWork([this, &wait, &over] {
            over = wait.scanOnce(scanner_);
            // The list names each device's network, as after a scan.
            if (over) {
                std::vector<LocalAddressName> names;
                readLocalAddressNames(names);
                nameDeviceNetworks(scanner_.deviceList, names);
            }
        });
        if (!over) {
            setStatus("Waiting for " + mac + " to answer at " + address + " (" +
                      counted(static_cast<size_t>(wait.scans()), "scan", "scans") + ")" + ELLIPSIS);
        }
    }
    processing_ = false;
    listDevices(sortedDevices(scanner_.deviceList));
    shared_.take(devices_, {});
    scannedAt_ = isoTimeText(wallNow());
    deviceToSelect_ = findDevice(scanner_.deviceList, mac);
    selection_.selectOnly(deviceToSelect_);
    scanEnabled_ = true;
    startScanDone_ = true;
    alsoAt = wait.alsoHeardAt().value_or(std::string());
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
    // The rows drawn afresh keep their scroll place and their selection.
    keepListPlace_ = true;
    deviceToSelect_ = nullptr;
    ScanResult found;
    std::string tally;
    const ExchangeWait confirming = refresh_.confirmingWait(scanner_);
    runWork([this, &found, &tally, &confirming] {
        found = scanner_.scan(scanner_.replyWaitMs, confirming);
        tally = nameNetworks(found);
    });
    const int64_t at = now();
    // A scan that could not go out says nothing of the devices.
    if (found.sent && !found.askedFrom.empty()) refresh_.take(found, at, withoutLink_);
    listDevices(refresh_.rows(scanner_));
    shared_.take(sortedDevices(scanner_.deviceList), found.otherAddresses,
                 refresh_.sharedStillOn());
    scannedAt_ = isoTimeText(wallNow());
    // The counts first: the line may be cut at the window's edge.
    status_ = withShared(refresh_.countText() + " since the Scan click; " +
                         scanResultText(found, tally) + " (" + DeviceRefresh::clockText(at) + ")");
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
    // The status line names the device picked.
    deviceText_ = "Device: " + describeDevice(*selected, true);
    status_ = deviceText_;
    pane_ = VelmoraPane::Adapter;
    focus_ = VelmoraFocus::AdapterList;
    draw(SCREEN_ADAPTERS | SCREEN_PANE | SCREEN_FOCUS | SCREEN_STATUS);
}

void VelmoraFlow::ScanNetworkBoardListVClick(const TRKCNetBoard* selected) {
    if (working_) return;
    if (selected == nullptr || changeDevice_ == nullptr) return;
    // Another network than the one the device answered on: asked, No by default.
    const NetworkCheck check = checkNetworkMove(
        scanner_.netBoardList, changeDevice_->localAddressText, *selected, Ipv4Address());
    if (check.move == NetworkMove::OtherAdapter &&
        !(view_.ask && view_.ask({check.question, QUESTION_CAPTION}))) {
        setStatus("Nothing was changed");
        focus_ = VelmoraFocus::AdapterList;
        draw(SCREEN_FOCUS);
        return;
    }
    openChangePane(*changeDevice_, *selected);
}

void VelmoraFlow::openChangePane(const TRKCTarvikDevice& device, const TRKCNetBoard& adapter) {
    changeDevice_ = &device;
    changeAdapter_ = &adapter;
    pane_ = VelmoraPane::Change;
    macText_ = device.macAddressText;
    deviceText_ = describeDevice(device, false);
    for (size_t i = 0; i < 3; ++i) addressBoxes_[i] = std::to_string(adapter.ipAddress[i]);
    addressBoxes_[3] = "?";
    // The class mask, the default, and the adapter's own when it differs.
    const Ipv4Address classMask = Ipv4Address::fromBytes(adapter.mask);
    const Ipv4Address ownMask = networkMaskOf(adapter);
    maskChoiceMasks_ = {classMask};
    maskChoiceTexts_ = {classMask.text() + " (class)"};
    if (ownMask != classMask) {
        maskChoiceMasks_.push_back(ownMask);
        maskChoiceTexts_.push_back(ownMask.text() + " (" + adapter.name + ")");
    }
    setMaskChoice(0);
    status_ = "Type the last byte of the new address, then press Enter";
    focus_ = VelmoraFocus::LastAddressBox;
    draw(SCREEN_PANE | SCREEN_CHANGE | SCREEN_STATUS | SCREEN_FOCUS);
}

void VelmoraFlow::setMaskChoice(size_t index) {
    maskChoice_ = index < maskChoiceMasks_.size() ? index : 0;
    maskNote_.clear();
    if (changeAdapter_ == nullptr || maskChoiceMasks_.empty()) return;
    const Ipv4Address mask = maskChoiceMasks_[maskChoice_];
    const std::string comparison = maskComparison(mask, *changeAdapter_);
    if (!comparison.empty()) maskNote_ = "The mask sent, " + mask.text() + ", is " + comparison;
}

void VelmoraFlow::MaskChoiceChange(size_t index) {
    if (working_ || pane_ != VelmoraPane::Change) return;
    setMaskChoice(index);
    draw(SCREEN_CHANGE);
}

void VelmoraFlow::BackBClick() {
    if (working_) return;
    const std::string acted = changeDevice_ != nullptr ? changeDevice_->macAddressText : "";
    pane_ = VelmoraPane::Scan;
    changeDevice_ = nullptr;
    changeAdapter_ = nullptr;
    focus_ = VelmoraFocus::DeviceList;
    draw(SCREEN_PANE | SCREEN_FOCUS);
    scan(acted);
}

void VelmoraFlow::EscapePressed() {
    if (working_ || pane_ == VelmoraPane::Scan) return;
    // The device list still holds the records it showed: its row stays where it was.
    keepListPlace_ = true;
    deviceToSelect_ = changeDevice_;
    selection_.selectOnly(deviceToSelect_);
    pane_ = VelmoraPane::Scan;
    changeDevice_ = nullptr;
    changeAdapter_ = nullptr;
    focus_ = VelmoraFocus::DeviceList;
    status_ = scanStatus_;
    draw(SCREEN_PANE | SCREEN_FOCUS | SCREEN_STATUS);
}

void VelmoraFlow::VelmoraDeviceBClick(const std::array<std::string, 4>& boxes) {
    if (working_) return;
    if (boxes[3] == "?") return;

    const std::string address = boxes[0] + '.' + boxes[1] + '.' + boxes[2] + '.' + boxes[3];
    const TRKCTarvikDevice* device = changeDevice_;
    const TRKCNetBoard* adapter = changeAdapter_;

    // An address that no device may have is refused before anything is sent: the ends
    // of the network that the mask sent gives, and of the adapter's own network.
    std::string reason;
    const Ipv4Address mask = maskChoice_ < maskChoiceMasks_.size() ? maskChoiceMasks_[maskChoice_]
                                                                   : Ipv4Address(0xFFFFFFFFu);
    const bool allowed = adapter != nullptr
                             ? checkAddressForAdapter(address, *adapter, mask, reason)
                             : AddressProbe::checkNewAddress(address, mask.bytes(), reason);
    if (!allowed) {
        journalReport("VelmoraForm", __LINE__, "TFormVelmora::VelmoraDeviceBClick", 255, -1, 0,
                      reason);
        setStatus(reason);
        focusLastAddressBox();
        return;
    }
    // An address outside the adapter's network: asked, No by default.
    if (adapter != nullptr) {
        const NetworkCheck check =
            checkNetworkMove(scanner_.netBoardList, {}, *adapter, *Ipv4Address::fromText(address));
        if (check.move != NetworkMove::None &&
            !(view_.ask && view_.ask({check.question, QUESTION_CAPTION}))) {
            setStatus("Nothing was changed");
            focusLastAddressBox();
            return;
        }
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
    // An old neighbour entry is settled by the latest scan: the device it names answers
    // elsewhere now, or there.
    ScanResult heard;
    heard.devices = &scanner_.deviceList;
    heard.otherAddresses = otherAddresses_;
    probe = settleProbe(probe, heard);
    if (closeRequested_) return;

    VelmoraQuestion question{{}, QUESTION_CAPTION};
    if (probe.outcome == ProbeOutcome::Answered) {
        question.text = inUseQuestion(address);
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
            // The adapter as the command sees it: its mask is the one chosen.
            TRKCNetBoard sending = *adapter;
            sending.mask = mask.bytes();
            sending.maskText = mask.text();
            runWork([&] {
                // The command awaits no answer, and the scans that follow show what the
                // device made of it: its broadcast need not wait for replies.
                const BroadcastResult sent =
                    sendAddressChange(scanner_, *device, sending, address, 0);
                changed = sent.sent;
                wentOut = !sent.sentFrom.empty();
                failedRoutes = sent.failedRoutes;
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
            std::string alsoAt;
            waitUntilSeen(mac, address, alsoAt);
            const TRKCTarvikDevice* listed = findDevice(scanner_.deviceList, mac);
            std::string text = "Address change sent to " + mac + ": " +
                               (listed != nullptr ? "listed at " + listed->ipAddressText
                                                  : std::string("not listed by the new scan"));
            // Its MAC heard at the new address and at another: not moved for sure.
            if (!alsoAt.empty()) text += ", and it answers at " + alsoAt + " too";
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

std::string VelmoraFlow::copySelectedText() const {
    const auto selected = selectedDevices();
    if (selected.empty()) return {};
    return deviceexport::tabText(listTitles(), selected);
}

std::string VelmoraFlow::exportCsvText() const {
    std::vector<std::string> states;
    states.reserve(devices_.size());
    for (const TRKCTarvikDevice* device : devices_) {
        const VelmoraRowMarks marks = refresh_.marks(*device);
        states.push_back(marks.mark == VelmoraRowMark::Vanished
                             ? deviceexport::STATE_VANISHED +
                                   DeviceRefresh::dateTimeText(marks.lastSeenAt)
                             : std::string(deviceexport::STATE_ANSWERING));
    }
    return deviceexport::devicesCsv(devices_, states);
}

std::string VelmoraFlow::exportFilePath(const std::string& typed) {
    const size_t separator = typed.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? typed : typed.substr(separator + 1);
    if (name.empty()) return typed;
    // A dot that begins the name starts no extension.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return typed + ".csv";
    if (dot + 1 == name.size()) return typed + "csv";
    return typed;
}

std::string VelmoraFlow::inUseQuestion(const std::string& address) const {
    // The sentence of old, then what answers there as far as the scan knows.
    // Each device on a line that begins with its MAC, so that no line break falls
    // within a MAC.
    std::string text = std::string(IN_USE_QUESTION) + "\n\n" + address + " answers";
    std::string listed;
    for (const TRKCTarvikDevice* device : devices_) {
        if (device->ipAddressText == address)
            listed += "\n" + device->macAddressText + "  " + device->shownName();
    }
    if (listed.empty()) return text + "; the scan listed no device there.";
    return text + "; the scan listed there:" + listed;
}

const TRKCTarvikDevice* VelmoraFlow::typeAhead(const std::string& typed) const {
    if (typed.empty()) return nullptr;
    const std::string digits = hexDigitsOf(typed);
    const bool macLike = !digits.empty() && digits.size() == typed.size() - [&] {
        size_t separators = 0;
        for (char c : typed) separators += c == '-' || c == ':' || c == '.';
        return separators;
    }();
    const std::string lowered = lowerAscii(typed);
    for (const TRKCTarvikDevice* device : devices_) {
        if (macLike && hexDigitsOf(device->macAddressText).rfind(digits, 0) == 0) return device;
        if (lowerAscii(device->shownName()).rfind(lowered, 0) == 0) return device;
    }
    return nullptr;
}

void VelmoraFlow::exportDone(const std::string& path, bool written, const std::string& reason) {
    if (!written) {
        const std::string why = reason.empty() ? std::string() : ": " + reason;
        journalReport("VelmoraForm", __LINE__, "TFormVelmora::ExportCsvActionExecute", 255, -1, 0,
                      "Export failed : " + path + why);
        setStatus("The file " + path + " could not be written" + why);
        return;
    }
    size_t vanished = 0;
    for (const TRKCTarvikDevice* device : devices_)
        vanished += refresh_.marks(*device).mark == VelmoraRowMark::Vanished;
    // Devices that went quiet are exported with their state, and counted apart.
    const std::string both = vanished == 0
                                 ? std::string()
                                 : " (" + std::to_string(devices_.size() - vanished) +
                                       " answering, " + std::to_string(vanished) + " vanished)";
    setStatus(counted(devices_.size(), "device", "devices") + both + " exported to " + path);
}
