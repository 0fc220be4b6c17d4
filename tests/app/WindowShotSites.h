// The sites that the pictures of both views show (WindowShot.cpp for the Qt form,
// tests/win32/win32_window_shot.cpp for the Win32 window), over the scripted network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FakeSite.h"

namespace windowshot {

using testsupport::FakeDevice;

// Two halls, each on a network of its own: HallA's devices answer on lab0, HallB's on
// lab1, and a unit put in at an address that Press-A1 holds.
struct TwoHalls {
    std::vector<FakeDevice> hallA;
    std::vector<FakeDevice> hallB;
};

inline TwoHalls twoHalls() {
    TwoHalls halls;
    const char* const names[] = {"Conveyor", "Door",  "Fan",  "Lift",  "Light",
                                 "Motor",    "Press", "Pump", "Valve", "Weigher"};
    for (int n = 0; n < 14; ++n) {
        halls.hallA.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x16, static_cast<uint8_t>(0x20 + n)},
                               "10.20.30." + std::to_string(21 + n),
                               std::string(names[n % 10]) + "-A" + std::to_string(n / 10 + 1),
                               5,
                               2});
    }
    halls.hallA.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x17, 0x02}, "10.20.30.27", "Fan-A9", 5, 2});
    for (int n = 0; n < 6; ++n) {
        halls.hallB.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x18, static_cast<uint8_t>(0x40 + n)},
                               "172.16.5." + std::to_string(9 + n),
                               std::string(names[(n + 3) % 10]) + "-B1",
                               3,
                               1});
    }
    return halls;
}

// The network of the two halls; halls answers for as long as the script stands.
inline void scriptTwoHalls(const TwoHalls& halls) {
    testsupport::scriptOneNetwork(
        "10.20.30.1",
        netfake::adapter("lab0", {"10.20.30.1/24"}, {0x3C, 0x52, 0x82, 0x11, 0x6E, 0x04}, true,
                         "HallA"),
        [&halls](const netfake::SentDatagram& sent) {
            if (sent.localAddress == "10.20.30.1") return testsupport::answerScan(halls.hallA);
            if (sent.localAddress == "172.16.5.1") return testsupport::answerScan(halls.hallB);
            return netfake::FakeExchange{};
        });
    netfake::script().forwardRows.push_back(netfake::broadcastRow("172.16.5.1"));
    netfake::script().adapters.push_back(netfake::adapter(
        "lab1", {"172.16.5.1/24"}, {0x3C, 0x52, 0x82, 0x11, 0x6E, 0x05}, true, "HallB"));
}

// A new hall for the plan editor: six units out of the box, all at their factory
// address, on a network whose own mask is a /23 (the class mask the rows send is
// wider), a controller already at 10.40.0.100, and 10.40.0.102 answering the probe.
inline std::vector<FakeDevice> newHall() {
    std::vector<FakeDevice> hall;
    for (int n = 0; n < 6; ++n) {
        hall.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x1A, static_cast<uint8_t>(0x10 + n)},
                        "10.40.0.250",
                        "Unit",
                        5,
                        2});
    }
    hall.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x19, 0x01}, "10.40.0.100", "Controller", 3, 1});
    return hall;
}

// The new hall's network; hall answers for as long as the script stands.
inline void scriptNewHall(const std::vector<FakeDevice>& hall) {
    testsupport::scriptOneNetwork(
        "10.40.0.1",
        netfake::adapter("lab2", {"10.40.0.1/23"}, {0x3C, 0x52, 0x82, 0x11, 0x6E, 0x06}, true,
                         "HallC"),
        [&hall](const netfake::SentDatagram&) { return testsupport::answerScan(hall); });
    netfake::script().echo.answers = [](const std::string& target) {
        return target == "10.40.0.102";
    };
}

}  // namespace windowshot
