/*
 * Reaches systemd through libsystemd and learns from environment variables how the process was
 * started. Nothing is cached, so each call sees the environment as it is then.
 */
#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-daemon.h>
// (No CODE_FILE and CODE_LINE of this source in the entries: they name the event's
// place in the program, of no use to the reader, and a build's folder.)
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <cstdio>
#include <cstdlib>

#include "ServiceManager.h"

namespace svcman {

bool available() { return true; }

bool notifying() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket != nullptr && *socket != '\0';
}

// The 0 leaves NOTIFY_SOCKET set for later calls. A result of 0 means that there was no socket, so
// only a positive one counts as sent.
bool notify(const std::string& states) { return sd_notify(0, states.c_str()) > 0; }

std::chrono::microseconds watchdogTime() {
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0) return std::chrono::microseconds(0);
    return std::chrono::microseconds(usec);
}

bool startedAsService() {
    return std::getenv("JOURNAL_STREAM") != nullptr || std::getenv("INVOCATION_ID") != nullptr;
}

bool streamIsJournal(int fd) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) return false;
    unsigned long long device = 0, inode = 0;
    char end = 0;
    // The extra character catches trailing text: "8:1234" fills two values and passes, "8:1234x"
    // fills three and is refused.
    if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    // Both must match, since an inode number is unique only within its device.
    return static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

int journalSend(const std::vector<std::string>& fields) {
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (const auto& field : fields) {
        // Points into the caller's strings without copying; the explicit sizes let values hold
        // null bytes.
        parts.push_back({const_cast<char*>(field.data()), field.size()});
    }
    const int result = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
    // The library gives errors as negative numbers.
    return result < 0 ? -result : 0;
}

}  // namespace svcman
