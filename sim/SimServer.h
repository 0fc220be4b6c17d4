// The simulator's network side: one UDP socket on 0.0.0.0:7010 that answers for
// every simulated device (each answer leaves from that device's own address), the
// record of what arrived, and the namespace's addresses when the simulator manages them.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "SimDevice.h"

namespace sim {

struct ServerOptions {
    std::string recordPath = "-";  // "-" = stdout
    bool recordSent = false;
    bool manageAddresses = false;
    bool keepAddresses = false;  // leave the addresses on the interface at exit
    std::string interfaceName;   // empty: the namespace's only interface besides lo
    uint16_t port = TARVIK_UDP_PORT;
    int bufferBytes = 64 * 1024 * 1024;
    // Non-empty: a FIFO made here at start, read for live changes (SimControl.h).
    std::string controlPath;
};

// True when this process shares its network namespace with process 1, that is, when it
// would talk on the machine's own network.
bool inInitialNetworkNamespace();

// Runs until SIGINT or SIGTERM. SIGUSR1 writes the devices to the record; each line
// written to the control FIFO changes the devices (SimControl.h). Returns the
// process exit code.
int runServer(std::vector<Device> devices, const ServerOptions& options);

}  // namespace sim
