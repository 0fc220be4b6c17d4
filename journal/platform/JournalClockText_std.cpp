// The stamp's date and time texts through the C library: the locale's short date
// (%x) and time (%X). The Linux core uses them, and the fake of the test build on
// every system, so that unit tests read the same texts everywhere.
#include <ctime>

#include "JournalPlatform.h"

namespace journalplat {

namespace {
std::string formatTime(const char* format, const std::tm& time) {
    char buffer[128];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &time);
    return std::string(buffer, n);
}
}  // namespace

std::string shortDateText(const std::tm& time) { return formatTime("%x", time); }
std::string longTimeText(const std::tm& time) { return formatTime("%X", time); }

}  // namespace journalplat
