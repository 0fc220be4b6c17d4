/*
 * Connects the journal to Qt and guards the program's main body. The hook must be installed before
 * velmoraStartup runs, so that reports made during start-up already reach standard error. Later
 * reports become modal boxes, and exceptions leaving the body end in the error box.
 */
#include "Startup.h"

#include <QApplication>
#include <QThread>
#include <cstdio>
#include <exception>

#include "Globalfunctions.h"

namespace {
const char* const APPLICATION_NAME = "Velmora";
}

std::string velmoraStartup(const char* home, const std::string& exePath) {
    return journalStartup(home, exePath, APPLICATION_NAME);
}

QMessageBox::Icon journalBoxIcon(unsigned type) {
    // Bits 4 to 7 alone pick the icon: 0x34 masks to 0x30, a warning.
    switch (type & 0xF0u) {
        case 0x10:
            return QMessageBox::Critical;
        case 0x20:
            return QMessageBox::Question;
        case 0x30:
            return QMessageBox::Warning;
        case 0x40:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

void installJournalBox() {
    journalSetMessageBoxHook(
        [](const std::string& caption, const std::string& text, unsigned type) {
            if (QApplication::instance() == nullptr) {
                std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
                return;
            }
            // Capturing by reference works because both calls below finish show before the hook
            // returns.
            auto show = [&] {
                // The window's busy cursor is not the box's.
                QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
                QMessageBox box(journalBoxIcon(type), QString::fromStdString(caption),
                                QString::fromStdString(text), QMessageBox::Ok);
                box.exec();
                QGuiApplication::restoreOverrideCursor();
            };
            // A report from the window's worker shows its box on the window's thread
            // and waits there until the box is closed.
            QCoreApplication* application = QApplication::instance();
            // A blocking queued call to the caller's own thread would deadlock, hence the direct
            // call. From a worker, the application's thread must be processing events, as
            // TFormVelmora::runWork does.
            if (QThread::currentThread() == application->thread()) {
                show();
            } else {
                QMetaObject::invokeMethod(application, show, Qt::BlockingQueuedConnection);
            }
        });
}

int runGuarded(const std::function<void()>& body,
               const std::function<void(const QString& message)>& show) {
    try {
        body();
    } catch (const std::exception& e) {
        show(QString::fromUtf8(e.what()));
    } catch (...) {
        show(QString());
    }
    return 0;
}

void showExceptionBox(const QString& message) {
    // No parent: in main the window is already destroyed when the exception is caught.
    QMessageBox::critical(nullptr, QString::fromLatin1(APPLICATION_NAME), message);
}
