// The fixture of the watch's tests (cli_watch_test.cpp, cli_watch_service_test.cpp):
// the command line's site, in UTC (POSIX setenv: these tests run on Linux).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "CliTestRun.h"

namespace clitest {

// The watch over the site, in UTC: beforeScan (when set) is called with the scan's
// number before each scan request is answered.
class WatchSiteTest : public CliSiteTest {
  protected:
    using CliSiteTest::CliSiteTest;

    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        CliSiteTest::SetUp();
        site_.onScan = [this] {
            if (beforeScan) beforeScan(site_.scans);
        };
    }

    std::function<void(int scan)> beforeScan;
    std::vector<int64_t> pauses;
};

}  // namespace clitest
