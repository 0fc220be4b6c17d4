// One scan with the given reply wait, timed: prints the devices listed, the wall
// time of scanTarvikDevice in milliseconds and its ratio to the wait. Sends real
// broadcasts: run it only inside a lab namespace (scripts/bench does).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchFrames.h"
#include "ScanTarvikModule.h"
#include "SimServer.h"

int main(int argc, char** argv) {
    if (sim::inInitialNetworkNamespace()) {
        std::fprintf(stderr,
                     "bench_scan_time sends real broadcasts: run it in a lab namespace "
                     "(scripts/bench does).\n");
        return 2;
    }
    int waitMs = argc > 1 ? std::atoi(argv[1]) : 500;
    journalNowhere();
    TRKCScanTarvikDevice scanner(waitMs);
    auto start = std::chrono::steady_clock::now();
    bool ok = scanner.scanTarvikDevice();
    auto end = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(end - start).count();
    std::printf("devices=%zu wall_ms=%.1f ratio=%.4f ok=%d\n", scanner.deviceList.size(), ms,
                ms / waitMs, ok ? 1 : 0);
    return ok ? 0 : 1;
}
