// Live changes to the simulated devices while the simulator runs, one command per line
// (tarvik-sim --control FIFO; scripts/lab sim control):
//   quiet N          device N stops answering scan requests
//   answer N         device N answers again
//   set N ITEMS      device N takes the items of a device text (addr=, mac=, type=,
//                    versions=, name=, name_hex=, behaviour=), the rest stays
//   add ITEMS        a new device (mac= and addr= needed), numbered after the last
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SimDevice.h"

namespace sim {

// What a command did to the devices' addresses: each (address bytes, prefix) that is no
// longer used by the device that had it, and each that is now.
struct ControlEffect {
    std::vector<std::pair<std::array<uint8_t, 4>, int>> released;
    std::vector<std::pair<std::array<uint8_t, 4>, int>> held;
};

// Applies one command line to devices; base is the behaviour a new device starts from.
// False, with the reason in error, for a command it does not know or cannot apply (the
// devices are then as they were).
bool applyControl(std::string_view line, const Behaviour& base, std::vector<Device>& devices,
                  ControlEffect& effect, std::string* error);

}  // namespace sim
