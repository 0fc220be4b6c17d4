#include "SharedAddressMarks.h"

#include <algorithm>

#include "DeviceOrder.h"

namespace {

constexpr size_t kAddressesNamed = 3;

bool holds(const SharedAddress& shared, const std::string& mac) {
    return std::find(shared.macs.begin(), shared.macs.end(), mac) != shared.macs.end();
}

}  // namespace

void SharedAddressMarks::take(const std::vector<const TRKCTarvikDevice*>& heard,
                              const std::vector<OtherAddress>& otherAddresses,
                              const std::vector<SharedAddress>& stillOn) {
    shared_ = sharedAddresses(heard, otherAddresses);
    for (const SharedAddress& held : stillOn) {
        auto same = std::find_if(shared_.begin(), shared_.end(),
                                 [&](const SharedAddress& s) { return s.address == held.address; });
        if (same == shared_.end()) {
            shared_.push_back(held);
            continue;
        }
        for (const std::string& mac : held.macs) {
            if (!holds(*same, mac)) same->macs.push_back(mac);
        }
        std::sort(same->macs.begin(), same->macs.end(),
                  [](const std::string& a, const std::string& b) { return compareText(a, b) < 0; });
    }
    std::sort(shared_.begin(), shared_.end(), [](const SharedAddress& a, const SharedAddress& b) {
        return compareNumbered(a.address, b.address) < 0;
    });
}

bool SharedAddressMarks::marked(const TRKCTarvikDevice& device) const {
    return std::any_of(shared_.begin(), shared_.end(), [&](const SharedAddress& shared) {
        return holds(shared, device.macAddressText);
    });
}

std::string SharedAddressMarks::rowText(const TRKCTarvikDevice& device,
                                        const std::vector<const TRKCTarvikDevice*>& listed) const {
    std::string text;
    for (const SharedAddress& shared : shared_) {
        if (!holds(shared, device.macAddressText)) continue;
        std::vector<std::string> others;
        for (const std::string& mac : shared.macs) {
            if (mac == device.macAddressText) continue;
            auto row = std::find_if(listed.begin(), listed.end(), [&](const TRKCTarvikDevice* d) {
                return d->macAddressText == mac;
            });
            others.push_back(row != listed.end() ? (*row)->shownName() + " (" + mac + ")" : mac);
        }
        std::string names;
        for (size_t i = 0; i < others.size(); ++i) {
            if (i > 0) names += i + 1 == others.size() ? " and " : ", ";
            names += others[i];
        }
        if (!text.empty()) text += '\n';
        text +=
            names + (others.size() == 1 ? " answers at " : " answer at ") + shared.address + " too";
    }
    return text;
}

std::string SharedAddressMarks::statusText() const {
    std::string text;
    for (size_t i = 0; i < shared_.size() && i < kAddressesNamed; ++i) {
        const std::string count = std::to_string(shared_[i].macs.size());
        text += i == 0 ? count + " devices answer at " : ", " + count + " at ";
        text += shared_[i].address;
    }
    if (shared_.size() > kAddressesNamed) {
        const size_t more = shared_.size() - kAddressesNamed;
        text += " and " + std::to_string(more) + (more == 1 ? " more address" : " more addresses");
    }
    return text;
}
