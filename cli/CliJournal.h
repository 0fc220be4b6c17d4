// velmora-cli and the diagnostics journal: its start-up for a command, the hooks that
// put its boxes, its notes (-v) and the first entry it loses on a run's standard
// error, and the file that the failures' details are in.
#pragma once

#include <iosfwd>
#include <string>

namespace vcli {

// The start-up of the journal: data folder, error entries to the error file,
// other entries nowhere, application name "Velmora".
void setUpJournal();

// The journal's error file, as its settings name it.
std::string journalFile();

// A failure whose details the journal's error file holds: said on err, with that
// file; returns EXIT_FAILED.
int failedSeeJournal(std::ostream& err, const char* what);

// The journal's tap (with verbose) and box hook write to this run's error stream, and
// so does the first entry that it loses (a full disk); all are taken away again when
// the run ends.
class JournalHooks {
  public:
    JournalHooks(std::ostream& err, bool verbose);
    ~JournalHooks();
    JournalHooks(const JournalHooks&) = delete;
    JournalHooks& operator=(const JournalHooks&) = delete;

  private:
    bool lossSaid_ = false;
};

}  // namespace vcli
