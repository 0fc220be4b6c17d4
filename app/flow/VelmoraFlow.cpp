// The window flow's state and its work: the busy state and the work gate, the first
// scan, the scan and the refresh, the work of another part of the window, and the
// change button's steps. The panes' handlers are in VelmoraFlowPanes.cpp, the list's in
// VelmoraFlowList.cpp, the copies and the export in VelmoraFlowCopy.cpp, the status
// line's and the questions' words in VelmoraTexts.
#include "VelmoraFlow.h"

#include <chrono>
#include <string>
#include <utility>

#include "AdapterNetwork.h"
#include "AddressChange.h"
#include "DeviceOrder.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "VelmoraTexts.h"
#include "WallClock.h"

using velmoratext::counted;
using velmoratext::ELLIPSIS;
using velmoratext::failedRoutesText;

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
    focus_ = VelmoraFocus::DeviceListView;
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
    // Its scans name each device's network, as any scan does.
    runWork(work);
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
    // The scan named each device's network, the networks that said nothing while others
    // did, and the adapters whose networks could not be asked for want of a link.
    withoutLink_ = found.withoutLink;
    otherAddresses_ = found.otherAddresses;
    return found.silentNetworksText();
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

bool VelmoraFlow::waitUntilSeen(SeenWait& wait, const std::string& mac,
                                const std::string& address) {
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
    // meanwhile: the window scans until it answers there, or until the time is up. Each
    // scan names its devices' networks.
    bool over = false;
    while (!over) {
        runWork([this, &wait, &over] { over = wait.scanOnce(scanner_); });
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
    // The rows drawn are the scanner's records, which the scan empties on the worker:
    // they are held here, where a paint meanwhile may still read them, until the rows
    // the scan gives are drawn. The scan starts from an empty list either way.
    DeviceList drawn;
    drawn.swap(scanner_.deviceList);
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

void VelmoraFlow::VelmoraDeviceBClick(const std::array<std::string, 4>& boxes) {
    if (working_) return;
    if (boxes[3] == "?") return;

    const std::string address = boxes[0] + '.' + boxes[1] + '.' + boxes[2] + '.' + boxes[3];
    // Both records are there whenever this pane is open; without them there is nothing to
    // change, which counts as a failed change.
    if (changeDevice_ == nullptr || changeAdapter_ == nullptr) {
        changeNotSent({});
        return;
    }
    const Ipv4Address mask = maskChoice_ < maskChoiceMasks_.size() ? maskChoiceMasks_[maskChoice_]
                                                                   : Ipv4Address(0xFFFFFFFFu);
    AddressChangeSteps steps(*changeDevice_, *changeAdapter_, mask, address);

    // An address that no device may have is refused before anything is sent: the ends
    // of the network that the mask sent gives, and of the adapter's own network. One
    // outside the adapter's network is asked about, No by default. (The network the
    // device answered on was asked about with the adapter's choice.)
    const ChangeCheck check = steps.check(scanner_.netBoardList, {});
    if (check.verdict == ChangeVerdict::Refused) {
        JOURNAL_ERROR("VelmoraForm", "TFormVelmora::VelmoraDeviceBClick", check.reason);
        setStatus(check.reason);
        focusLastAddressBox();
        return;
    }
    if (check.verdict == ChangeVerdict::Ask &&
        !(view_.ask && view_.ask({check.network.question, QUESTION_CAPTION}))) {
        setStatus("Nothing was changed");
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
        // An old neighbour entry is settled by the latest scan: the device it names
        // answers elsewhere now, or there.
        ScanResult heard;
        heard.devices = &scanner_.deviceList;
        heard.otherAddresses = otherAddresses_;
        runWork([&] { probe = steps.probe(scanner_, heard); });
    }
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

    const std::string mac = steps.device().macAddressText;
    ChangeSent sent;
    {
        Busy busy(*this);
        setStatus("Sending the new address " + address + " to " + mac + ELLIPSIS);
        runWork([&] { sent = steps.send(scanner_); });
        // When it went out anywhere, the scans tell whether the device took it, also when
        // some adapters could not send it.
        if (sent.leftAnywhere()) {
            enableButtons();
            if (closeRequested_) return;
            pane_ = VelmoraPane::Scan;
            changeDevice_ = nullptr;
            changeAdapter_ = nullptr;
            focus_ = VelmoraFocus::DeviceListView;
            draw(SCREEN_PANE | SCREEN_FOCUS);
            SeenWait wait = steps.await();
            waitUntilSeen(wait, mac, address);
            const TRKCTarvikDevice* listed = findDevice(scanner_.deviceList, mac);
            std::string text = "Address change sent to " + mac + ": " +
                               (listed != nullptr ? "listed at " + listed->ipAddressText
                                                  : std::string("not listed by the new scan"));
            // Its MAC heard at the new address and at another: not moved for sure.
            if (wait.alsoHeardAt()) text += ", and it answers at " + *wait.alsoHeardAt() + " too";
            if (!sent.failedRoutes.empty())
                text += "; it could not be sent through " + failedRoutesText(sent.failedRoutes);
            setStatus(text);
            return;
        }
    }
    enableButtons();
    changeNotSent(sent.failedRoutes);
}

void VelmoraFlow::changeNotSent(const std::vector<FailedRoute>& failedRoutes) {
    JOURNAL_ERROR("VelmoraForm", "TFormVelmora::VelmoraDeviceBClick", "velmora failed");
    setStatus(failedRoutes.empty() ? "The address change could not be sent: see the journal"
                                   : "The address change could not be sent through " +
                                         failedRoutesText(failedRoutes) + ": see the journal");
}
