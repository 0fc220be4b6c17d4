// placeholder until the journal lands: settings, the tap, and a report that prints.
#include "Globalfunctions.h"

#include <cstdio>

namespace {
JournalTap& tap() {
    static JournalTap t;
    return t;
}
}  // namespace

JournalSettings& journalSettings() {
    static JournalSettings settings;
    return settings;
}
bool journalReport(const char* sourceFile, int32_t line, const char* functionName,
                   int32_t outputs, int32_t level, int32_t action, const std::string& message) {
    std::string stamp;
    if (tap()) tap()({sourceFile, line, functionName, outputs, level, action, stamp, message});
    std::fprintf(stderr, "%s %d %s %d %s\n", sourceFile, line, functionName, level,
                 message.c_str());
    return true;
}
void journalSetFolder(int32_t, const std::string&, const std::string&) {}
void journalSetOptions(int32_t, int32_t, bool, bool, const std::string&) {}
void journalSetMessageBoxHook(JournalBoxHook) {}
void journalSetTap(JournalTap t) { tap() = std::move(t); }
