// A site of devices on the scripted network, for the window's, the flow's and the
// command line's tests: the devices answer every scan request, each with its reply,
// and take the address that an address change meant for them gives them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Frame.h"
#include "Ipv4Address.h"
#include "NetPlatformFake.h"

namespace testsupport {

struct FakeDevice {
    std::array<uint8_t, 6> mac{};
    std::string address;  // the sender of its reply
    std::string name;     // up to 16 bytes, padded with zeros
    uint16_t typeMajor = 5;
    uint16_t typeMinor = 2;
    std::array<uint8_t, 4> versions = {1, 0, 2, 3};
    bool takesChanges = true;  // false: an address change leaves it where it is
};

// The devices that the window's, the flow's and the command line's fixtures scan.
inline const FakeDevice kMotorA{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "192.168.1.20", "Motor-A"};
inline const FakeDevice kPump{{0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, "192.168.1.21", "Pump"};
inline const FakeDevice kValve{{0x00, 0x0B, 0x00, 0x00, 0x00, 0x01}, "192.168.1.22", "Valve"};
inline const FakeDevice kFan{{0x00, 0x0C, 0x00, 0x00, 0x00, 0x02}, "192.168.1.23", "Fan"};

// The report of a plan that swaps kMotorA's and kPump's addresses on eth0's
// 192.168.1.0/24 and names a third MAC that does not answer, applied: as the plan
// dialog exports it, the mask and network of each row sent.
inline const char* const kSwapReportCsv =
    "line,mac,from,to,mask,network,mask_note,adapter,result,detail\r\n"
    "2,00-11-22-33-44-55,192.168.1.20,192.168.1.21,255.255.255.0,192.168.1.0/24,,eth0,"
    "changed,via 192.168.1.254\r\n"
    "3,00-0A-0B-0C-0D-0E,192.168.1.21,192.168.1.20,255.255.255.0,192.168.1.0/24,,eth0,"
    "changed,\r\n"
    "4,00-11-22-33-44-66,,192.168.1.30,,,,,not-found,no device with this MAC answered "
    "the scan\r\n";

// Device number last of a site of many: MAC 00-11-22-33-44-<last>, at address.
inline FakeDevice deviceAt(uint8_t last, const std::string& address, const std::string& name) {
    return {{0x00, 0x11, 0x22, 0x33, 0x44, last}, address, name};
}
// The MAC text of device number last: "00-11-22-33-44-0A".
inline std::string macOf(uint8_t last) {
    char text[20];
    std::snprintf(text, sizeof text, "00-11-22-33-44-%02X", last);
    return text;
}

// One FRAME_IP_PACKET describing the device.
inline ByteArray deviceFrame(const FakeDevice& device) {
    return buildDeviceReply(device.typeMajor, device.typeMinor, device.mac, device.versions,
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

// The devices of one site and what was asked of them. A fixture scripts the network
// with site.respond as the responder (or calls it from a responder of its own).
class FakeSite {
  public:
    FakeSite() = default;
    FakeSite(const FakeSite&) = delete;
    FakeSite& operator=(const FakeSite&) = delete;

    // A scan request: counted, onScan, then every device's reply; one that its exchange
    // sends again within its wait is counted apart, after onAskAgain. An address change:
    // kept whole, taken by the device it names, then onChange. Anything else: no answer.
    netfake::FakeExchange respond(const netfake::SentDatagram& sent) {
        if (isScanRequest(sent) && sent.again) {
            ++asksAgain;
            if (onAskAgain) onAskAgain();
            return answerScan(devices);
        }
        if (isScanRequest(sent)) {
            ++scans;
            if (onScan) onScan();
            return answerScan(devices);
        }
        if (isSetAddress(sent)) {
            changes.push_back(sent.bytes);
            for (auto& device : devices) {
                if (device.takesChanges &&
                    std::equal(device.mac.begin(), device.mac.end(), sent.bytes.begin() + 6)) {
                    device.address = Ipv4Address::fromBytes(sent.bytes.data() + 12).text();
                }
            }
            if (onChange) onChange();
        }
        return {};
    }

    // scriptOneNetwork with this site answering.
    void scriptOneNetwork(const std::string& localAddress, netplat::Adapter adapter) {
        testsupport::scriptOneNetwork(
            localAddress, std::move(adapter),
            [this](const netfake::SentDatagram& sent) { return respond(sent); });
    }

    std::vector<FakeDevice> devices;
    int scans = 0;                     // scan requests answered (not those asked again)
    int asksAgain = 0;                 // scan requests sent again within their exchange's wait
    std::vector<ByteArray> changes;    // the address changes sent, whole
    std::function<void()> onScan;      // before a scan request is answered
    std::function<void()> onAskAgain;  // before a scan request sent again is answered
    std::function<void()> onChange;    // after an address change is taken
};

}  // namespace testsupport
