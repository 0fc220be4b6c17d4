// Shared fixture of the journal tests: a fresh settings record, a fresh fake
// platform, a recorder in place of the message box and a temporary data folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Globalfunctions.h"
#include "JournalPlatformFake.h"

namespace journaltest {

extern const std::string BOM;
extern const std::string BANNER;

// The header of a new journal file.
std::string header(bool isError, const std::string& applicationName = "Velmora");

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

    std::string folder;
    std::vector<Box> boxes;
};

}  // namespace journaltest
