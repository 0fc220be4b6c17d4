// Names in the order of the lists (compareText), among them characters on both sides
// of the surrogates: their UTF-8 bytes would order them otherwise. The core's, the
// command line's and the window's tests each put these in order.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kNamesInListOrder = {
    "ETH",
    "Eth",
    "eth",
    "eth0",
    "\xC3\x84",          // U+00C4
    "\xED\x9F\xBF",      // U+D7FF, the last character below the surrogates
    "\xF0\x9F\x98\x80",  // U+1F600, units D83D DE00
    "\xF4\x8F\xBF\xBF",  // U+10FFFF, units DBFF DFFF
    "\xEE\x80\x80",      // U+E000, the first character above the surrogates
    "\xEF\xBC\xA1",      // U+FF21
};
