// velmora-cli: the command line over the scanner. Parsing and output only; the
// scanner does the work. The whole program is runCli, so that tests can run
// each command over the scripted platform.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "CliDoctor.h"
#include "CliFormat.h"
#include "ScanTarvikModule.h"

namespace vcli {

// The start-up of the journal: data folder, error entries to the error file,
// other entries nowhere, application name "Velmora".
void setUpJournal();

struct CliEnvironment {
    // Sets up the journal before the scanner exists; setUpJournal unless a test
    // points it elsewhere.
    std::function<void()> setUpJournal = vcli::setUpJournal;
    // Reads the host firewall's ruleset for doctor.
    std::function<RulesetRead()> readFirewall = readNftRuleset;
};

// Runs one command line; returns the exit code.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment = {});

// ---- The commands, over a scanner ----

int commandScan(TRKCScanTarvikDevice& scanner, Format format, std::ostream& out, std::ostream& err);
int commandAdapters(TRKCScanTarvikDevice& scanner, Format format, std::ostream& out,
                    std::ostream& err);
int commandProbe(TRKCScanTarvikDevice& scanner, const std::string& address, bool json,
                 std::ostream& out);

struct SetIpRequest {
    std::string mac;  // in the record's form (normaliseMac)
    std::string address;
    std::optional<std::string> adapter;
    bool force = false;
    bool verify = true;
};

// What set-ip did; the JSON object is made from it.
struct SetIpOutcome {
    int exitCode = EXIT_FAILED;
    std::optional<std::string> adapter;  // the chosen adapter's name
    std::optional<std::string> adapterAddress;
    std::optional<std::string> mask;
    // "free", "in use", "not checked" (the probe could not tell) or "skipped"; none when
    // not reached
    std::optional<std::string> probe;
    bool sent = false;
    std::optional<bool> verified;  // none with --no-verify
};

// The address change as the window's change button makes it: scan, find the
// device, list the adapters, choose one, probe, send, scan again. Messages for
// the user go to err.
SetIpOutcome setIp(TRKCScanTarvikDevice& scanner, const SetIpRequest& request, std::ostream& err);
nlohmann::ordered_json setIpJson(const SetIpRequest& request, const SetIpOutcome& outcome);

}  // namespace vcli
