// The program's entry: data folder and journal first, then the window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Startup.h"
#include "VelmoraForm.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace {

const char* const kHelp =
    "Finds Tarvik devices on this PC's IPv4 networks, lists the PC's adapters and gives a\n"
    "device a new IPv4 address, in one window.\n"
    "Usage: velmora [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --version                   Display program version information and exit\n"
    "\n"
    "In the window a click on a device opens it. A click on a column's header sorts the\n"
    "list by that column, a second click in reverse; the order is kept for the next start.\n"
    "Rows of devices that answer at one address are tinted and the status line names the\n"
    "address. Keys: F5 scans again, Ctrl+E exports the list as CSV, Ctrl+O applies an\n"
    "address plan, Ctrl+A and Ctrl+C copy the rows; Alt and a menu's letter open the menu\n"
    "bar (File, View, Help); Escape goes back to the scan pane.\n"
    "\n"
    "Qt's own options (-platform NAME, -display DISPLAY, ...) go to Qt.\n";

}  // namespace

int main(int argc, char* argv[]) {
    // Help and version answer at once, without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "-h" || word == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (word == "--version") {
            std::printf("velmora %s\n", VELMORA_VERSION);
            return 0;
        }
    }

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
