// Turning device replies into the device list, duplicate check included.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchFrames.h"
#include "Globalfunctions.h"
#include "ScanTarvikModule.h"

static void BM_DecodeReplies(benchmark::State& state) {
    journalSetFolder(0, "/nonexistent", "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
    const int n = static_cast<int>(state.range(0));
    const auto replies = benchReplies(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto scanner = std::make_unique<TRKCScanTarvikDevice>(500);
        state.ResumeTiming();
        for (const auto& reply : replies) {
            scanner->receiveUDP_Datagram(reply.frame.data(),
                                         static_cast<int32_t>(reply.frame.size()), reply.sender,
                                         0x621B, -1);
        }
        benchmark::DoNotOptimize(scanner->deviceList.size());
        if (scanner->deviceList.size() != static_cast<size_t>(n)) state.SkipWithError("lost devices");
        state.PauseTiming();
        scanner.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DecodeReplies)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
