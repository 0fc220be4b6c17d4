// Windows has no such service manager and no such journal: nothing is sent.
#include "ServiceManager.h"

namespace svcman {

bool available() { return false; }
bool notifying() { return false; }
bool notify(const std::string&) { return false; }
std::chrono::microseconds watchdogTime() { return std::chrono::microseconds(0); }
bool startedAsService() { return false; }
bool streamIsJournal(int) { return false; }
int journalSend(const std::vector<std::string>&) { return 38; }  // ENOSYS

}  // namespace svcman
