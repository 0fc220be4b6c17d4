// doctor over the scripted platform: a PC of two adapters with a broadcast route
// each, a home folder of the test's own, and doctor's lines as the command prints
// them. For the tests of the checks (tests/doctor) and of the command (tests/cli).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>  // setenv, _putenv_s
#include <unistd.h>  // geteuid

#include <filesystem>
#include <string>

#include "DoctorChecks.h"
#include "NetPlatformFake.h"
#include "ScratchFolder.h"

namespace testsupport {

// Points the profile the journal's start-up takes ($HOME; %USERPROFILE% on
// Windows) at a folder.
inline void setProfile(const std::filesystem::path& folder) {
#ifdef _WIN32
    ::_putenv_s("USERPROFILE", folder.string().c_str());
#else
    ::setenv("HOME", folder.c_str(), 1);
#endif
}

// Whether a folder without write permission keeps this user out: not for root,
// and not on Windows, where a folder's read-only attribute does not.
inline bool readOnlyFolderKeepsOut() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() != 0;
#endif
}

class Doctor : public ::testing::Test {
  protected:
    void SetUp() override {
        netfake::reset();
        // Empty again where a table's cases call SetUp anew.
        ASSERT_TRUE(scratch_.clear());
        auto& s = netfake::script();
        s.forwardRows = {netfake::broadcastRow("192.168.1.10"), netfake::broadcastRow("10.0.0.5")};
        s.forwardRows.push_back(netfake::broadcastRow("127.0.0.1"));
        s.adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                      netfake::adapter("wlan0", {"10.0.0.5"})};
    }
    void TearDown() override { netfake::reset(); }

    // doctor's lines as velmora-cli doctor prints them, and its exit code: 1 when a
    // line is a problem.
    int run(std::string& out,
            doctor::RulesetRead ruleset = {true, false, R"({"nftables": []})", ""}) {
        out.clear();
        bool problem = false;
        for (const doctor::CheckLine& line :
             doctor::checkThisPc([&] { return ruleset; }, home_.string().c_str())) {
            out += line.text + "\n";
            problem = problem || line.problem;
        }
        return problem ? 1 : 0;
    }

    testsupport::ScratchFolder scratch_{"velmora-doctor-test"};
    const std::filesystem::path& home_ = scratch_.path();
};

}  // namespace testsupport
