// The frame reader on a long stream of good frames that no decoder takes,
// beside a bare checksum pass over the same bytes.
#include <benchmark/benchmark.h>

#include <memory>

#include "Frame.h"
#include "FrameReader.h"
#include "ReplyDecoder.h"

namespace {

// Size of the pieces the stream is cut into. Frame borders do not follow it, so a frame can begin
// in one piece and end in the next.
constexpr int kDatagram = 4096;

// Frames of a type no decoder takes, with data lengths from 16 to 1400 bytes.
const ByteArray& stream() {
    // Built once, on the first call, and shared by both benchmarks, so they run over the same
    // bytes.
    static const ByteArray bytes = [] {
        ByteArray out;
        ByteArray data(1400);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        size_t length = 16;
        // Whole frames are added until 8 MiB are reached, so the stream ends on a frame border and
        // the same reader can start over at its beginning.
        while (out.size() < (8u << 20)) {
            ByteArray frame = buildFrame(FRAME_SET_ADDRESS, 1, data.data(), length);
            out.insert(out.end(), frame.begin(), frame.end());
            // Steps through 16, 64, 208, 640, 551 and so on. The remainder is at most 1384, so the
            // length stays within 16 to 1400 and inside data.
            length = length * 3 % 1385 + 16;
        }
        return out;
    }();
    return bytes;
}

}  // namespace

static void BM_FrameReader(benchmark::State& state) {
    const ByteArray& bytes = stream();
    auto decoder = std::make_unique<ReplyDecoder>();
    auto reader = std::make_unique<FrameReader>();
    // One sender for the whole stream, since the reader keeps unfinished frames by sender.
    const ReplySender sender{"198.18.0.10", 0x621B, {}};
    for (auto _ : state) {
        for (size_t pos = 0; pos < bytes.size(); pos += kDatagram) {
            size_t n = std::min<size_t>(kDatagram, bytes.size() - pos);
            reader->read(bytes.data() + pos, static_cast<int32_t>(n), sender, *decoder);
        }
    }
    // An error count would mean that the time was not spent on good frames alone.
    if (reader->checksumErrorCount != 0) state.SkipWithError("checksum errors");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FrameReader)->Unit(benchmark::kMillisecond);

// Sums piece by piece without regard to frames, so the values mean nothing; the bytes per second
// are what the reader's rate is held against.
static void BM_ChecksumPass(benchmark::State& state) {
    const ByteArray& bytes = stream();
    for (auto _ : state) {
        uint32_t sink = 0;
        for (size_t pos = 0; pos < bytes.size(); pos += kDatagram) {
            size_t n = std::min<size_t>(kDatagram, bytes.size() - pos);
            sink += frameChecksum(bytes.data() + pos, n);
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ChecksumPass)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
