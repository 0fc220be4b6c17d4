// The journal's console, restart and clock on Linux.
#include "JournalPlatform.h"

#include <linux/capability.h>
#include <sys/reboot.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace journalplat {

namespace {

// A write may take only part of the text, so the loop advances by what was accepted. An
// interrupted call is retried; any other error silently drops the rest.
void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// An unset or empty TERM counts as no support, so the escape sequence is not sent to a terminal
// that may not understand it.
bool titleSupported() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0 &&
           std::strcmp(term, "linux") != 0;
}

// Version 3 splits the capability sets into 32-bit words, hence an array rather than one struct.
struct Capabilities {
    __user_cap_header_struct header{};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool readCapabilities(Capabilities& caps) {
    caps.header.version = _LINUX_CAPABILITY_VERSION_3;
    caps.header.pid = 0;
    return ::syscall(SYS_capget, &caps.header, caps.data) == 0;
}

// CAP_SYS_BOOT is 22, which gives word 0 and bit 22.
constexpr unsigned BOOT_WORD = CAP_SYS_BOOT / 32;
constexpr uint32_t BOOT_BIT = 1u << (CAP_SYS_BOOT % 32);

}  // namespace

// The console is the process's standard error, when that is a terminal.
bool consoleOpen(const std::string& title, int& error) {
    // Cleared so that a stale errno is not reported as the reason; ENOTTY stands in if isatty sets
    // none.
    errno = 0;
    if (::isatty(STDERR_FILENO) == 0) {
        error = errno != 0 ? errno : ENOTTY;
        return false;
    }
    error = 0;
    if (titleSupported()) {
        std::string sequence = "\033]0;" + title + "\007";
        writeAll(STDERR_FILENO, sequence.data(), sequence.size());
    }
    return true;
}

void consoleWrite(const std::string& text) { writeAll(STDERR_FILENO, text.data(), text.size()); }

bool restartPrivilege() {
    Capabilities caps;
    if (!readCapabilities(caps)) return false;
    if ((caps.data[BOOT_WORD].effective & BOOT_BIT) != 0) return true;
    // A capability outside the permitted set cannot be raised, so there is no point in trying.
    if ((caps.data[BOOT_WORD].permitted & BOOT_BIT) == 0) return false;
    // Held but not in effect: bring it into effect, as a privilege is enabled.
    caps.data[BOOT_WORD].effective |= BOOT_BIT;
    caps.header.version = _LINUX_CAPABILITY_VERSION_3;
    // Pid 0 means the calling thread: threads already running do not gain the capability.
    caps.header.pid = 0;
    return ::syscall(SYS_capset, &caps.header, caps.data) == 0;
}

// The sync comes first because reboot does not flush file data itself, and unwritten journal text
// could be lost.
bool requestRestart() {
    ::sync();
    return ::reboot(RB_AUTOBOOT) == 0;
}

LocalTime localNow() {
    LocalTime now;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    time_t seconds = ts.tv_sec;
    ::localtime_r(&seconds, &now.time);
    // Truncation keeps the range 0..999: 999999999 ns gives 999, where rounding would give 1000.
    now.milliseconds = static_cast<int32_t>(ts.tv_nsec / 1000000);
    return now;
}

}  // namespace journalplat
