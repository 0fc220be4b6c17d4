// Feeds arbitrary texts to the saved-scan reader. What it accepts must be a list of
// devices with distinct, non-empty MACs, and a watch that starts from it must find
// nothing new in a scan that hears exactly those devices.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "BaselineFile.h"
#include "SiteWatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<WatchDevice> devices;
    std::string error;
    if (!vcli::readBaseline(text, devices, error)) {
        if (error.empty() || !devices.empty()) __builtin_trap();
        return 0;
    }
    std::unordered_set<std::string> macs;
    for (const auto& d : devices) {
        if (d.mac.empty() || !macs.insert(d.mac).second) __builtin_trap();
    }
    SiteWatch watch(1);
    watch.setBaseline(devices);
    WatchScan same;
    same.devices = devices;
    for (const auto& e : watch.takeScan(same, 1)) {
        // Devices of the file that share an address are a conflict, nothing else.
        if (e.kind != WatchEventKind::Conflict) __builtin_trap();
    }
    return 0;
}
