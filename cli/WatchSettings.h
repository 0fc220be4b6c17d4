// The watch's settings file (velmora-cli watch --settings FILE, as the service
// velmora-watch.service reads /etc/default/velmora-watch): one option a line, named
// as on the command line without its "--", then its value. A hook's program and its
// arguments are words, quoted as a shell quotes them ('...', "...", a backslash), but
// nothing is expanded and no shell ever runs. "#" starts a comment where a word would
// start. Every line is checked before the watch starts; the first bad one is named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vcli {

struct WatchSettings {
    std::optional<double> interval;
    std::optional<int> misses;
    std::optional<int32_t> wait;
    std::optional<int64_t> cycles;
    std::optional<std::string> baseline;
    std::optional<bool> json;
    std::optional<bool> journald;
    std::optional<std::string> metricsFile;
    std::optional<double> execTimeout;
    std::vector<std::vector<std::string>> hooks;  // one per exec line, in order
};

// The bounds that the command line's options have too.
constexpr double kMaxIntervalSeconds = 86400;
constexpr int kMaxMisses = 1000000;
constexpr int32_t kMaxWatchWaitMs = 3600000;
constexpr double kMaxExecTimeoutSeconds = 86400;

// The words of a line: false, and error says why, for an unclosed quote.
bool splitWords(std::string_view line, std::vector<std::string>& words, std::string& error);

// Reads the settings from text (name: how errors name the file). False, and error
// says where and what, at the first bad line.
bool parseWatchSettings(std::string_view text, const std::string& name, WatchSettings& settings,
                        std::string& error);
// The same from the file at path.
bool readWatchSettings(const std::string& path, WatchSettings& settings, std::string& error);

}  // namespace vcli
