// The scanner's records: one discovered device, one local adapter address. Texts are
// UTF-8 throughout the core.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One discovered device (or, in the secondary list, one module of a device).
class TRKCTarvikDevice {
  public:
    std::string ipAddressText = "0.0.0.0";
    std::array<uint8_t, 4> ipAddress{};
    std::string macAddressText = "00.00.00.00.00.00";
    std::array<uint8_t, 6> macAddress{};
    std::string typeText = "Not defined";
    uint16_t typeMajor = 0;
    uint16_t typeMinor = 0;
    std::string name = "Not defined";  // all 16 characters, zeros included
    std::string hardwareVersionText = "Not defined";
    std::array<uint8_t, 2> hardwareVersion{};
    std::string firmwareVersionText = "Not defined";
    std::array<uint8_t, 2> firmwareVersion{};
    std::string moduleNumberText = "Not defined";
    uint8_t moduleNumber = 0;
    // The local address (dotted quad) whose exchange received the reply that listed
    // the device; empty when it is not known.
    std::string localAddressText;
    // The name of the adapter that holds localAddressText: the network the device
    // answered on (nameDeviceNetworks, AdapterNetwork.h); empty when not known.
    std::string networkName;

    // The name as shown: up to its first zero character.
    std::string shownName() const { return name.substr(0, name.find('\0')); }
};

// One IPv4 unicast address of a local adapter that is up.
class TRKCNetBoard {
  public:
    std::string name = "Not defined";
    std::string description = "Not defined";
    std::string ipAddressText = "0.0.0.0";
    std::array<uint8_t, 4> ipAddress{};
    std::string maskText = "0.0.0.0";
    std::array<uint8_t, 4> mask{};
    std::string macAddressText = "00.00.00.00.00.00";
    std::array<uint8_t, 6> macAddress{};
    // The length of the adapter's own network prefix, as the system states it; -1 when
    // it states none. The mask above never follows it (AdapterNetwork.h reads it).
    int prefixLength = -1;
};

using DeviceList = std::vector<std::unique_ptr<TRKCTarvikDevice>>;
using NetBoardList = std::vector<std::unique_ptr<TRKCNetBoard>>;
