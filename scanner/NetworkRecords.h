// The PC's networks as a scan sees them: the adapter that holds each local address,
// the adapters without a link, and how many devices answered through each network.
// AdapterNetwork.h reads and words them; a scan's result carries them (ScanResult).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The adapter name of one local address.
struct LocalAddressName {
    std::string localAddress;  // dotted quad
    std::string adapter;
};

// An adapter that is administratively up but has no link (its cable pulled, its peer
// down): none of its networks can be asked.
struct AdapterWithoutLink {
    std::string name;
    std::vector<std::string> addresses;  // its IPv4 addresses, dotted quad
    // "lab1 (198.18.64.1): no link (cable?)"
    std::string text() const;
};

// How many devices answered through one local address that a scan sent from.
struct NetworkTally {
    std::string localAddress;
    std::string name;  // the adapter's name; the local address when no adapter holds it
    size_t devices = 0;
    // Some device answered there, if only one listed through another network first.
    bool answered = false;
};
