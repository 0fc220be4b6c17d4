// Start-up of the program: the data folder, the journal settings, the journal's
// message box in the window, and the guard that shows what reaches the entry.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <string>

#include "DataFolder.h"

// Fixes the data folder, creates it when it lies in the profile, and configures
// the journal for "Velmora". Gives the folder chosen.
std::string velmoraStartup(const char* home, const std::string& exePath);

// Icon of the journal's message box by its type: 0x10 critical, 0x20 question,
// 0x30 warning, 0x40 information, anything else none.
QMessageBox::Icon journalBoxIcon(unsigned type);
// Installs the journal's message box: a modal box in the window once the
// application object exists, standard error before that. A report from another
// thread waits for its box, which is shown on the application's thread.
void installJournalBox();

// Runs body; an exception that leaves it goes to show (its what(), or an empty
// text for anything that is not a std::exception). Always gives 0.
int runGuarded(const std::function<void()>& body,
               const std::function<void(const QString& message)>& show);
// The application's error box: a critical box captioned "Velmora".
void showExceptionBox(const QString& message);
