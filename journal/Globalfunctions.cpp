// The diagnostics journal: the report call, its settings, and the journal file,
// console and message box it writes to.
#include "Globalfunctions.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>

#include "JournalPlatform.h"

namespace {

// An entry that waits in vain this long goes to a numbered side file rather than being dropped.
constexpr int32_t LOCK_WAIT_MS = 5000;
constexpr const char* BANNER = "Velmora diagnostics journal";

// The gate, tap and hook are built on first use, so setting one from another unit's static
// initialisation works whatever the order.
JournalGate& gate() {
    static JournalGate g;
    return g;
}

JournalTap& tap() {
    static JournalTap t;
    return t;
}

JournalBoxHook& boxHook() {
    static JournalBoxHook h;
    return h;
}

// The journal's handle on the named lock; kept until the process ends.
std::unique_ptr<journalplat::FileLock>& fileLock() {
    static std::unique_ptr<journalplat::FileLock> lock;
    return lock;
}

// Seeded from the clock once per process.
std::mt19937& generator() {
    static std::mt19937 engine(static_cast<std::mt19937::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    return engine;
}

void showBox(const std::string& caption, const std::string& text, unsigned type) {
    if (boxHook()) {
        boxHook()(caption, text, type);
        return;
    }
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

// The journal's own troubles go straight to the box: through journalReport they could lead back to
// the write that has just failed.
void showWarning(const std::string& text) {
    showBox(journalSettings().applicationName, text, JOURNAL_BOX_WARNING);
}

// Date, time unless it is exactly midnight, ":" and the milliseconds, then the
// source file, line and function, and a line break.
std::string buildStamp(const char* sourceFile, int32_t line, const char* functionName) {
    const journalplat::LocalTime now = journalplat::localNow();
    std::string stamp = journalplat::shortDateText(now.time);
    if (now.time.tm_hour != 0 || now.time.tm_min != 0 || now.time.tm_sec != 0) {
        stamp += ' ';
        stamp += journalplat::longTimeText(now.time);
    }
    char millis[8];
    // Padded to three digits, so 7 ms gives ":007".
    std::snprintf(millis, sizeof millis, ":%03d", static_cast<int>(now.milliseconds % 1000));
    stamp += millis;
    stamp += ' ';
    // Appending a null pointer to a std::string is undefined, so a missing name becomes empty
    // text.
    stamp += sourceFile != nullptr ? sourceFile : "";
    stamp += ' ';
    stamp += std::to_string(line);
    stamp += ' ';
    stamp += functionName != nullptr ? functionName : "";
    stamp += "\r\n";
    return stamp;
}

// What is known of the entries lost, for the front ends.
struct Losses {
    std::mutex guard;
    std::atomic<uint64_t> count{0};
    JournalLoss latest;
    JournalLossHook hook;
};

Losses& losses() {
    static Losses l;
    return l;
}

void entryLost(const std::string& path, const std::string& reason) {
    auto& l = losses();
    JournalLossHook hook;
    JournalLoss loss{path, reason};
    {
        const std::lock_guard<std::mutex> guard(l.guard);
        l.latest = loss;
        ++l.count;
        hook = l.hook;
    }
    if (hook) hook(loss);
}

// Appends one entry to the file at path in one write, whole or not at all: a write
// that stores only part of it is undone, the file cut back to its length before (a
// file that this write made is removed again), so that no entry is ever cut short or
// run into the next. A new file gets the byte-order mark and header first, an empty
// one the mark alone. With rotate, a file that the entry would take past
// JOURNAL_FILE_LIMIT is renamed with JOURNAL_OLD_FILE_SUFFIX first; the caller holds
// the lock, so no other process measures or renames it meanwhile. False with the
// system's reason when the entry could not be written.
bool appendWhole(const std::string& path, bool rotate, const std::string& header,
                 const std::string& notice, const std::string& text, std::string& reason) {
    bool created = false;
    int error = 0;
    auto failed = [&](int code) {
        reason = journalplat::journalErrorText(code);
        return false;
    };
    std::unique_ptr<journalplat::JournalFile> file =
        journalplat::JournalFile::open(path, created, error);
    if (!file) return failed(error);
    uint64_t before = 0;
    if (!file->length(before, error)) {
        file.reset();
        if (created) journalplat::removeJournalFile(path);
        return failed(error);
    }
    if (rotate && !created && before > 0 &&
        before + notice.size() + text.size() > JOURNAL_FILE_LIMIT) {
        // Renamed while open (a reader's handle does not stand in the way), then begun
        // afresh. When it cannot be renamed, the entry goes on at its end.
        if (journalplat::replaceJournalFile(path, path + JOURNAL_OLD_FILE_SUFFIX, error)) {
            file.reset();
            file = journalplat::JournalFile::open(path, created, error);
            if (!file || !file->length(before, error)) {
                file.reset();
                if (created) journalplat::removeJournalFile(path);
                return failed(error);
            }
        }
    }

    std::string block;
    if (before == 0) block = "\xEF\xBB\xBF";
    if (created) block += header;
    block += notice;
    block += text;
    int64_t stored = file->append(block, error);
    if (stored >= 0 && static_cast<uint64_t>(stored) < block.size()) {
        // Part of it: the rest at once, which finishes it or says why it cannot.
        const int64_t more = file->append(std::string_view(block).substr(stored), error);
        if (more > 0) stored += more;
        if (static_cast<uint64_t>(stored) < block.size() && more >= 0) error = ENOSPC;
    }
    if (stored == static_cast<int64_t>(block.size())) {
        if (!file->close(error)) return failed(error);
        return true;
    }
    const int lost = error;
    if (created) {
        file.reset();
        journalplat::removeJournalFile(path);
    } else if (stored > 0) {
        int cutError = 0;
        file->cut(before, cutError);
    }
    return failed(lost);
}

}  // namespace

JournalSettings& journalSettings() {
    static JournalSettings settings;
    return settings;
}

// The folder is stored as given; journalWriteFile puts the separator between it and the file name.
void journalSetFolder(int32_t errorOutputs, const std::string& folder,
                      const std::string& applicationName) {
    auto& s = journalSettings();
    s.errorOutputs = errorOutputs;
    s.folder = folder;
    s.applicationName = applicationName;
}

void journalSetOptions(int32_t otherOutputs, int32_t maxLevel, bool stampAll, bool alwaysErrorFile,
                       const std::string& applicationName) {
    auto& s = journalSettings();
    s.otherOutputs = otherOutputs;
    s.maxLevel = maxLevel;
    s.stampAll = stampAll;
    s.alwaysErrorFile = alwaysErrorFile;
    s.applicationName = applicationName;
}

// An empty function removes a hook, tap or gate, since each is tested before it is called.
void journalSetMessageBoxHook(JournalBoxHook hook) { boxHook() = std::move(hook); }
void journalSetTap(JournalTap t) { tap() = std::move(t); }
void journalSetGate(JournalGate g) { gate() = std::move(g); }

// Gives false only when a requested restart fails: a filtered or refused entry, and even a failed
// file write, still give true. The level test comes first, so an entry above maxLevel also loses
// its action.
bool journalReport(const char* sourceFile, int32_t line, const char* functionName, int32_t outputs,
                   int32_t level, int32_t action, const std::string& message) {
    const auto& s = journalSettings();
    if (level > s.maxLevel) return true;

    const bool isError = level == JOURNAL_LEVEL_ERROR;
    const std::string stamp =
        (isError || s.stampAll) ? buildStamp(sourceFile, line, functionName) : std::string();

    // The entry only refers to the stamp and message, so a gate or tap that keeps them beyond its
    // call must copy them.
    const JournalEntry entry{sourceFile, line,   functionName, outputs,
                             level,      action, stamp,        message};
    int32_t effective = outputs;
    // 255 has the file, console and box bits all set, so it must be replaced before the masks are
    // tested. With journalStartup's settings an error becomes 1 (file) and a note 0 (nowhere). The
    // entry shown to the gate and tap keeps the 255.
    if (outputs == JOURNAL_OUTPUT_DEFAULT) effective = isError ? s.errorOutputs : s.otherOutputs;

    {
        // Entries from several threads (the probes of a plan) are written one at a time;
        // the box, which may wait for another thread, is shown outside.
        static std::recursive_mutex entries;
        // Recursive, because a gate or tap may itself report an entry on the same thread, which
        // would deadlock on a plain mutex.
        const std::lock_guard<std::recursive_mutex> oneAtATime(entries);
        if (gate() && !gate()(entry)) return true;
        if (tap()) tap()(entry);
        if ((effective & JOURNAL_OUTPUT_FILE) != 0)
            journalWriteFile(stamp + message + "\r\n\r\n", isError);
        if ((effective & JOURNAL_OUTPUT_CONSOLE) != 0) {
            journalWriteConsole(isError ? stamp + "error:" + message + "\r\n"
                                        : stamp + message + "\r\n");
        }
    }
    if ((effective & JOURNAL_OUTPUT_BOX) != 0) {
        const auto& name = journalSettings().applicationName;
        showBox(isError ? name + " error" : name, stamp + message, JOURNAL_BOX_OK);
    }

    // Actions come last, so the entry has been through its outputs before the process ends or the
    // system restarts.
    if (action == JOURNAL_ACTION_RESTART) {
        if (!restartWindows()) return false;
    } else if (action == JOURNAL_ACTION_EXIT) {
        std::exit(0);
    }
    return true;
}

void journalSetLossHook(JournalLossHook hook) {
    auto& l = losses();
    const std::lock_guard<std::mutex> guard(l.guard);
    l.hook = std::move(hook);
}

uint64_t journalLossCount() { return losses().count.load(); }

JournalLoss journalLatestLoss() {
    auto& l = losses();
    const std::lock_guard<std::mutex> guard(l.guard);
    return l.latest;
}

namespace {

// Opens the lock at its place, or a private one in place of an unsafe one there
// (said once); null, with the system's error, when none can be had.
std::unique_ptr<journalplat::FileLock> openLock(int& error) {
    std::string rejected;
    std::unique_ptr<journalplat::FileLock> lock =
        journalplat::FileLock::open(journalplat::lockName(), error, &rejected);
    if (!lock && !rejected.empty()) {
        // Someone else's object, or one that others may write, sits at the
        // lock's place. It is never used: said once, and this process goes on
        // under a lock of its own, so that its entries are still written.
        showWarning("Unsafe Mutex for Log File writing ignored, a private one is used: " +
                    rejected);
        lock = journalplat::FileLock::openPrivate();
    }
    return lock;
}

}  // namespace

bool journalWriteFile(const std::string& text, bool isError) {
    auto& s = journalSettings();
    auto& lock = fileLock();
    const std::string prefix =
        JOURNAL_PATH_SEPARATOR + std::string((s.alwaysErrorFile || isError) ? "Error_" : "Log_");
    if (!s.fileLockCreated) {
        int error = 0;
        lock = openLock(error);
        if (!lock) {
            showWarning("Unable to Create Mutex for Log File writing");
            entryLost(s.folder + prefix + s.applicationName + ".log",
                      journalplat::journalErrorText(error));
            return false;
        }
        s.fileLockCreated = true;
    }

    journalplat::LockWait wait = lock->wait(LOCK_WAIT_MS);
    // The lock in hand is no longer the one at its place (the user's runtime folder
    // came or went, or the lock was made anew): the one there is taken instead, so
    // that this process and those started since share one lock.
    for (int round = 0; round < 2 && wait == journalplat::LockWait::Owned && !lock->inPlace();
         ++round) {
        lock->release();
        int error = 0;
        auto there = openLock(error);
        if (!there) break;
        lock = std::move(there);
        wait = lock->wait(LOCK_WAIT_MS);
    }
    const bool owned =
        wait == journalplat::LockWait::Owned || wait == journalplat::LockWait::Abandoned;

    std::string path;
    std::string notice;
    const bool regular = wait == journalplat::LockWait::Owned;
    if (regular) {
        path = s.folder + prefix + s.applicationName + ".log";
    } else {
        switch (wait) {
            case journalplat::LockWait::Timeout:
                notice = "Unable to write the log file (Mutex Timeout)\r\n\r\n";
                break;
            case journalplat::LockWait::Abandoned:
                notice = "Unable to write the log file (Mutex Abandoned)\r\n\r\n";
                break;
            default:
                notice = "Unable to write the log file (Mutex Unknown error)\r\n\r\n";
                break;
        }
        std::uniform_int_distribution<int32_t> number(1000000, 9999998);
        path = s.folder + prefix + s.applicationName + "_" + std::to_string(number(generator())) +
               ".log";
    }

    // The header of a file that this write makes.
    const std::string header = std::string(isError ? "Error Log File\t\t" : "Log File\t\t") +
                               s.applicationName + "\t\t" + BANNER + "\r\n\r\n" +
                               "Date Hour File Function Line Error description\r\n\r\n";

    std::string reason;
    if (!appendWhole(path, regular, header, notice, text, reason)) {
        if (owned) lock->release();
        entryLost(path, reason);
        return false;
    }
    if (owned && !lock->release()) {
        showWarning("Unable to release Mutex for Log File writing");
        return false;
    }
    return regular;
}

// The console is opened by the first text that needs it and then stays open for later ones.
void journalWriteConsole(const std::string& text) {
    auto& s = journalSettings();
    if (!s.consoleEnabled) return;
    if (!s.consoleOpen) {
        int error = 0;
        if (!journalplat::consoleOpen(s.applicationName, error)) {
            char code[16];
            // At least four hexadecimal digits: error 5 reads "0x0005".
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(error));
            showWarning(std::string("Unable to open output console (error 0x") + code + ")");
            // Switching the console off keeps later entries from repeating the attempt and its
            // warning.
            s.consoleEnabled = false;
            return;
        }
        s.consoleOpen = true;
    }
    journalplat::consoleWrite(text);
}

// Writes to the error file directly, past the level filter, gate and tap. The note precedes the
// request because the restart may end this process; without the privilege nothing is written.
bool restartWindows() {
    if (!journalplat::restartPrivilege()) return false;
    journalWriteFile("Restart windows", true);
    if (journalplat::requestRestart()) return true;
    journalWriteFile("Restart Windows failed", true);
    return false;
}
