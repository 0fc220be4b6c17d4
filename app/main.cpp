// The program's entry: data folder and journal first, then the window.
#include <QApplication>
#include <cstdlib>

#include "Startup.h"
#include "VelmoraForm.h"

int main(int argc, char* argv[]) {
    velmoraStartup(std::getenv("HOME"), executablePath());
    installJournalBox();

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
