// The window flow's panes: a device picked in the list (the adapters read, the adapter
// pane or straight the change pane), an adapter picked, the change pane opened with its
// proposed address and mask choices, Back and Escape.
#include "AdapterNetwork.h"
#include "AddressChange.h"
#include "DeviceOrder.h"
#include "VelmoraFlow.h"
#include "VelmoraTexts.h"

namespace text = velmoratext;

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
    setStatus(text::readingAdaptersText());
    bool read = false;
    runWork([this, &read] { read = scanner_.scanNetworkBoard(); });
    status_ = read ? before : text::ADAPTERS_NOT_READ;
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
    deviceText_ = text::pickedDeviceText(*selected);
    status_ = deviceText_;
    pane_ = VelmoraPane::Adapter;
    focus_ = VelmoraFocus::AdapterListView;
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
        setStatus(text::NOTHING_CHANGED);
        focus_ = VelmoraFocus::AdapterListView;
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
    deviceText_ = text::describeDevice(device, false);
    for (size_t i = 0; i < 3; ++i) addressBoxes_[i] = std::to_string(adapter.ipAddress[i]);
    addressBoxes_[3] = "?";
    // The class mask, the default, and the adapter's own when it differs.
    const Ipv4Address classMask = Ipv4Address::fromBytes(adapter.mask);
    const Ipv4Address ownMask = networkMaskOf(adapter);
    maskChoiceMasks_ = {classMask};
    maskChoiceTexts_ = {text::classMaskChoice(classMask)};
    if (ownMask != classMask) {
        maskChoiceMasks_.push_back(ownMask);
        maskChoiceTexts_.push_back(text::ownMaskChoice(ownMask, adapter.name));
    }
    setMaskChoice(0);
    status_ = text::TYPE_LAST_BYTE;
    focus_ = VelmoraFocus::LastAddressBox;
    draw(SCREEN_PANE | SCREEN_CHANGE | SCREEN_STATUS | SCREEN_FOCUS);
}

void VelmoraFlow::setMaskChoice(size_t index) {
    maskChoice_ = index < maskChoiceMasks_.size() ? index : 0;
    maskNote_.clear();
    if (changeAdapter_ == nullptr || maskChoiceMasks_.empty()) return;
    const Ipv4Address mask = maskChoiceMasks_[maskChoice_];
    const std::string comparison = maskComparison(mask, *changeAdapter_);
    if (!comparison.empty()) maskNote_ = text::maskNoteText(mask, comparison);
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
    focus_ = VelmoraFocus::DeviceListView;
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
    focus_ = VelmoraFocus::DeviceListView;
    status_ = scanStatus_;
    draw(SCREEN_PANE | SCREEN_FOCUS | SCREEN_STATUS);
}

std::string VelmoraFlow::inUseQuestion(const std::string& address) const {
    return text::inUseQuestion(address, devices_);
}
