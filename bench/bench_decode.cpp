// Turning device replies into the device list, duplicate check included: whole
// replies, and replies split over two datagrams with many senders interleaved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "ExchangeReports.h"
#include "FrameReader.h"
#include "ReplyDecoder.h"

namespace {

// The frame reader with its decoder, as the scanner joins them.
struct Decoding {
    ReplyDecoder decoder;
    FrameReader reader;
};

// Each reply's sender as the exchange hands it on.
std::vector<ReplySender> sendersOf(const std::vector<BenchReply>& replies) {
    std::vector<ReplySender> senders;
    for (const auto& reply : replies) senders.push_back({reply.sender, 0x621B, {}});
    return senders;
}

}  // namespace

static void BM_DecodeReplies(benchmark::State& state) {
    journalNowhere();
    const int n = static_cast<int>(state.range(0));
    const auto replies = benchReplies(n);
    const auto senders = sendersOf(replies);
    for (auto _ : state) {
        state.PauseTiming();
        auto scanner = std::make_unique<Decoding>();
        state.ResumeTiming();
        for (size_t i = 0; i < replies.size(); ++i) {
            scanner->reader.read(replies[i].frame.data(),
                                 static_cast<int32_t>(replies[i].frame.size()), senders[i],
                                 scanner->decoder);
        }
        benchmark::DoNotOptimize(scanner->decoder.deviceList.size());
        if (scanner->decoder.deviceList.size() != static_cast<size_t>(n))
            state.SkipWithError("lost devices");
        state.PauseTiming();
        scanner.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DecodeReplies)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same replies, each split over two datagrams at a point that varies from 1 byte
// into the header to 1 byte before the end, and interleaved: the first parts of all
// senders, then the second parts. The reader holds one unfinished frame per sender
// between them; the label tells the most it held.
static void BM_DecodeSplitInterleaved(benchmark::State& state) {
    journalNowhere();
    const int n = static_cast<int>(state.range(0));
    const auto replies = benchReplies(n);
    const auto senders = sendersOf(replies);
    std::vector<size_t> cuts;
    for (int i = 0; i < n; ++i) cuts.push_back(1 + size_t(i) % (replies[i].frame.size() - 1));
    size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scanner = std::make_unique<Decoding>();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            scanner->reader.read(replies[i].frame.data(), static_cast<int32_t>(cuts[i]), senders[i],
                                 scanner->decoder);
        }
        held = std::max(held, scanner->reader.frameBytesHeld());
        for (int i = 0; i < n; ++i) {
            const ByteArray& f = replies[i].frame;
            scanner->reader.read(f.data() + cuts[i], static_cast<int32_t>(f.size() - cuts[i]),
                                 senders[i], scanner->decoder);
        }
        benchmark::DoNotOptimize(scanner->decoder.deviceList.size());
        if (scanner->decoder.deviceList.size() != static_cast<size_t>(n) ||
            scanner->reader.frameStateCount() != 0)
            state.SkipWithError("lost devices");
        state.PauseTiming();
        scanner.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("held " + std::to_string(held / 1024) + " kB");
}
BENCHMARK(BM_DecodeSplitInterleaved)->Arg(10000)->Unit(benchmark::kMillisecond);

// 400 module-list frames of 64,992 modules (the most a frame the reader assembles
// holds) from one peer, each in datagrams of 4,096 bytes, as one exchange receives them
// (Arg 1: the lists of an exchange replace one another, so only the last is built) and
// as the decoder takes them one by one outside an exchange (Arg 0: each list built,
// which every exchange did before).
static void BM_ModuleListFlood(benchmark::State& state) {
    journalNowhere();
    const bool inExchange = state.range(0) != 0;
    constexpr int kLists = 400;
    ByteArray modules(64992);
    for (size_t i = 0; i < modules.size(); ++i) modules[i] = static_cast<uint8_t>(i);
    const ByteArray frame = buildFrame(FRAME_MODULE_LIST, 0, modules.data(), modules.size());
    const ReplySender sender{"198.18.3.232", 0x621B, "198.18.0.1"};
    for (auto _ : state) {
        state.PauseTiming();
        auto reports = std::make_unique<ExchangeReports>();
        auto decoder = std::make_unique<ReplyDecoder>(reports.get());
        auto reader = std::make_unique<FrameReader>(reports.get());
        state.ResumeTiming();
        if (inExchange) reports->begin();
        for (int n = 0; n < kLists; ++n) {
            for (size_t at = 0; at < frame.size(); at += 4096) {
                const size_t length = std::min<size_t>(4096, frame.size() - at);
                reader->read(frame.data() + at, static_cast<int32_t>(length), sender, *decoder);
            }
        }
        if (inExchange) {
            reports->end();
            decoder->finishExchange();
        }
        benchmark::DoNotOptimize(decoder->secondaryDeviceList.size());
        if (decoder->secondaryDeviceList.size() != modules.size())
            state.SkipWithError("the last list does not stand");
        state.PauseTiming();
        decoder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLists);
    state.SetLabel(inExchange ? "in an exchange" : "one by one");
}
BENCHMARK(BM_ModuleListFlood)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
