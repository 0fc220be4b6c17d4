// The window's device list filled after a scan: BScanClick over the scripted
// network with N devices answering in a shuffled order, on the offscreen platform.
// Times the fill step (from the removal of the "Processing..." row once the scan
// has returned, to the end of BScanClick: rows added in the flow's order, which the
// list does not sort again) apart from the scan itself, and checks that every record
// is listed once, in the order of the compare handler. Nothing here touches a real
// network.
//
//   bench_window_fill [DEVICES] [RUNS]      (defaults 10000 and 5)
//
// Prints one line: devices=N rows=N runs=R fill_ms_median=... fill_ms_max=...
// fill_cpu_ms_median=... click_ms_median=... paint_ms_max=... order=ok|bad (the
// CPU time is this thread's, which other load on the machine does not stretch).
// Exit status 0 when the rows are complete and in order.
#include <QAbstractItemModel>
#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <vector>

#include "BenchFrames.h"
#include "FakeSite.h"
#include "WindowProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// This thread's CPU time in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Every record of the scanner's list stands in exactly one row, and each row's
// caption is not smaller than the one before it by the compare handler.
bool rowsInOrder(const TFormVelmora& form) {
    const QTreeWidget* list = form.ScanTarvikDevicesListV;
    const auto& devices = form.Scanner->deviceList;
    if (list->topLevelItemCount() != static_cast<int>(devices.size())) return false;
    std::set<const TRKCTarvikDevice*> seen;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const auto* row = dynamic_cast<const TDeviceListItem*>(list->topLevelItem(i));
        if (row == nullptr || row->Data == nullptr || !seen.insert(row->Data).second) return false;
        if (row->text(0) != QString::fromStdString(row->Data->macAddressText)) return false;
        if (i > 0 && form.ScanTarvikDevicesListVCompare(list->topLevelItem(i - 1), row) > 0)
            return false;
    }
    return seen.size() == devices.size();
}

}  // namespace

int main(int argc, char* argv[]) {
    const int devices = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (devices < 0 || runs < 1) {
        std::fprintf(stderr, "usage: %s [DEVICES] [RUNS]\n", argv[0]);
        return 2;
    }
    apptest::prepareWindowProgram("/nonexistent");
    QApplication application(argc, argv);

    // The replies in a fixed shuffled order, so that the list has sorting to do.
    std::vector<BenchReply> replies = benchReplies(devices);
    std::shuffle(replies.begin(), replies.end(), std::mt19937(20240611));
    netfake::FakeExchange answer;
    answer.datagrams.reserve(replies.size());
    for (auto& reply : replies) answer.datagrams.push_back({std::move(reply.frame), reply.sender});
    testsupport::scriptOneNetwork("198.18.0.1", netfake::adapter("lab0", {"198.18.0.1"}),
                                  [&answer](const netfake::SentDatagram&) { return answer; });

    TFormVelmora form;
    apptest::showScanned(form);

    // The list view empties itself twice per click: before the scan and once the
    // scan has returned. The last emptying starts the fill step.
    Clock::time_point lastEmptied;
    double lastEmptiedCpu = 0;
    QObject::connect(form.ScanTarvikDevicesListV->model(), &QAbstractItemModel::modelAboutToBeReset,
                     [&] {
                         lastEmptied = Clock::now();
                         lastEmptiedCpu = threadCpuMs();
                     });

    std::vector<double> fill, fillCpu, click, paint;
    bool ordered = true;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        form.BScanClick();
        const Clock::time_point end = Clock::now();
        const double endCpu = threadCpuMs();
        QApplication::processEvents();  // the rows painted
        const Clock::time_point painted = Clock::now();
        fill.push_back(msBetween(lastEmptied, end));
        fillCpu.push_back(endCpu - lastEmptiedCpu);
        click.push_back(msBetween(start, end));
        paint.push_back(msBetween(end, painted));
        ordered = ordered && rowsInOrder(form) &&
                  form.Scanner->deviceList.size() == static_cast<size_t>(devices);
    }
    std::printf(
        "devices=%d rows=%d runs=%d fill_ms_median=%.1f fill_ms_max=%.1f fill_cpu_ms_median=%.1f "
        "click_ms_median=%.1f paint_ms_max=%.1f order=%s\n",
        devices, form.ScanTarvikDevicesListV->topLevelItemCount(), runs, median(fill),
        *std::max_element(fill.begin(), fill.end()), median(fillCpu), median(click),
        *std::max_element(paint.begin(), paint.end()), ordered ? "ok" : "bad");
    return ordered ? 0 : 1;
}
