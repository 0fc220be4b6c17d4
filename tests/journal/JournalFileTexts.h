// What the journal writes into its files, for the tests that read them back: over
// the fake platform (JournalTestSupport.h) and over the real Windows platform
// (tests/win32).
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Globalfunctions.h"

namespace journaltest {

inline const std::string BOM = "\xEF\xBB\xBF";
inline const std::string BANNER = "Velmora diagnostics journal";

// The header of a new journal file.
inline std::string header(bool isError, const std::string& applicationName = "Velmora") {
    return std::string(isError ? "Error Log File\t\t" : "Log File\t\t") + applicationName + "\t\t" +
           BANNER + "\r\n\r\nDate Hour File Function Line Error description\r\n\r\n";
}

// The one fallback file among names, Error_Velmora_NNNNNNN.log with NNNNNNN from
// 1000000 to 9999998; empty when there is none.
inline std::string fallbackName(const std::vector<std::string>& names) {
    static const std::regex pattern("Error_Velmora_([0-9]{7})\\.log");
    for (const auto& name : names) {
        std::smatch m;
        if (std::regex_match(name, m, pattern)) {
            const long number = std::stol(m[1]);
            EXPECT_GE(number, 1000000);
            EXPECT_LE(number, 9999998);
            return name;
        }
    }
    return {};
}

// After the lock failed (failure: "Timeout" or "Abandoned"): names, the files of
// the data folder, are one fallback file, and its text (readFile(folder + name),
// folder ending in its separator) is the header, the failure's note and entry.
template <class ReadFile>
void expectOnlyFallbackFile(const std::vector<std::string>& names, const std::string& folder,
                            ReadFile readFile, const std::string& failure,
                            const std::string& entry) {
    ASSERT_EQ(names.size(), 1u);
    const std::string name = fallbackName(names);
    ASSERT_FALSE(name.empty()) << names[0];
    EXPECT_EQ(readFile(folder + name), BOM + header(true) + "Unable to write the log file (Mutex " +
                                           failure + ")\r\n\r\n" + entry);
}

// The lock held by another process (holder, holding already) through the whole wait for
// one entry: the entry goes to a fallback file of its own with the time-out note and no
// box is shown; once the holder has let go, the next entry is a regular one in errorFile.
// files() lists the data folder, folder ends in its separator.
template <class Holder, class Files, class ReadFile, class Boxes>
void expectHeldLockSendsTheEntryToAFallbackFile(Holder& holder, Files files,
                                                const std::string& folder, ReadFile readFile,
                                                const Boxes& boxes, const std::string& errorFile) {
    EXPECT_FALSE(journalWriteFile("entry\r\n\r\n", true));
    ASSERT_TRUE(holder.finish());

    ASSERT_NO_FATAL_FAILURE(
        expectOnlyFallbackFile(files(), folder, readFile, "Timeout", "entry\r\n\r\n"));
    EXPECT_TRUE(boxes.empty());

    // The holder is gone: the next entry is a regular one.
    EXPECT_TRUE(journalWriteFile("next", true));
    EXPECT_EQ(readFile(errorFile), BOM + header(true) + "next");
}

}  // namespace journaltest
