#include "VelmoraTexts.h"

#include "VelmoraFlow.h"

namespace velmoratext {

std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

std::string failedRoutesText(const std::vector<FailedRoute>& routes) {
    std::string text;
    for (const FailedRoute& route : routes) text += (text.empty() ? "" : ", ") + route.text();
    return text;
}

std::string describeDevice(const TRKCTarvikDevice& device, bool withMac) {
    std::string text = device.shownName() +
                       (withMac ? " (" + device.macAddressText + ")" : std::string()) +
                       ", now at " + device.ipAddressText;
    const std::string& network =
        device.networkName.empty() ? device.localAddressText : device.networkName;
    if (!network.empty()) text += " on " + network;
    return text;
}

std::string pickedDeviceText(const TRKCTarvikDevice& device) {
    return "Device: " + describeDevice(device, true);
}

std::string readingAdaptersText() { return "Reading the network boards" + ELLIPSIS; }

std::string classMaskChoice(const Ipv4Address& mask) { return mask.text() + " (class)"; }

std::string ownMaskChoice(const Ipv4Address& mask, const std::string& adapter) {
    return mask.text() + " (" + adapter + ")";
}

std::string maskNoteText(const Ipv4Address& mask, const std::string& comparison) {
    return "The mask sent, " + mask.text() + ", is " + comparison;
}

std::string inUseQuestion(const std::string& address,
                          const std::vector<const TRKCTarvikDevice*>& listed) {
    std::string text = std::string(VelmoraFlow::IN_USE_QUESTION) + "\n\n" + address + " answers";
    std::string there;
    for (const TRKCTarvikDevice* device : listed) {
        if (device->ipAddressText == address)
            there += "\n" + device->macAddressText + "  " + device->shownName();
    }
    if (there.empty()) return text + "; the scan listed no device there.";
    return text + "; the scan listed there:" + there;
}

std::string notWrittenText(const std::string& path, const std::string& why) {
    return "The file " + path + " could not be written" + why;
}

std::string exportFailedEntry(const std::string& path, const std::string& why) {
    return "Export failed : " + path + why;
}

std::string exportedText(size_t devices, size_t vanished, const std::string& path) {
    // Devices that went quiet are exported with their state, and counted apart.
    const std::string both = vanished == 0
                                 ? std::string()
                                 : " (" + std::to_string(devices - vanished) + " answering, " +
                                       std::to_string(vanished) + " vanished)";
    return counted(devices, "device", "devices") + both + " exported to " + path;
}

}  // namespace velmoratext
