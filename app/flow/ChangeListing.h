// The window's "Changes…": the change log's entries as the command line's history lists
// them (time, MAC, name, from, to, mask, network, result, user; each change once, with
// its latest result, in the order they were sent), read with the core's own reader. The
// lines it skipped (a torn last line, a line that is no record) are said.
#pragma once

#include <string>
#include <vector>

struct ChangeListing {
    std::string path;                            // the change log's file
    std::vector<std::string> titles;             // the history's columns
    std::vector<std::vector<std::string>> rows;  // an entry's cells, oldest first
    // The line under the rows: "3 changes recorded in PATH", "No change is recorded yet
    // (PATH)", "The change log PATH could not be read: REASON".
    std::string status;
    // Each line skipped: "line 7 is cut short (a write that did not end); skipped".
    std::vector<std::string> skipped;
};

// The listing of the change log's text. exists: whether the file is there; read: whether
// it could be read (reason: why not, in the system's words).
ChangeListing changeListing(const std::string& path, bool exists, bool read,
                            const std::string& text, const std::string& reason = {});
// The listing of the change log at its place in the data folder (changeLogPath), read now.
ChangeListing readChangeListing();
