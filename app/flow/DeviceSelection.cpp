#include "DeviceSelection.h"

void DeviceSelection::set(const std::vector<const TRKCTarvikDevice*>& devices) {
    macs_.clear();
    for (const TRKCTarvikDevice* device : devices) {
        if (device != nullptr) macs_.insert(device->macAddressText);
    }
}

void DeviceSelection::selectOnly(const TRKCTarvikDevice* device) {
    macs_.clear();
    if (device != nullptr) macs_.insert(device->macAddressText);
}

bool DeviceSelection::contains(const TRKCTarvikDevice& device) const {
    return macs_.count(device.macAddressText) != 0;
}

std::vector<const TRKCTarvikDevice*> DeviceSelection::in(
    const std::vector<const TRKCTarvikDevice*>& listed) const {
    std::vector<const TRKCTarvikDevice*> selected;
    for (const TRKCTarvikDevice* device : listed) {
        if (contains(*device)) selected.push_back(device);
    }
    return selected;
}
