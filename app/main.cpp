// The program's entry: data folder and journal first, then the window.
#include <QApplication>
#include <cstdlib>

#include "Startup.h"
#include "VelmoraForm.h"

int main(int argc, char* argv[]) {
    // The journal's boxes go to standard error until the application object exists.
    installJournalBox();
    velmoraStartup(std::getenv("HOME"), executablePath());

    QApplication application(argc, argv);
    return runGuarded(
        [] {
            // The window's constructor creates the scanner, which may already
            // report: the journal is configured by now.
            TFormVelmora window;
            window.show();
            QApplication::exec();
        },
        showExceptionBox);
}
