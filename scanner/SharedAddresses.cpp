/*
 * Groups MACs by the address they answered from and keeps each address that has at least two
 * different MACs. The pointer overload does the work; the DeviceList one lends it raw pointers, so
 * the list goes on owning the records.
 */
#include "SharedAddresses.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "DeviceOrder.h"

std::vector<SharedAddress> sharedAddresses(const std::vector<const TRKCTarvikDevice*>& devices,
                                           const std::vector<OtherAddress>& otherAddresses) {
    // Every MAC heard at each address.
    std::map<std::string, std::vector<std::string>> macsAt;
    std::unordered_set<std::string> listed;
    for (const TRKCTarvikDevice* d : devices) {
        listed.insert(d->macAddressText);
        if (!d->ipAddressText.empty()) macsAt[d->ipAddressText].push_back(d->macAddressText);
    }
    for (const OtherAddress& other : otherAddresses) {
        // Needs the complete set of listed MACs, so the loop above has to finish before this one
        // starts.
        if (listed.count(other.macAddressText) != 0 && !other.ipAddressText.empty())
            macsAt[other.ipAddressText].push_back(other.macAddressText);
    }
    std::vector<SharedAddress> shared;
    for (auto& [address, macs] : macsAt) {
        std::sort(macs.begin(), macs.end(),
                  [](const std::string& a, const std::string& b) { return compareText(a, b) < 0; });
        // unique drops only neighbours, hence the sort first; a MAC heard twice at one address
        // then counts once.
        macs.erase(std::unique(macs.begin(), macs.end()), macs.end());
        if (macs.size() > 1) shared.push_back({address, std::move(macs)});
    }
    std::sort(shared.begin(), shared.end(), [](const SharedAddress& a, const SharedAddress& b) {
        return compareNumbered(a.address, b.address) < 0;
    });
    return shared;
}

std::vector<SharedAddress> sharedAddresses(const DeviceList& devices,
                                           const std::vector<OtherAddress>& otherAddresses) {
    std::vector<const TRKCTarvikDevice*> records;
    records.reserve(devices.size());
    for (const auto& d : devices) records.push_back(d.get());
    return sharedAddresses(records, otherAddresses);
}
