// The order in which devices and adapters are listed, the same in the window and on
// the command line.
#pragma once

#include <string_view>
#include <vector>

#include "ScanTarvikModule.h"

// Compares two UTF-8 texts as the UTF-16 code units they stand for, one by one: no
// case folding, no locale; a text that begins the other comes first. So "A" < "a"
// < "eth" < "eth0" < "\u00C4", and a character above U+FFFF (two units, the first
// from D800..DBFF) comes before one of U+E000..U+FFFF. Bytes that do not form
// UTF-8 read as the window shows them: each byte that belongs to no well-formed
// sequence (an overlong form, a surrogate, beyond U+10FFFF, cut short) is one
// U+FFFD, and a byte-order mark at the very start is not there.
// Gives -1, 0 or 1.
int compareText(std::string_view a, std::string_view b);

// Devices by MAC text, adapters by name (each list's first column), by compareText.
int compareDevices(const TRKCTarvikDevice& a, const TRKCTarvikDevice& b);
int compareAdapters(const TRKCNetBoard& a, const TRKCNetBoard& b);

// The records in that order; records that compare equal keep the scanner's order.
std::vector<const TRKCTarvikDevice*> sortedDevices(const DeviceList& devices);
std::vector<const TRKCNetBoard*> sortedAdapters(const NetBoardList& adapters);
