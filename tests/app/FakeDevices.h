// Device replies and scripted networks for the window tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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
    return buildDeviceReply(device.typeMajor, device.typeMinor, device.mac, {1, 0, 2, 3},
                            device.name);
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

// Back to an empty script, then one network: the adapter, a broadcast route from
// localAddress (one of the adapter's), and every datagram sent answered by responder.
inline void scriptOneNetwork(
    const std::string& localAddress, netplat::Adapter adapter,
    std::function<netfake::FakeExchange(const netfake::SentDatagram&)> responder) {
    netfake::reset();
    netfake::script().forwardRows = {netfake::broadcastRow(localAddress)};
    netfake::script().adapters = {std::move(adapter)};
    netfake::script().responder = std::move(responder);
}

inline bool isScanRequest(const netfake::SentDatagram& sent) {
    return sent.bytes == buildScanRequest();
}

inline bool isSetAddress(const netfake::SentDatagram& sent) {
    return sent.bytes.size() == SET_ADDRESS_SIZE &&
           readBigEndian16(sent.bytes.data()) == FRAME_SET_ADDRESS;
}

}  // namespace apptest
