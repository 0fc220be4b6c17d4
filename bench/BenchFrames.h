// Device replies for the benchmarks, built with the core's frame code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Frame.h"

struct BenchReply {
    ByteArray frame;
    std::string sender;
};

// n replies from n distinct devices (distinct MACs and addresses).
inline std::vector<BenchReply> benchReplies(int n) {
    std::vector<BenchReply> replies;
    replies.reserve(n);
    for (int i = 0; i < n; ++i) {
        uint8_t data[4 + 1 + 6 + 1 + 4 + 1 + 16 + 1] = {};
        size_t p = 0;
        data[p++] = VAR_TYPE;
        data[p++] = 0;
        data[p++] = 5;
        data[p++] = 0;
        data[p++] = 2;
        data[p++] = VAR_MAC;
        const uint8_t mac[6] = {0x00, 0x11, 0x22, static_cast<uint8_t>(i >> 16),
                                static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        for (uint8_t b : mac) data[p++] = b;
        data[p++] = VAR_VERSIONS;
        data[p++] = 1;
        data[p++] = 0;
        data[p++] = 2;
        data[p++] = 3;
        data[p++] = VAR_NAME;
        std::string name = "Device-" + std::to_string(i);
        for (size_t k = 0; k < 16; ++k) data[p++] = k < name.size() ? name[k] : 0;
        BenchReply reply;
        reply.frame = buildFrame(FRAME_IP_PACKET, 0, data, p);
        reply.sender = "198.18." + std::to_string((i + 10) / 250) + "." +
                       std::to_string((i + 10) % 250 + 1);
        replies.push_back(std::move(reply));
    }
    return replies;
}
