// velmora-cli: the command line over the scanner. Parsing and output only; the
// scanner and the address change of the core, and doctor's checks, do the work. The
// whole program is runCli, so that tests can run each command over the scripted
// platform. This file holds the parsing: the command table, the options, the usage
// lines; each command's words are in its own file (CliScan, CliSetIp, CliApply,
// CliHistory, CliWatch, CliDoctor), the journal's start-up and hooks in CliJournal.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "AddressChange.h"
#include "CliDoctor.h"
#include "CliFormat.h"
#include "CliJournal.h"
#include "CliWatch.h"
#include "ScanTarvikModule.h"

namespace vcli {

struct CliEnvironment {
    // Sets up the journal before the scanner exists; setUpJournal unless a test
    // points it elsewhere.
    std::function<void()> setUpJournal = vcli::setUpJournal;
    // Reads the host firewall's ruleset for doctor.
    std::function<doctor::RulesetRead()> readFirewall = doctor::readNftRuleset;
    // The clock and the pause of watch and scan --compare; empty: the system's.
    WatchTiming watchTiming;
    // How the watch runs a hook; empty: as a process (runHookProcess).
    HookRunner runHook;
    // How many stops have been asked during set-ip and apply; empty: SIGINT and SIGTERM
    // (Ctrl+C, Ctrl+Break and closing the console on Windows), counted from the
    // command's start.
    std::function<int()> stopRequests;
};

// Runs one command line; returns the exit code.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment = {});

// The adapter through which set-ip addresses a device (pickAdapter); on failure,
// adapter is null and error says why in a sentence.
struct AdapterChoice {
    const TRKCNetBoard* adapter = nullptr;
    std::string error;
};
AdapterChoice chooseAdapter(const NetBoardList& adapters, const std::optional<std::string>& wanted,
                            const std::string& heardOn = {});

}  // namespace vcli
