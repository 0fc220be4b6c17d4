// The paint times of the window's start, for its benchmark (notePaintTime, VelmoraFlow.h).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "VelmoraFlow.h"

void notePaintTime(const char* what) {
    const char* file = std::getenv("VELMORA_PAINT_TIMES");
    if (file == nullptr || *file == '\0') return;
    static std::mutex lock;
    static std::set<std::string> noted;
    const std::lock_guard<std::mutex> locked(lock);
    if (!noted.insert(what).second) return;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    char line[64];
    std::snprintf(line, sizeof line, "%s %lld.%06lld\n", what,
                  static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    std::ofstream(file, std::ios::app) << line;
}
