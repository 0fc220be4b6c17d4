/*
 * Reads the settings of a watch from a file or a text, one setting per line, and stops at the
 * first mistake with a message naming the line. readWatchSettings loads the file and passes it to
 * parseWatchSettings, which has splitWords break each line into a key and its values, then checks
 * and stores them. Settings are optionals, so a caller can tell one that was not given from one
 * given a plain value, and a second mention can be refused. The number helpers accept plain digits
 * only and check the range.
 */
#include "WatchSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vcli {

namespace {

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A decimal number of the form 12, 12.5 or .5, within [low, high].
bool decimalIn(const std::string& text, double low, double high, double& value) {
    // The characters are checked first because strtod alone would also take signs, "1e5", "0x10"
    // or "inf". Comparing the first and last point refuses "1.2.3".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text == ".") {
        return false;
    }
    value = std::strtod(text.c_str(), nullptr);
    return value >= low && value <= high;
}

bool integerIn(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    // Fifteen digits fit in 64 bits, so strtoll cannot overflow. Leading zeros count towards the
    // length.
    if (!allDigits(text) || text.size() > 15) return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

std::string quotedName(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Splits much as a shell does, but expands nothing. Quoted and plain pieces that touch form one
// word: a'b c'"d" gives "ab cd". inWord is kept apart from the word's text so that '' still yields
// an empty word.
bool splitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            // A # inside a word is an ordinary character, so a#b stays whole.
            inWord = false;
        } else if (c == '#' && !inWord) {
            break;
        } else if (c == '\'') {
            const size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos) {
                error = "a quote (') that is not closed";
                return false;
            }
            word.append(line.substr(i + 1, end - i - 1));
            // Leaves i on the closing quote, and the loop's own step then passes it.
            i = end;
            inWord = true;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                // Between double quotes a backslash escapes only a quote or another backslash, so
                // "C:\dir" keeps its backslash.
                if (line[j] == '\\' && j + 1 < line.size() &&
                    (line[j + 1] == '"' || line[j + 1] == '\\')) {
                    ++j;
                }
                word.push_back(line[j]);
            }
            if (j >= line.size()) {
                error = "a quote (\") that is not closed";
                return false;
            }
            i = j;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word.push_back(line[++i]);
            inWord = true;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return true;
}

bool parseWatchSettings(std::string_view text, const std::string& name, WatchSettings& settings,
                        std::string& error) {
    // Earlier contents are thrown away. After a failure, settings still holds what the lines
    // before the bad one set.
    settings = WatchSettings{};
    size_t lineNumber = 0;
    for (size_t at = 0; at < text.size();) {
        // The last line may lack a line feed: npos is then cut to the text's size, and the next
        // start lies beyond the end, which ends the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        const std::string where = name + ", line " + std::to_string(lineNumber) + ": ";
        std::vector<std::string> words;
        std::string why;
        if (!splitWords(line, words, why)) {
            error = where + why;
            return false;
        }
        if (words.empty()) continue;
        const std::string key = words.front();
        const std::vector<std::string> values(words.begin() + 1, words.end());
        // Returns false each time, so that a caller can set the error and leave in one statement.
        auto fail = [&](const std::string& what) {
            error = where + key + ": " + what;
            return false;
        };
        if (key == "exec") {
            if (values.empty()) return fail("a program to run is needed");
            // exec may be repeated; every line adds one hook, in file order.
            settings.hooks.push_back(values);
            continue;
        }
        // Every other setting is given once, with one value (the flags with none, or
        // yes or no).
        auto once = [&](bool given) { return given ? fail("given twice") : true; };
        const bool flag = key == "json" || key == "journald";
        if (flag) {
            std::optional<bool>& target = key == "json" ? settings.json : settings.journald;
            if (!once(target.has_value())) return false;
            if (values.size() > 1 ||
                (values.size() == 1 && values[0] != "yes" && values[0] != "no")) {
                return fail("takes no value, or yes or no");
            }
            // The bare word means yes, so "json" and "json yes" are the same.
            target = values.empty() || values[0] == "yes";
            continue;
        }
        const bool known = key == "interval" || key == "misses" || key == "wait" ||
                           key == "cycles" || key == "baseline" || key == "metrics-file" ||
                           key == "exec-timeout";
        // Tested before the number of values, so a misspelt key is reported as unknown however
        // many values follow it.
        if (!known) {
            error = where + "unknown setting " + quotedName(key) +
                    " (known: interval, misses, wait, cycles, baseline, json, journald, "
                    "metrics-file, exec, exec-timeout)";
            return false;
        }
        if (values.size() != 1) return fail("one value is needed");
        const std::string& value = values.front();
        double d = 0;
        int64_t n = 0;
        if (key == "interval") {
            if (!once(settings.interval.has_value())) return false;
            if (!decimalIn(value, 0, kMaxIntervalSeconds, d)) {
                // The limits in these messages are written out by hand, so a changed constant
                // needs its message changed as well.
                return fail("not a number of seconds from 0 to 86400: " + quotedName(value));
            }
            settings.interval = d;
        } else if (key == "misses") {
            if (!once(settings.misses.has_value())) return false;
            if (!integerIn(value, 1, kMaxMisses, n)) {
                return fail("not a whole number from 1 to 1000000: " + quotedName(value));
            }
            settings.misses = static_cast<int>(n);
        } else if (key == "wait") {
            if (!once(settings.wait.has_value())) return false;
            if (!integerIn(value, 0, kMaxWatchWaitMs, n)) {
                return fail("not a number of milliseconds from 0 to 3600000: " + quotedName(value));
            }
            settings.wait = static_cast<int32_t>(n);
        } else if (key == "cycles") {
            if (!once(settings.cycles.has_value())) return false;
            // The limit is 1099511627776, whose 13 digits pass the length test in integerIn.
            if (!integerIn(value, 1, int64_t{1} << 40, n)) {
                return fail("not a whole number of scans, at least 1: " + quotedName(value));
            }
            settings.cycles = n;
        } else if (key == "exec-timeout") {
            if (!once(settings.execTimeout.has_value())) return false;
            if (!decimalIn(value, 0.001, kMaxExecTimeoutSeconds, d)) {
                return fail("not a number of seconds above 0, up to 86400: " + quotedName(value));
            }
            settings.execTimeout = d;
        } else if (key == "baseline") {
            if (!once(settings.baseline.has_value())) return false;
            settings.baseline = value;
        } else {  // metrics-file
            // Whatever passed the known test and has no branch above lands here, so a new key
            // needs its own branch before this one.
            if (!once(settings.metricsFile.has_value())) return false;
            settings.metricsFile = value;
        }
    }
    return true;
}

bool readWatchSettings(const std::string& path, WatchSettings& settings, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    // An empty file sets the fail bit on text, not on file, and so parses as no settings at all.
    text << file.rdbuf();
    if (file.bad()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return parseWatchSettings(text.str(), path, settings, error);
}

}  // namespace vcli
