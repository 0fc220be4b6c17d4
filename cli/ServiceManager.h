// The service manager that may have started the watch, and the system journal: on
// Linux systemd's, through libsystemd (sd_notify, sd_watchdog_enabled,
// sd_journal_sendv). The Windows build has neither and sends nothing. The unit tests
// link a fake that records what would have been sent (ServiceManagerFake.h).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace svcman {

// Whether this build can reach a service manager and a system journal at all.
bool available();

// Started by a service manager that listens for this process's state (NOTIFY_SOCKET).
bool notifying();
// Tells the service manager one or more states, one per line ("READY=1",
// "STATUS=...", "WATCHDOG=1", "STOPPING=1"). True when it was sent.
bool notify(const std::string& states);
// The watchdog time that the service manager keeps for this process
// (WATCHDOG_USEC, when WATCHDOG_PID is unset or this process); zero when none.
std::chrono::microseconds watchdogTime();

// Started by the service manager as a service: JOURNAL_STREAM or INVOCATION_ID set.
bool startedAsService();
// Whether the stream fd (1: standard output, 2: standard error) is the one that the
// service manager connected to the journal (JOURNAL_STREAM names its device and inode).
bool streamIsJournal(int fd);

// One structured entry into the system journal, each field "NAME=value". Values go as
// data, whatever bytes they hold; no format is applied to them. 0 when it was sent,
// else the system's error number.
int journalSend(const std::vector<std::string>& fields);

}  // namespace svcman
