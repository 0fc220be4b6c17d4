// Runs the command line whole, in the test's own process, as a user would type it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "CliApp.h"
#include "Globalfunctions.h"

namespace clitest {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// `velmora-cli ARGS` with its journal in journalFolder and its standard output on out
// (its text is not kept); environment gives the rest (the watch's clock and pause).
inline Outcome runCommandLineInto(std::ostream& out, std::vector<std::string> args,
                                  const std::string& journalFolder,
                                  vcli::CliEnvironment environment = {}) {
    args.insert(args.begin(), "velmora-cli");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream err;
    environment.setUpJournal = [journalFolder] {
        journalSetFolder(JOURNAL_OUTPUT_FILE, journalFolder, "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
    };
    const int code =
        vcli::runCli(static_cast<int>(argv.size()), argv.data(), out, err, environment);
    return {code, {}, err.str()};
}

// `velmora-cli ARGS` with its journal in journalFolder; environment gives the rest
// (the watch's clock and pause).
inline Outcome runCommandLine(std::vector<std::string> args, const std::string& journalFolder,
                              vcli::CliEnvironment environment = {}) {
    args.insert(args.begin(), "velmora-cli");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out;
    std::ostringstream err;
    environment.setUpJournal = [journalFolder] {
        journalSetFolder(JOURNAL_OUTPUT_FILE, journalFolder, "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
    };
    const int code =
        vcli::runCli(static_cast<int>(argv.size()), argv.data(), out, err, environment);
    return {code, out.str(), err.str()};
}

}  // namespace clitest
