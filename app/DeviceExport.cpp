/*
 * Turns borrowed device pointers, none of which may be null, into clipboard and CSV text. Both
 * forms take their cells from deviceFields, so its order must match the list's titles and the
 * fixed CSV header.
 */
#include "DeviceExport.h"

#include "CsvField.h"

namespace deviceexport {

std::vector<std::string> deviceFields(const TRKCTarvikDevice& device) {
    return {device.macAddressText,      device.ipAddressText,       device.typeText,
            device.firmwareVersionText, device.hardwareVersionText, device.shownName()};
}

std::string tabText(const std::vector<std::string>& titles,
                    const std::vector<const TRKCTarvikDevice*>& devices) {
    std::string out;
    auto line = [&out](const std::vector<std::string>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            // The separator goes before each field but the first, so three fields give two tabs
            // and none trails.
            if (i != 0) out.push_back('\t');
            out += fields[i];
        }
        out.push_back('\n');
    };
    line(titles);
    for (const TRKCTarvikDevice* device : devices) line(deviceFields(*device));
    return out;
}

std::string devicesCsv(const std::vector<const TRKCTarvikDevice*>& devices) {
    std::string out;
    auto line = [&out](const std::vector<std::string>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i != 0) out.push_back(',');
            out += csvField(fields[i]);
        }
        out += "\r\n";
    };
    line({"mac", "ip", "type", "firmware", "hardware", "name", "adapter"});
    for (const TRKCTarvikDevice* device : devices) {
        std::vector<std::string> fields = deviceFields(*device);
        // Only the CSV has this seventh cell; it is added last to stand under "adapter".
        fields.push_back(device->localAddressText);
        line(fields);
    }
    return out;
}

}  // namespace deviceexport
