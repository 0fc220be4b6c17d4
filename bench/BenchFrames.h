// What the benchmarks share: device replies built with the core's frame code, and a
// journal that writes nowhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Frame.h"
#include "Globalfunctions.h"

// The journal with no outputs and no folder of its own: what it costs to make an entry
// is measured, not a disk's.
inline void journalNowhere() {
    journalSetFolder(0, "/nonexistent", "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
}

struct BenchReply {
    ByteArray frame;
    std::string sender;
};

// n replies from n distinct devices (distinct MACs and addresses).
inline std::vector<BenchReply> benchReplies(int n) {
    std::vector<BenchReply> replies;
    replies.reserve(n);
    for (int i = 0; i < n; ++i) {
        const std::array<uint8_t, 6> mac = {0x00,
                                            0x11,
                                            0x22,
                                            static_cast<uint8_t>(i >> 16),
                                            static_cast<uint8_t>(i >> 8),
                                            static_cast<uint8_t>(i)};
        const std::string name = "Device-" + std::to_string(i);
        BenchReply reply;
        reply.frame = buildDeviceReply(5, 2, mac, {1, 0, 2, 3}, name);
        reply.sender =
            "198.18." + std::to_string((i + 10) / 250) + "." + std::to_string((i + 10) % 250 + 1);
        replies.push_back(std::move(reply));
    }
    return replies;
}
