// Device replies and scripted networks for the window tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Frame.h"
#include "NetPlatformFake.h"

namespace apptest {

struct FakeDevice {
    std::array<uint8_t, 6> mac{};
    std::string address;  // the sender of its reply
    std::string name;
    uint16_t typeMajor = 5;
    uint16_t typeMinor = 2;
};

// One FRAME_IP_PACKET describing the device.
inline ByteArray deviceFrame(const FakeDevice& device) {
    ByteArray data;
    data.push_back(VAR_TYPE);
    data.insert(data.end(), {static_cast<uint8_t>(device.typeMajor >> 8),
                             static_cast<uint8_t>(device.typeMajor & 0xFF),
                             static_cast<uint8_t>(device.typeMinor >> 8),
                             static_cast<uint8_t>(device.typeMinor & 0xFF)});
    data.push_back(VAR_VERSIONS);
    data.insert(data.end(), {1, 0, 2, 3});
    data.push_back(VAR_MAC);
    data.insert(data.end(), device.mac.begin(), device.mac.end());
    data.push_back(VAR_NAME);
    for (size_t i = 0; i < 16; ++i) {
        data.push_back(i < device.name.size() ? static_cast<uint8_t>(device.name[i]) : 0);
    }
    return buildFrame(FRAME_IP_PACKET, 0, data.data(), data.size());
}

// Answers every scan request with one datagram per device, in the given order.
inline netfake::FakeExchange answerScan(const std::vector<FakeDevice>& devices) {
    netfake::FakeExchange exchange;
    for (const auto& device : devices) {
        netfake::FakeDatagram datagram;
        datagram.bytes = deviceFrame(device);
        datagram.sender = device.address;
        exchange.datagrams.push_back(std::move(datagram));
    }
    return exchange;
}

inline bool isScanRequest(const netfake::SentDatagram& sent) {
    return sent.bytes == buildScanRequest();
}

inline bool isSetAddress(const netfake::SentDatagram& sent) {
    return sent.bytes.size() == SET_ADDRESS_SIZE &&
           readBigEndian16(sent.bytes.data()) == FRAME_SET_ADDRESS;
}

}  // namespace apptest
