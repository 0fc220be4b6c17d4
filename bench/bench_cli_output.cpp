// velmora-cli's device list at scale: each format written record by record to a
// stream that keeps nothing, against building the whole JSON document first.
#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>

#include "CliFormat.h"
#include "Frame.h"
#include "TextHelpers.h"

namespace {

// Counts the characters and keeps none, as a pipe to a fast reader would.
class CountingBuffer : public std::streambuf {
  public:
    // Grows by the length of each write; the benchmarks hand it to DoNotOptimize so that the
    // formatting cannot be dropped as unused work.
    size_t count = 0;

  protected:
    // No put area is ever set, so a character written singly arrives here. The result must differ
    // from eof even when c is eof, or the stream would take the write as failed and stop writing.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++count;
        return traits_type::not_eof(c);
    }
    // Returning n says that the whole run was taken; a smaller number would make the stream set
    // its error state.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<size_t>(n);
        return n;
    }
};

DeviceList benchDevices(int n) {
    DeviceList list;
    for (int i = 0; i < n; ++i) {
        auto d = std::make_unique<TRKCTarvikDevice>();
        const int hi = i >> 8;
        const int lo = i & 0xFF;
        const uint8_t mac[6] = {
            0x02, 0x56, 0x4C, 0x00, static_cast<uint8_t>(hi), static_cast<uint8_t>(lo)};
        d->macAddressText = macText(mac);
        d->ipAddressText = "198.18." + std::to_string(hi) + "." + std::to_string(lo);
        d->typeText = "5.2";
        d->firmwareVersionText = "2.3";
        d->hardwareVersionText = "1.0";
        // The comma and the quotes give the CSV and JSON writers something to quote and escape.
        d->name = std::string("Device-") + std::to_string(i) + ", \"x\"";
        // Gives each name 16 characters: Device-0 with its suffix has 13 and gets three NULs,
        // while Device-9999 fills the 16 exactly.
        d->name.resize(16, '\0');
        d->localAddressText = "198.18.0.1";
        list.push_back(std::move(d));
    }
    return list;
}

void BM_WriteDevices(benchmark::State& state, vcli::Format format) {
    // Built outside the timed loop; the sorting inside it is part of what is measured.
    const DeviceList list = benchDevices(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CountingBuffer sink;
        std::ostream out(&sink);
        vcli::writeDevices(out, sortedDevices(list), format);
        benchmark::DoNotOptimize(sink.count);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The former way to JSON: the whole document, then its text.
void BM_WholeJsonDocument(benchmark::State& state) {
    const DeviceList list = benchDevices(static_cast<int>(state.range(0)));
    const auto columns = deviceColumns(COLUMN_IN_RECORD);
    for (auto _ : state) {
        // Made anew in each pass, because the rendering below takes the rows by move.
        std::vector<vcli::Row> rows;
        for (const auto* d : sortedDevices(list)) rows.push_back(columnTexts(columns, *d));
        const std::string text =
            vcli::renderJsonList("devices", columnKeys(columns), std::move(rows));
        CountingBuffer sink;
        std::ostream out(&sink);
        out << text;
        benchmark::DoNotOptimize(sink.count);
    }
    // Counts devices, not passes, so the reported rate compares directly with that of
    // BM_WriteDevices.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK_CAPTURE(BM_WriteDevices, Table, vcli::Format::Table)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteDevices, Csv, vcli::Format::Csv)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteDevices, Json, vcli::Format::Json)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeJsonDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
