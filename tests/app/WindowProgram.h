// For the programs that show the window over the scripted network offscreen to take
// pictures or figures (not tests).
#pragma once

#include <QApplication>
#include <cstdlib>
#include <string>

#include "Globalfunctions.h"
#include "VelmoraForm.h"

namespace apptest {

// Before the application object: the offscreen platform unless QT_QPA_PLATFORM asks
// for another, and the journal's error file in journalFolder.
inline void prepareWindowProgram(const std::string& journalFolder) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    journalSetFolder(0, journalFolder, "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
}

// Shows the window and returns once its first scan, which runs as soon as the window
// is on screen, has run and the rows are painted.
inline void showScanned(TFormVelmora& form) {
    form.show();
    while (!form.startScanDone()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
}

}  // namespace apptest
