// A lab test of a program of ours run as a user runs it: in the lab's PC namespace,
// with a home folder of the test's own (where the program keeps its journal), made
// empty before the test and removed after it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "LabFixture.h"

namespace lab {

struct CliRun {
    int code = -1;  // exit status, -1 when it did not end by itself
    std::string out;
    std::string err;
};

// Who runs the program and where its stderr goes.
struct RunAs {
    // 0: root; else that user and group, with no supplementary groups, no capabilities
    // and an environment of HOME and PATH only.
    uid_t user = 0;
    bool errorsInOut = false;  // stderr in out (as a terminal shows both) instead of err
};

// A device of a device file for tarvik-sim (LabOptions::deviceFiles), of type 5.2 with
// the versions 1.0.2.3.
struct SimDeviceEntry {
    std::string mac;
    std::string address;  // with its prefix: 198.18.0.10/18
    std::string name;
};

// prefix followed by i as two hexadecimal digits: a MAC of a numbered device
// ("02-50-4C-00-00-" and 7 give "02-50-4C-00-00-07").
std::string numberedMac(const std::string& prefix, int i);

// The address changes that the simulator of segment 0 took, in their order, as its
// record's events say them ("set-address mac=… old=… new=… mask=…").
std::vector<std::string> addressChangesTaken(const LabFixture& lab);

class HomeFolderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // argv in lab's PC namespace with HOME the test's home folder.
    CliRun runInPc(const LabFixture& lab, const std::vector<std::string>& argv,
                   RunAs as = {}) const;
    // program with args, the same way.
    CliRun runProgramInPc(const LabFixture& lab, const std::string& program,
                          const std::vector<std::string>& args, RunAs as = {}) const;
    // The home folder and its journal folder made the user's own (as their program
    // would find them); false when they could not be.
    bool giveHomeAndJournalTo(uid_t user) const;
    // A file of the home folder that holds text as it is (a plan); its path.
    std::string writeHomeFile(const std::string& name, const std::string& text) const;
    // The plan's file of the home folder (plan.csv), its path.
    std::string writePlan(const std::string& text) const { return writeHomeFile("plan.csv", text); }
    // A device file of the home folder (devices.json) for one segment of these devices;
    // the options of a lab of that segment.
    LabOptions oneSegmentOf(const std::vector<SimDeviceEntry>& devices) const;
    // The text of a file, empty when there is none.
    static std::string slurp(const std::filesystem::path& path);

    std::filesystem::path home_;
};

// A lab test of one program of ours (velmora-cli: the build's, which the test program
// names), run by cli() as HomeFolderTest runs it.
class CliLabTest : public HomeFolderTest {
  protected:
    explicit CliLabTest(std::string program) : program_(std::move(program)) {}

    // The program with args in lab's PC namespace.
    CliRun cli(const LabFixture& lab, const std::vector<std::string>& args, RunAs as = {}) const {
        return runProgramInPc(lab, program_, args, as);
    }

    const std::string program_;
};

}  // namespace lab
