/*
 * Answers the service manager calls from one shared state that a test scripts beforehand and reads
 * afterwards. Since that state lasts for the whole process, a test must reset it to start with
 * nothing recorded.
 */
#include "ServiceManagerFake.h"

namespace svcfake {

State& state() {
    static State s;
    return s;
}

void reset() { state() = State{}; }

std::vector<std::string> fields(const std::vector<std::string>& entry, const std::string& name) {
    std::vector<std::string> values;
    // The "=" keeps longer names out: MESSAGE matches "MESSAGE=hi" but not "MESSAGE_ID=1".
    const std::string prefix = name + "=";
    for (const auto& f : entry) {
        if (f.rfind(prefix, 0) == 0) values.push_back(f.substr(prefix.size()));
    }
    return values;
}

std::string field(const std::vector<std::string>& entry, const std::string& name) {
    auto values = fields(entry, name);
    return values.empty() ? std::string() : values.front();
}

}  // namespace svcfake

namespace svcman {

using svcfake::state;

bool available() { return true; }
bool notifying() { return state().notifying; }

bool notify(const std::string& states) {
    // Nothing is recorded when no service manager listens, so an empty record can prove silence.
    if (!state().notifying) return false;
    state().notified.push_back(states);
    return true;
}

std::chrono::microseconds watchdogTime() { return state().watchdog; }
bool startedAsService() { return state().startedAsService; }

bool streamIsJournal(int fd) {
    // Descriptors other than 1 and 2 are never the journal.
    return fd == 1 ? state().stdoutIsJournal : fd == 2 && state().stderrIsJournal;
}

int journalSend(const std::vector<std::string>& fields) {
    if (state().journalResult == 0) state().entries.push_back(fields);
    return state().journalResult;
}

}  // namespace svcman
