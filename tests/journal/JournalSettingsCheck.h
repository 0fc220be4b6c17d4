// The journal's settings as start-up leaves them, checked field by field: by the
// journal's tests and by the window's start-up test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Globalfunctions.h"

namespace journaltest {

// Checks the fields that journalSetFolder and journalSetOptions set.
inline void expectSettings(const JournalSettings& got, const JournalSettings& want) {
    EXPECT_EQ(got.folder, want.folder);
    EXPECT_EQ(got.applicationName, want.applicationName);
    EXPECT_EQ(got.errorOutputs, want.errorOutputs);
    EXPECT_EQ(got.otherOutputs, want.otherOutputs);
    EXPECT_EQ(got.maxLevel, want.maxLevel);
    EXPECT_EQ(got.stampAll, want.stampAll);
    EXPECT_EQ(got.alwaysErrorFile, want.alwaysErrorFile);
}

// The programs' start-up with folder: errors to that folder's error file, other
// entries nowhere, every level, stamps on the first line only.
inline JournalSettings startUpSettings(const std::string& folder) {
    return {.folder = folder,
            .applicationName = "Velmora",
            .errorOutputs = 1,
            .otherOutputs = 0,
            .maxLevel = 255,
            .stampAll = false,
            .alwaysErrorFile = false};
}

}  // namespace journaltest
