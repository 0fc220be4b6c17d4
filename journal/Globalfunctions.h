// The diagnostics journal: one report call, its settings, and the log file,
// error file, console and message box it writes to. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The folder separator of the system's paths: the journal's file names and the
// data folder begin with it ("\Error_", "\Tarvik_Data" on Windows).
#ifdef _WIN32
constexpr char JOURNAL_PATH_SEPARATOR = '\\';
#else
constexpr char JOURNAL_PATH_SEPARATOR = '/';
#endif

// Output mask bits.
constexpr int32_t JOURNAL_OUTPUT_FILE = 1;
constexpr int32_t JOURNAL_OUTPUT_CONSOLE = 2;
constexpr int32_t JOURNAL_OUTPUT_BOX = 4;
constexpr int32_t JOURNAL_OUTPUT_DEFAULT = 255;  // the default of the entry's kind

constexpr int32_t JOURNAL_LEVEL_ERROR = -1;
constexpr int32_t JOURNAL_LEVEL_INFO = 0;

constexpr int32_t JOURNAL_ACTION_NONE = 0;
constexpr int32_t JOURNAL_ACTION_RESTART = 1;
constexpr int32_t JOURNAL_ACTION_EXIT = 2;

// Message box types.
constexpr unsigned JOURNAL_BOX_OK = 0x00;
constexpr unsigned JOURNAL_BOX_WARNING = 0x30;

struct JournalSettings {
    std::string folder = "./";
    std::string applicationName = "My TRK Application";
    int32_t errorOutputs = JOURNAL_OUTPUT_CONSOLE;
    int32_t otherOutputs = JOURNAL_OUTPUT_CONSOLE;
    int32_t maxLevel = 255;
    bool stampAll = false;
    bool alwaysErrorFile = false;
    bool consoleEnabled = true;
    bool consoleOpen = false;
    bool fileLockCreated = false;
};

// The process-wide settings record.
JournalSettings& journalSettings();

bool journalReport(const char* sourceFile, int32_t line, const char* functionName, int32_t outputs,
                   int32_t level, int32_t action, const std::string& message);
void journalSetFolder(int32_t errorOutputs, const std::string& folder,
                      const std::string& applicationName);
void journalSetOptions(int32_t otherOutputs, int32_t maxLevel, bool stampAll, bool alwaysErrorFile,
                       const std::string& applicationName);

// The message box: a front end installs its own (a modal box in the window, a
// printer on standard error in the command line). With none installed, the
// caption and the text go to standard error.
using JournalBoxHook =
    std::function<void(const std::string& caption, const std::string& text, unsigned type)>;
void journalSetMessageBoxHook(JournalBoxHook hook);

// A tap that sees every entry that passes the level filter, whatever its outputs,
// before the outputs are written. For a verbose front end and for tests.
struct JournalEntry {
    const char* sourceFile;
    int32_t line;
    const char* functionName;
    int32_t outputs;
    int32_t level;
    int32_t action;
    const std::string& stamp;  // empty unless the entry is stamped
    const std::string& message;
};
using JournalTap = std::function<void(const JournalEntry& entry)>;
void journalSetTap(JournalTap tap);

// A gate that every entry passing the level filter meets first: an entry it refuses
// goes nowhere (no tap, no output, no action). For a front end that repeats its work
// and says a repeated failure once.
using JournalGate = std::function<bool(const JournalEntry& entry)>;
void journalSetGate(JournalGate gate);

// The journal's files are bounded: when an entry would take its file past
// JOURNAL_FILE_LIMIT bytes, the file is first renamed with the suffix ".1", in place
// of the old one there, and begun afresh. A fallback file is never renamed.
constexpr uint64_t JOURNAL_FILE_LIMIT = 10000000;
constexpr const char* JOURNAL_OLD_FILE_SUFFIX = ".1";

// An entry that could not be written to its file (a full disk, a folder that cannot be
// written, a lock that cannot be made): the file it was for, and why, in the system's
// words. No entry is ever written in part: what a write stored of it is undone.
struct JournalLoss {
    std::string path;
    std::string reason;
};
// Called for every entry lost, on the thread that made the entry: for a front end
// that says so.
using JournalLossHook = std::function<void(const JournalLoss& loss)>;
void journalSetLossHook(JournalLossHook hook);
// The entries lost since the program started, and the latest loss. Any thread.
uint64_t journalLossCount();
JournalLoss journalLatestLoss();

// Internal operations, visible for tests.
bool journalWriteFile(const std::string& text, bool isError);
void journalWriteConsole(const std::string& text);
bool restartWindows();

// Failure: level -1, default outputs, no action.
#define JOURNAL_ERROR(unit, function, message)                                           \
    journalReport(unit, __LINE__, function, JOURNAL_OUTPUT_DEFAULT, JOURNAL_LEVEL_ERROR, \
                  JOURNAL_ACTION_NONE, message)
// Progress note: level 0, default outputs, no action.
#define JOURNAL_INFO(unit, function, message)                                           \
    journalReport(unit, __LINE__, function, JOURNAL_OUTPUT_DEFAULT, JOURNAL_LEVEL_INFO, \
                  JOURNAL_ACTION_NONE, message)
