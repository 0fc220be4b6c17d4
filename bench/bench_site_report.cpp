// The handover report of a large site: a plan of N rows (every device changed, a pool's
// skips on some) and N / 10 devices that the plan does not name, built from the plan's
// results, rendered as HTML and written to a file, as apply --report does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "SiteReport.h"
#include "TextHelpers.h"

namespace {

// The index fills the last two bytes, so MACs are distinct up to 65,535; the largest run here ends
// at 10,999, giving 2A F7.
std::string macOf(int i) {
    const uint8_t mac[6] = {
        0x02, 0x56, 0x4C, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF)};
    return macText(mac);
}

// Base plus index is split into the last two octets, carrying over at 256: index 254 with base 2
// gives 10.20.1.0. Different bases give a row its current, new and skipped addresses.
std::string addressOf(int i, int base) {
    return "10.20." + std::to_string((base + i) >> 8) + "." + std::to_string((base + i) & 0xFF);
}

struct Site {
    PlanPreparation preparation;
    std::vector<PlanRowReport> rows;
    NetBoardList adapters;
};

// The data depends only on n, so runs of the same size render the same site.
Site benchSite(int n) {
    Site site;
    auto adapter = std::make_unique<TRKCNetBoard>();
    adapter->name = "lab0";
    adapter->ipAddressText = "10.20.0.1";
    adapter->ipAddress = {10, 20, 0, 1};
    adapter->mask = {255, 0, 0, 0};
    adapter->maskText = "255.0.0.0";
    adapter->prefixLength = 16;
    site.adapters.push_back(std::move(adapter));
    site.preparation.planFile = "site plan.csv";
    site.preparation.planSha256 = std::string(64, 'a');
    site.preparation.scannedAt = "2026-12-16T13:20:05.123+01:00";
    // The extra tenth has no plan row: for n = 1000 there are 1100 devices, and those from index
    // 1000 on are unplanned.
    for (int i = 0; i < n + n / 10; ++i) {
        TRKCTarvikDevice d;
        d.macAddressText = macOf(i);
        d.ipAddressText = addressOf(i, 2);
        d.typeText = "5.2";
        d.firmwareVersionText = "2.3";
        d.hardwareVersionText = "1.0";
        // The name contains <, > and &, which have a meaning of their own in HTML.
        d.name = "Device <" + std::to_string(i) + "> & co";
        d.localAddressText = "10.20.0.1";
        site.preparation.devices.push_back(d);
    }
    // Row i describes device i and copies its name, so the devices have to be filled in first.
    for (int i = 0; i < n; ++i) {
        PlanRowReport r;
        r.line = i + 2;
        r.mac = macOf(i);
        r.name = site.preparation.devices[static_cast<size_t>(i)].name;
        r.from = addressOf(i, 2);
        r.to = addressOf(i, 4096);
        r.adapter = "lab0";
        r.result = PlanResult::Changed;
        r.mask = "255.0.0.0";
        r.network = "10.20.0.0/16";
        r.maskComparison = "wider than lab0's network 10.20.0.0/16";
        if (i % 10 == 0) {
            r.skipped = {addressOf(i, 8000) + " held by " + macOf(i + 1),
                         addressOf(i, 8001) + " answers the probe"};
            r.detail = skippedText(r.skipped);
        }
        r.seenAt = "2026-12-16T13:20:07.456+01:00";
        site.rows.push_back(std::move(r));
    }
    return site;
}

void BM_WriteSiteReport(benchmark::State& state) {
    // Built before the loop, so making the site is not timed. Each iteration covers planning the
    // report, rendering it and writing the file.
    const Site site = benchSite(static_cast<int>(state.range(0)));
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("velmora-bench-report-" + std::to_string(std::rand()) + ".html");
    size_t bytes = 0;
    for (auto _ : state) {
        const SiteReport report =
            planSiteReport(siteReportFrame(kHandoverReportTitle, wallNow(), "bench"),
                           site.preparation, site.rows, site.adapters);
        const std::string html = siteReportHtml(report);
        // Truncating makes each iteration replace the file instead of growing it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(html.data(), static_cast<std::streamsize>(html.size()));
        out.close();
        bytes = html.size();
        benchmark::DoNotOptimize(bytes);
    }
    // With an error code, a failed removal does not throw and the results are still reported.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // The size of the last page rendered, not a sum over the iterations.
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_WriteSiteReport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
