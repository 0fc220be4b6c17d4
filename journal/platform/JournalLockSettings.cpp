// The lock's name and creation hook, the same on every system; the lock itself is
// in linux/JournalLock.cpp and win32/JournalLock.cpp.
#include <string>
#include <utility>

#include "JournalPlatform.h"

namespace journalplat {

namespace {
std::string& nameRecord() {
    static std::string name = "LOG_FILE";
    return name;
}

std::function<void()>& creationHook() {
    static std::function<void()> hook;
    return hook;
}
}  // namespace

const std::string& lockName() { return nameRecord(); }
void setLockName(const std::string& name) { nameRecord() = name; }
void setCreationHook(std::function<void()> hook) { creationHook() = std::move(hook); }

void runCreationHook() {
    if (creationHook()) creationHook()();
}

}  // namespace journalplat
