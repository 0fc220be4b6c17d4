// Addresses that more than one device answers at: what the command line's scan names
// on standard error and the window marks in its list.
#pragma once

#include <string>
#include <vector>

#include "ScanTarvikModule.h"

struct SharedAddress {
    std::string address;
    // The MACs of the devices that answered there, in text order (compareText).
    std::vector<std::string> macs;
};

// The addresses that two or more of the devices answered from, in numeric order: each
// device's listed address, and the other addresses that a listed MAC was heard from
// too (ScanResult::otherAddresses). A device without an address shares none.
std::vector<SharedAddress> sharedAddresses(const std::vector<const TRKCTarvikDevice*>& devices,
                                           const std::vector<OtherAddress>& otherAddresses = {});
std::vector<SharedAddress> sharedAddresses(const DeviceList& devices,
                                           const std::vector<OtherAddress>& otherAddresses = {});
