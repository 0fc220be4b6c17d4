// Start-up of the program: the data folder, the journal settings, the journal's
// message box in the window, and the guard that shows what reaches the entry.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <string>

// Room for the expanded profile folder, terminator included (UTF-16 units).
constexpr int PROFILE_BUFFER_SIZE = 250;

struct DataFolderChoice {
    std::string folder;   // no trailing separator
    bool create = false;  // true for the profile's folder, false for the fallback
};

// UTF-16 code units of a UTF-8 text, terminator not counted.
int utf16Length(const std::string& utf8);

// The profile's "/Tarvik_Data" when home is set, not empty and fits the buffer
// with its terminator; otherwise the folder of the executable.
DataFolderChoice chooseDataFolder(const char* home, const std::string& exePath);

// The full path of the running executable (from /proc/self/exe), empty when unknown.
std::string executablePath();
// The folder part of a path: up to, not including, its last "/" ("." when it has none).
std::string extractFileDir(const std::string& path);

// Fixes the data folder, creates it when it lies in the profile, and configures
// the journal for "Velmora". Gives the folder chosen.
std::string velmoraStartup(const char* home, const std::string& exePath);

// Icon of the journal's message box by its type: 0x10 critical, 0x20 question,
// 0x30 warning, 0x40 information, anything else none.
QMessageBox::Icon journalBoxIcon(unsigned type);
// Installs the journal's message box: a modal box in the window once the
// application object exists, standard error before that.
void installJournalBox();

// Runs body; an exception that leaves it goes to show (its what(), or an empty
// text for anything that is not a std::exception). Always gives 0.
int runGuarded(const std::function<void()>& body,
               const std::function<void(const QString& message)>& show);
// The application's error box: a critical box captioned "Velmora".
void showExceptionBox(const QString& message);
