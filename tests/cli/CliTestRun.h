// Runs the command line whole, in the test's own process, as a user would type it, and
// the fixture that the command line's tests share.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CliApp.h"
#include "FakeSite.h"
#include "Globalfunctions.h"
#include "JournalPlatform.h"
#include "NetPlatformFake.h"
#include "ScratchFolder.h"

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
    std::ostringstream out;
    Outcome outcome =
        runCommandLineInto(out, std::move(args), journalFolder, std::move(environment));
    outcome.out = out.str();
    return outcome;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A command line over the scripted platform: one broadcast route, from 192.168.1.10,
// whose datagrams the site's devices answer (site_.respond); a journal folder and a
// journal lock of the test's own, both named after the fixture (name); the platform
// reset before and after.
class CliSiteTest : public ::testing::Test {
  protected:
    explicit CliSiteTest(const std::string& name) : name_(name), scratch_(name) {}

    void SetUp() override {
        netfake::reset();
        ASSERT_TRUE(scratch_.made());
        journalplat::setLockName(name_ + "-" + std::to_string(::getpid()));
        auto& s = netfake::script();
        s.forwardRows = {netfake::broadcastRow("192.168.1.10")};
        s.responder = [this](const netfake::SentDatagram& sent) { return site_.respond(sent); };
    }
    void TearDown() override {
        netfake::reset();
        journalplat::removeLock(journalplat::lockName());
        journalplat::setLockName("LOG_FILE");
    }

    // The journal's error file, as this run left it.
    std::string errorFile() const {
        std::ifstream in(folder_ / "Error_Velmora.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const std::string name_;
    testsupport::FakeSite site_;
    std::vector<testsupport::FakeDevice>& devices = site_.devices;
    const testsupport::ScratchFolder scratch_;
    const std::filesystem::path& folder_ = scratch_.path();
};

}  // namespace clitest
