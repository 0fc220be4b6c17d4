// Feeds arbitrary sequences of datagrams from several senders, with arbitrary sender
// texts, to one frame reader and through it to every decoder.
//
// Input: repeated records of
//   1 byte   S: below 0xF0, the length of the sender text that follows (port 0x621B);
//            0xF0 to 0xFF, no text: the sender of the (S - 0xF0)th earlier record with a
//            text (counted modulo their number), from port S; 0xEF: an exchange starts
//            (every sender's state is dropped), and the record ends there
//   S bytes  sender text (when S is below 0xEF)
//   2 bytes  datagram length D, big-endian
//   D bytes  datagram
// A record cut short by the end of the input uses what is there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FrameReader.h"
#include "Globalfunctions.h"
#include "ReplyDecoder.h"

namespace {

struct QuietJournal {
    QuietJournal() {
        journalSetFolder(0, "/nonexistent", "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
        journalSetMessageBoxHook([](const std::string&, const std::string&, unsigned) {});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietJournal quiet;
    ReplyDecoder decoder;
    FrameReader reader;
    std::vector<std::string> senders;
    size_t pos = 0;
    while (pos < size) {
        const uint8_t s = data[pos++];
        std::string sender;
        uint16_t port = 0x621B;
        if (s == 0xEF) {
            reader.dropFrameStates();
            if (reader.frameStateCount() != 0 || reader.frameBytesHeld() != 0) __builtin_trap();
            continue;
        }
        if (s >= 0xF0) {
            sender =
                senders.empty() ? std::string("0.0.0.0") : senders[(s - 0xF0) % senders.size()];
            port = s;
        } else {
            const size_t senderLength = std::min<size_t>(s, size - pos);
            sender.assign(reinterpret_cast<const char*>(data + pos), senderLength);
            pos += senderLength;
            senders.push_back(sender);
        }
        if (pos >= size) break;
        size_t length = data[pos++] << 8;
        if (pos < size) length |= data[pos++];
        length = std::min(length, size - pos);
        reader.read(data + pos, static_cast<int32_t>(length), {sender, port, {}}, decoder);
        pos += length;
        // Memory stays bounded, and the sender's state is sized to what it holds.
        if (reader.frameBytesHeld() > FrameReader::frameStateLimit) __builtin_trap();
        if (const FrameAssembly* state = reader.frameState(sender, port)) {
            if (state->atRest() || state->frameBuffer.size() >= size_t(FRAME_BUFFER_SIZE) ||
                state->frameBuffer.capacity() > state->frameBuffer.size())
                __builtin_trap();
        }
    }
    // Everything listed must be whole: texts readable, the name of 16 characters.
    for (const auto& device : decoder.deviceList) {
        if (device->macAddressText.size() != 17) __builtin_trap();
    }
    return 0;
}
