// Feeds arbitrary sequences of datagrams, with arbitrary sender texts, to one
// scanner's frame reader and through it to every decoder.
//
// Input: repeated records of
//   1 byte   sender text length S
//   S bytes  sender text
//   2 bytes  datagram length D, big-endian
//   D bytes  datagram
// A record cut short by the end of the input uses what is there.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Globalfunctions.h"
#include "ScanTarvikModule.h"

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
    TRKCScanTarvikDevice scanner(500);
    size_t pos = 0;
    while (pos < size) {
        size_t senderLength = data[pos++];
        senderLength = std::min(senderLength, size - pos);
        std::string sender(reinterpret_cast<const char*>(data + pos), senderLength);
        pos += senderLength;
        if (pos >= size) break;
        size_t length = data[pos++] << 8;
        if (pos < size) length |= data[pos++];
        length = std::min(length, size - pos);
        scanner.receiveUDP_Datagram(data + pos, static_cast<int32_t>(length), sender, 0x621B, -1);
        pos += length;
    }
    // Everything listed must be whole: texts readable, the name of 16 characters.
    for (const auto& device : scanner.deviceList) {
        if (device->macAddressText.size() != 17) __builtin_trap();
    }
    scanner.checksumErrorCount = 0;
    return 0;
}
