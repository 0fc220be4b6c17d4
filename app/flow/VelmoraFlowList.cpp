// The window flow's device list (DeviceListOrder.h, DeviceSelection.h,
// SharedAddressMarks.h): its order, selection, marks, the cells of its rows and
// type-ahead; and the menu bar's commands (VelmoraMenu.h).
#include <utility>

#include "DeviceColumns.h"
#include "Globalfunctions.h"
#include "VelmoraFlow.h"
#include "VelmoraFormLayout.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace {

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

}  // namespace

void VelmoraFlow::listDevices(std::vector<const TRKCTarvikDevice*> rows) {
    order_.sort(rows);
    devices_ = std::move(rows);
}

std::string VelmoraFlow::withShared(const std::string& text) const {
    const std::string shared = shared_.statusText();
    return shared.empty() ? text : shared + "; " + text;
}

VelmoraRowMarks VelmoraFlow::rowMarks(const TRKCTarvikDevice& device) const {
    VelmoraRowMarks marks = refresh_.marks(device);
    marks.shared = shared_.marked(device);
    if (marks.shared) marks.sharedText = shared_.rowText(device, devices_);
    return marks;
}

std::vector<std::string> VelmoraFlow::rowCells(const TRKCTarvikDevice& device) const {
    static const std::vector<DeviceColumn> columns = deviceColumns(COLUMN_IN_WINDOW);
    static const int name = velmoraFormLayout().deviceColumn("name");
    std::vector<std::string> cells = columnTexts(columns, device);
    // A device the refreshes miss keeps its row, with the time it was last seen.
    const VelmoraRowMarks marks = refresh_.marks(device);
    if (marks.mark == VelmoraRowMark::Vanished && name >= 0)
        cells[static_cast<size_t>(name)] += " (last seen " + marks.lastSeen + ")";
    return cells;
}

std::string VelmoraFlow::rowTip(const TRKCTarvikDevice& device) const {
    const VelmoraRowMarks marks = rowMarks(device);
    std::string tip;
    if (marks.mark == VelmoraRowMark::Vanished) tip = "last seen " + marks.lastSeen;
    if (marks.shared) tip += (tip.empty() ? "" : "\n") + marks.sharedText;
    return tip;
}

std::vector<std::string> VelmoraFlow::adapterCells(const TRKCNetBoard& adapter) {
    return columnTexts(adapterColumns(COLUMN_IN_WINDOW), adapter);
}

void VelmoraFlow::ScanTarvikDevicesListVColumnClick(size_t column) {
    if (working_ || processing_) return;
    order_.headerClick(column);
    listDevices(devices_);
    // The rows in their new order, at their scroll place, the same devices selected.
    keepListPlace_ = true;
    deviceToSelect_ = nullptr;
    draw(SCREEN_DEVICES);
}

void VelmoraFlow::selectionChanged(const std::vector<const TRKCTarvikDevice*>& selected) {
    if (processing_) return;
    selection_.set(selected);
}

void VelmoraFlow::selectAllDevices() {
    if (working_ || processing_ || pane_ != VelmoraPane::Scan) return;
    selection_.set(devices_);
    draw(SCREEN_SELECTION);
}

bool VelmoraFlow::commandEnabled(VelmoraCommand command) const {
    switch (command) {
        case VelmoraCommand::ExportCsv:
            return !devices_.empty() && !processing_;
        case VelmoraCommand::ApplyPlan:
            return busyDepth_ == 0;
        case VelmoraCommand::Scan:
            // As the Scan button: on the scan pane, not during a scan.
            return busyDepth_ == 0 && pane_ == VelmoraPane::Scan && scanEnabled_;
        case VelmoraCommand::Refresh:
            return refreshOn_ || (!working_ && pane_ == VelmoraPane::Scan);
        case VelmoraCommand::Copy:
            return !processing_ && !selection_.in(devices_).empty();
        case VelmoraCommand::CopyAll:
            return !devices_.empty() && !processing_;
        case VelmoraCommand::SaveSiteReport:
            return busyDepth_ == 0 && !devices_.empty() && !processing_;
        case VelmoraCommand::AssignAddresses:
            // On the rows selected in the scan pane.
            return busyDepth_ == 0 && pane_ == VelmoraPane::Scan && !processing_ &&
                   !selection_.in(devices_).empty();
        case VelmoraCommand::Separator:
            return false;
        case VelmoraCommand::Changes:
        case VelmoraCommand::Exit:
        case VelmoraCommand::JournalFolder:
        case VelmoraCommand::About:
            return true;
    }
    return false;
}

bool VelmoraFlow::commandChecked(VelmoraCommand command) const {
    return command == VelmoraCommand::Refresh && refreshOn_;
}

std::string VelmoraFlow::journalFolder() const { return journalSettings().folder; }

std::string VelmoraFlow::aboutText() const {
    return std::string("Velmora ") + VELMORA_VERSION + " (" + velmoraFormLayout().versionText +
           ")\n\nFinds Tarvik devices on this PC's IPv4 networks, lists the PC's network "
           "adapters and gives a device a new IPv4 address.\n\nThe journal: " +
           journalFolder();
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
