// The scripted service manager and system journal for unit tests: what the process
// seems to have been started by, and a record of what was sent.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ServiceManager.h"

namespace svcfake {

struct State {
    bool notifying = false;  // NOTIFY_SOCKET set
    std::chrono::microseconds watchdog{0};
    bool startedAsService = false;
    bool stdoutIsJournal = false;
    bool stderrIsJournal = false;
    int journalResult = 0;  // what journalSend gives (an entry is recorded only when 0)

    std::vector<std::string> notified;              // each notify call's text
    std::vector<std::vector<std::string>> entries;  // each journal entry's fields
};

State& state();
// Back to a process that no service manager started, with nothing recorded.
void reset();

// The value of the first field NAME of entry ("" when it has none), and every one.
std::string field(const std::vector<std::string>& entry, const std::string& name);
std::vector<std::string> fields(const std::vector<std::string>& entry, const std::string& name);

}  // namespace svcfake
