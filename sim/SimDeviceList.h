// Where the simulated devices come from: device texts, the JSON device file and
// generated devices, in the order tarvik-sim's flags give them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SimDevice.h"

namespace sim {

// "mac=..,addr=A/P,type=5.2,versions=1.0.2.3,name=Motor-A,name_hex=..,behaviour=split;delay=5"
bool parseDeviceText(std::string_view text, const Behaviour& base, Device& d, std::string* error);

// The items of a device text applied on top of d: only what the text names changes.
// haveMac and haveAddress (when given) tell whether it named mac= and addr=.
bool applyDeviceText(std::string_view text, Device& d, bool* haveMac, bool* haveAddress,
                     std::string* error);

// N devices with consecutive addresses from base and consecutive MACs from macBase.
bool generateDevices(int count, std::string_view baseAddress, std::string_view macBase,
                     const Device& pattern, std::vector<Device>& out, std::string* error);

// The JSON device file (see docs/lab.md).
bool parseDeviceJson(std::string_view text, const Behaviour& base, std::vector<Device>& out,
                     std::string* error);

// A device as one line of text (for the record's device dump).
std::string describeDevice(const Device& d);

// Applies macOf: copies the MAC of the named device. Returns false on a bad index.
bool resolveMacReferences(std::vector<Device>& devices, std::string* error);

// What tarvik-sim's flags say of the devices.
struct DeviceSources {
    std::string file;                           // --devices: the JSON device file
    std::vector<std::string> texts;             // --device
    int count = 0;                              // --count: devices generated from
    std::string base;                           // --base A.B.C.D/P
    std::string macBase = "02-54-53-00-00-00";  // --mac-base
    std::string type = "5.2";                   // --type and --versions of the generated
    std::string versions = "1.0.2.3";
    std::vector<std::string> behaviours;        // --behaviour: of every device
    std::vector<std::string> deviceBehaviours;  // --device-behaviour INDEX:BEHAVIOURS
};

// The devices of the file, of the texts and the generated ones, numbered from 0 in that
// order, with their behaviours and MAC references applied. On failure error says why,
// naming the flag where it helps.
bool loadDevices(const DeviceSources& from, std::vector<Device>& out, std::string* error);

}  // namespace sim
