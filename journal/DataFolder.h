// Where a program keeps its journal: the data folder under the user's profile,
// or the executable's own folder, and the journal set-up that goes with it.
// Shared by the window and the command line, so both start alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Room for the profile folder, terminator included, counted in UTF-16 units.
constexpr int PROFILE_BUFFER_SIZE = 250;

struct DataFolderChoice {
    std::string folder;   // no trailing separator
    bool create = false;  // true for the profile's folder, false for the fallback
};

// UTF-16 code units of a UTF-8 text, terminator not counted.
int utf16Length(const std::string& utf8);

// The profile's "/Tarvik_Data" ("\Tarvik_Data" on Windows) when home is set, not
// empty and fits the buffer with its terminator; otherwise the folder of the
// executable.
DataFolderChoice chooseDataFolder(const char* home, const std::string& exePath);

// The folder part of a path: up to, not including, its last separator ("." when
// it has none); a root keeps its separator.
std::string extractFileDir(const std::string& path);

// ---- System services: platform/linux/JournalFolder.cpp, platform/win32/JournalFolder.cpp ----

// The user's profile folder in UTF-8: $HOME on Linux; on Windows the expansion of
// "%USERPROFILE%" into a buffer of PROFILE_BUFFER_SIZE units. Empty when it is
// unset or the expansion fails or needs more room.
std::string userProfile();

// The full path of the running executable, empty when unknown.
std::string executablePath();

// The name of the user this process runs as, and of this PC, in UTF-8; empty when the
// system does not tell.
std::string userName();
std::string hostName();

// Creates one folder; the outcome is not looked at (an existing folder is fine).
void createFolder(const std::string& path);

// Fixes the data folder, creates it when it lies in the profile, and configures
// the journal: errors to the error file, other entries nowhere unless asked for.
// Gives the folder chosen.
std::string journalStartup(const char* home, const std::string& exePath,
                           const std::string& applicationName);

// What the check of a data folder writes: about one journal entry.
constexpr std::size_t DATA_FOLDER_TRIAL_BYTES = 512;
// Less room than this in the data folder is a problem: the journal fills it soon.
constexpr uint64_t DATA_FOLDER_LOW_ROOM_BYTES = 1000000;

// Whether the journal can write in the chosen folder: creates it when it lies in
// the profile, as the start-up does, then writes a file of DATA_FOLDER_TRIAL_BYTES
// in it and removes it. On failure, why holds the system's reason.
bool dataFolderWritable(const DataFolderChoice& choice, std::string& why);

// The bytes that this user may still write on the folder's disk; false when the
// system does not say, with its reason in why.
bool dataFolderRoom(const std::string& folder, uint64_t& bytes, std::string& why);
