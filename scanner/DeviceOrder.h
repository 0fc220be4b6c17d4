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

// Compares two texts with each run of decimal digits read as one number: "198.18.0.9"
// < "198.18.0.20", "5.9" < "5.10", "Dev-9" < "Dev-10". What stands between the runs is
// compared as compareText does. Texts whose numbers are equal but written otherwise
// ("010" and "10") are then told apart by compareText. Gives -1, 0 or 1.
int compareNumbered(std::string_view a, std::string_view b);

// Two devices by one of the lists' columns, named by its key (DeviceColumns.h): the
// address, type, versions and name with their numbers as numbers (compareNumbered),
// the others (MAC, network) by compareText; devices equal in that column by their MAC
// text. A key that names no column: by MAC text. Gives -1, 0 or 1.
int compareDevicesBy(std::string_view columnKey, const TRKCTarvikDevice& a,
                     const TRKCTarvikDevice& b);
