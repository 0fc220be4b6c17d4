// Shared fixture of the journal tests: a fresh settings record, a fresh fake
// platform, a recorder in place of the message box and a temporary data folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Globalfunctions.h"
#include "JournalFileTexts.h"
#include "JournalPlatformFake.h"
#include "ScratchFolder.h"

namespace journaltest {

// The stamp line the fake clock gives for a call at unit.cpp line 12 in A::b.
std::string stampAt(const std::string& dateAndTime, const std::string& millis);

std::string readFile(const std::string& path);

struct Box {
    std::string caption;
    std::string text;
    unsigned type = 0;
};

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The two calls of start-up.
    void startUp();
    std::string errorFile() const { return folder + "/Error_Velmora.log"; }
    std::string logFile() const { return folder + "/Log_Velmora.log"; }
    // The names of the files in the data folder, sorted.
    std::vector<std::string> files() const;
    // Takes a lock of the test's own, named prefix_PID_N, until the test ends: any
    // lock of that name is removed before and after, so that the test's processes
    // create it themselves; the name before comes back at the end.
    void useOwnLock(const std::string& prefix);

    std::string folder;
    std::vector<Box> boxes;

  private:
    std::optional<testsupport::ScratchFolder> scratch_;
    std::string previousLock_;
    std::string ownLock_;
};

}  // namespace journaltest
