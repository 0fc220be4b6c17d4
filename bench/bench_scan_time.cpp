// One scan with the given reply wait, timed: prints the devices listed, the wall
// time of scanTarvikDevice in milliseconds and its ratio to the wait. Sends real
// broadcasts: run it only inside a lab namespace (scripts/bench does).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Globalfunctions.h"
#include "ScanTarvikModule.h"

namespace {

// True when this process shares the network namespace of the machine's first
// process: then its broadcasts would leave through the machine's own interfaces.
bool inTheMachinesOwnNetwork() {
    struct stat self {};
    struct stat first {};
    if (::stat("/proc/self/ns/net", &self) != 0 || ::stat("/proc/1/ns/net", &first) != 0) {
        return true;  // cannot tell: assume the worst
    }
    return self.st_ino == first.st_ino && self.st_dev == first.st_dev;
}

}  // namespace

int main(int argc, char** argv) {
    if (inTheMachinesOwnNetwork()) {
        std::fprintf(stderr,
                     "bench_scan_time sends real broadcasts: run it in a lab namespace "
                     "(scripts/bench does).\n");
        return 2;
    }
    int waitMs = argc > 1 ? std::atoi(argv[1]) : 500;
    journalSetFolder(0, "/nonexistent", "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
    TRKCScanTarvikDevice scanner(waitMs);
    auto start = std::chrono::steady_clock::now();
    bool ok = scanner.scanTarvikDevice();
    auto end = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(end - start).count();
    std::printf("devices=%zu wall_ms=%.1f ratio=%.4f ok=%d\n", scanner.deviceList.size(), ms,
                ms / waitMs, ok ? 1 : 0);
    return ok ? 0 : 1;
}
