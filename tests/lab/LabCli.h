// A lab test of a program of ours run as a user runs it: in the lab's PC namespace,
// with a home folder of the test's own (where the program keeps its journal), made
// empty before the test and removed after it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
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

class HomeFolderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // argv in lab's PC namespace with HOME the test's home folder.
    CliRun runInPc(const LabFixture& lab, const std::vector<std::string>& argv,
                   RunAs as = {}) const;
    // The text of a file, empty when there is none.
    static std::string slurp(const std::filesystem::path& path);

    std::filesystem::path home_;
};

}  // namespace lab
