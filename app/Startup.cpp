/*
 * Settles where the program keeps its data and how it reports trouble. velmoraStartup has
 * chooseDataFolder pick the folder, creates it if it lies in the profile and points the journal at
 * it. installJournalBox gives the journal a way to show messages, and runGuarded hands an escaping
 * exception to a function such as showExceptionBox.
 */
#include "Startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <exception>

#include "Globalfunctions.h"

namespace {
const char* const APPLICATION_NAME = "Velmora";
}

int utf16Length(const std::string& utf8) {
    int units = 0;
    // Counts lead bytes only: a two-byte "é" gives 1, a four-byte emoji 2. The text is taken to be
    // valid UTF-8.
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences need a surrogate pair
    }
    return units;
}

std::string extractFileDir(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string executablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long path without an error, so a completely filled
    // buffer counts as unknown.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

DataFolderChoice chooseDataFolder(const char* home, const std::string& exePath) {
    // An unset or empty profile counts as a failed expansion, as does one that
    // with its terminator needs more room than the buffer holds.
    if (home != nullptr && home[0] != '\0') {
        const std::string profile(home);
        // 249 units and the terminator make 250 and fit; 250 units make 251 and lead to the
        // fallback.
        if (utf16Length(profile) + 1 <= PROFILE_BUFFER_SIZE) {
            return {profile + "/Tarvik_Data", true};
        }
    }
    return {extractFileDir(exePath), false};
}

std::string velmoraStartup(const char* home, const std::string& exePath) {
    const DataFolderChoice choice = chooseDataFolder(home, exePath);
    if (choice.create) {
        ::mkdir(choice.folder.c_str(), 0777);  // an existing folder is fine
    }
    journalSetFolder(JOURNAL_OUTPUT_FILE, choice.folder, APPLICATION_NAME);
    journalSetOptions(0, 255, false, false, APPLICATION_NAME);
    return choice.folder;
}

QMessageBox::Icon journalBoxIcon(unsigned type) {
    // Only bits 4 to 7 choose the icon: 0x34 is masked to 0x30 and gives the warning.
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
            // Asked at each message, not at installation, so the hook can be installed before the
            // application object exists.
            if (QApplication::instance() == nullptr) {
                std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
                return;
            }
            QMessageBox box(journalBoxIcon(type), QString::fromStdString(caption),
                            QString::fromStdString(text), QMessageBox::Ok);
            box.exec();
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
    QMessageBox::critical(nullptr, QString::fromLatin1(APPLICATION_NAME), message);
}
