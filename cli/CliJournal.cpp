/*
 * Connects one run of a command with the diagnostics journal: the start-up, the path of the error
 * file, and hooks that copy journal output to the run's error stream. The hooks keep a reference
 * to that stream, so it has to outlive the JournalHooks object, whose destructor takes them out
 * again.
 */
#include "CliJournal.h"

#include <ostream>
#include <string>

#include "CliFormat.h"
#include "DataFolder.h"
#include "Globalfunctions.h"

namespace vcli {

namespace {

const char* const kApplicationName = "Velmora";

}  // namespace

void setUpJournal() { journalStartup(userProfile().c_str(), executablePath(), kApplicationName); }

std::string journalFile() {
    const auto& s = journalSettings();
    return s.folder + JOURNAL_PATH_SEPARATOR + "Error_" + s.applicationName + ".log";
}

int failedSeeJournal(std::ostream& err, const char* what) {
    err << kProgram << ": " << what << "; see " << journalFile() << "\n";
    return EXIT_FAILED;
}

JournalHooks::JournalHooks(std::ostream& err, bool verbose) {
    journalSetMessageBoxHook([&err](const std::string& caption, const std::string& text, unsigned) {
        err << caption << ": " << text << "\n";
    });
    journalSetLossHook([this, &err](const JournalLoss& loss) {
        // Only the first loss is printed: the flag is set before the write and is not reset while
        // this object lives.
        if (lossSaid_) return;
        lossSaid_ = true;
        err << kProgram << ": a journal entry could not be written to " << loss.path << ": "
            << loss.reason << " (later ones may be lost too)\n";
    });
    if (verbose) {
        journalSetTap([&err](const JournalEntry& e) {
            err << kProgram << ": " << (e.level == JOURNAL_LEVEL_ERROR ? "error" : "note") << ": "
                << e.functionName << ": " << e.message << "\n";
        });
    }
}

JournalHooks::~JournalHooks() {
    journalSetTap(nullptr);
    journalSetMessageBoxHook(nullptr);
    journalSetLossHook(nullptr);
}

}  // namespace vcli
