/*
 * Keeps an append-only log of device address changes, one JSON object per line, and reads it back
 * as history. A change that went out is written at once and held in a pending list; its later
 * outcome is a second line with the same change id, and changeHistory folds the two into one
 * entry. All state sits in one process-wide State with two mutexes: code that needs both takes
 * mutex before appendMutex. Appends are also serialised between processes by the journal's file
 * lock.
 */
#include "ChangeLog.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <system_error>

#include "AdapterNetwork.h"
#include "DataFolder.h"
#include "Globalfunctions.h"
#include "JournalPlatform.h"
#include "JsonText.h"
#include "WallClock.h"

namespace {

const char* const kUnit = "ChangeLog";
const char* const kFnAppend = "appendChangeRecord";
// The wait has an upper bound of 5 s: after it the append goes ahead without the lock, so a stuck
// holder delays a record but does not lose it.
constexpr int32_t kLockWaitMs = 5000;

struct State {
    std::mutex mutex;        // the settings and the pending records
    // Also guards lock and lockOpened, which LockedAppend touches. It may be taken while mutex is
    // held, as resolve does through appendChangeRecord; taking mutex while holding this one could
    // deadlock.
    std::mutex appendMutex;  // one append at a time, and the failure
    std::string program = "velmora";
    // A flag of its own rather than a test for empty names, so that a lookup that gave an empty
    // name is not repeated.
    bool identityKnown = false;
    std::string user;
    std::string host;
    std::string failure;
    // Records that said sent and await their result, oldest first.
    std::vector<ChangeRecord> pending;
    // Opened by the first append and kept for the later ones.
    std::unique_ptr<journalplat::FileLock> lock;
    bool lockOpened = false;
};

State& state() {
    static State s;
    return s;
}

// Going through u8string tells the path that the bytes are UTF-8; from a plain std::string,
// Windows would read them in the process's code page.
std::filesystem::path filePath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// An empty text becomes a JSON null, which take() skips on reading, so the field comes back empty.
std::string orNull(const std::string& text) { return text.empty() ? "null" : jsonQuoted(text); }

// A new change id: 16 hexadecimal digits, random, so that records of several
// processes never share one.
std::string newChangeId() {
    // Seeded once per process, on first use. The engine has no locking of its own;
    // recordChangeSent calls this with State::mutex held.
    static std::mt19937_64 engine{[] {
        std::random_device device;
        return (uint64_t{device()} << 32) ^ device() ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }()};
    static const char* const kDigits = "0123456789abcdef";
    const uint64_t value = engine();
    std::string text(16, '0');
    // Fills from the right, lowest four bits first, and keeps leading zeros: the value 0x1F gives
    // fourteen zeros and then "1f".
    for (int i = 0; i < 16; ++i) text[15 - i] = kDigits[(value >> (4 * i)) & 0xF];
    return text;
}

// The journal's lock, for the time of one append. The record is written also when the
// lock cannot be had: a lost record costs more than two appends that meet.
class LockedAppend {
  public:
    // The caller must hold appendMutex, as lock and lockOpened are read and set here. Opening is
    // tried once: lockOpened is set after a failure too, and later appends then run without the
    // file lock.
    explicit LockedAppend(State& s) : s_(s) {
        if (!s_.lockOpened) {
            int error = 0;
            std::string rejected;
            s_.lock = journalplat::FileLock::open(journalplat::lockName(), error, &rejected);
            // Reached when the shared name itself was rejected, not after other errors, which
            // leave lock null.
            if (!s_.lock && !rejected.empty()) s_.lock = journalplat::FileLock::openPrivate();
            s_.lockOpened = true;
        }
        if (s_.lock) {
            const journalplat::LockWait wait = s_.lock->wait(kLockWaitMs);
            // Abandoned means that the last holder ended without releasing; the lock is then ours
            // as much as with Owned, and has to be released.
            owned_ =
                wait == journalplat::LockWait::Owned || wait == journalplat::LockWait::Abandoned;
        }
    }
    ~LockedAppend() {
        // After a timed-out or failed wait the lock belongs to someone else, so it is left alone.
        if (owned_) s_.lock->release();
    }
    // A copy would release the same lock a second time.
    LockedAppend(const LockedAppend&) = delete;
    LockedAppend& operator=(const LockedAppend&) = delete;

  private:
    State& s_;
    bool owned_ = false;
};

// errno holds POSIX codes, which generic_category describes; on Windows, system_category would
// take them for Win32 codes.
std::string errnoText(int code) { return std::generic_category().message(code); }

// Appends text to the file at path in one write, after a line break when the file's
// last line was left unended (a torn record must not take this one with it). A write
// that fails is undone: the file is cut back to its length before.
bool appendWhole(const std::string& path, const std::string& text, std::string& why) {
    const std::filesystem::path target = filePath(path);
    std::error_code ec;
    // The length to go back to when the write fails; it stays 0 for a file that does not exist
    // yet.
    uintmax_t before = 0;
    std::string block = text;
    if (std::filesystem::exists(target, ec)) {
        before = std::filesystem::file_size(target, ec);
        if (ec) {
            why = ec.message();
            return false;
        }
        // An empty file has no last byte to seek to. For a file that ends in a torn {"time":"2 the
        // block gets a leading line break, so the torn piece stays a line of its own, which
        // readChangeLog skips.
        if (before > 0) {
            std::ifstream in(target, std::ios::binary);
            char last = '\n';
            in.seekg(-1, std::ios::end);
            if (in.get(last) && last != '\n') block.insert(block.begin(), '\n');
        }
    }
    // Cleared so that a code left by some earlier call is not reported as the cause here.
    errno = 0;
    std::ofstream out(target, std::ios::binary | std::ios::app);
    if (!out.is_open()) {
        why = errno != 0 ? errnoText(errno) : "it cannot be opened";
        return false;
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    // A short record may sit in the stream's buffer until now, so a full disk may show up here and
    // not at write().
    out.flush();
    // Taken before close(), which may change errno.
    const int flushError = errno;
    const bool written = static_cast<bool>(out);
    out.close();
    // Both checks are needed: close() can fail by itself after a flush that went well.
    if (written && !out.fail()) return true;
    why = flushError != 0 ? errnoText(flushError) : "it could not be written";
    // Done after the stream is closed. An error of the cut itself is dropped, and why keeps the
    // cause of the failed write.
    std::filesystem::resize_file(target, before, ec);
    return false;
}

// Needs State::mutex held. Fills what is known before sending; change, time and result are left to
// the caller. User and host are looked up for the first record unless setChangeLogIdentity has
// given them.
ChangeRecord recordOf(State& s, const ChangeSubject& subject) {
    if (!s.identityKnown) {
        s.user = userName();
        s.host = hostName();
        s.identityKnown = true;
    }
    ChangeRecord r;
    r.program = s.program;
    r.user = s.user;
    r.host = s.host;
    r.mac = subject.mac;
    r.name = subject.name;
    r.from = subject.from;
    r.to = subject.to;
    r.mask = subject.adapter.maskText;
    r.adapterName = subject.adapter.name;
    r.adapterAddress = subject.adapter.ipAddressText;
    r.network = networkText(subject.adapter);
    r.planFile = subject.planFile;
    r.planSha256 = subject.planSha256;
    r.line = subject.line;
    return r;
}

// Writes the result of pending record p and forgets it.
void resolve(State& s, std::vector<ChangeRecord>::iterator p, bool verified) {
    // Moved out first, because erase invalidates p. The caller holds State::mutex. The record
    // leaves the list before it is written, so a change gets at most one result line from here,
    // even when the append fails.
    ChangeRecord r = std::move(*p);
    s.pending.erase(p);
    // The result line carries its own time; the time of sending stays in the line written before
    // it.
    r.time = isoTimeText(wallNow());
    r.result = verified ? kChangeVerified : kChangeNotVerified;
    appendChangeRecord(r);
}

// Null for a missing member and for one of another type, so a JSON null counts as missing. The
// pointer refers into the parsed value and must not outlive it.
const std::string* stringMember(const JsonValue& object, const char* name) {
    const JsonValue* v = object.member(name);
    return v != nullptr && v->isString() ? &v->text : nullptr;
}

// Leaves out untouched when there is no such text, so the record keeps its default.
void take(const JsonValue& object, const char* name, std::string& out) {
    if (const std::string* text = stringMember(object, name)) out = *text;
}

}  // namespace

// Ends in the line break that separates records. Members that changeRecordOfJson requires are
// written as strings even when empty, not as null, or the line would be refused on reading. A line
// number of 0 or less becomes null, and so does a plan with neither file nor hash.
std::string changeRecordLine(const ChangeRecord& r) {
    std::string plan = "null";
    if (!r.planFile.empty() || !r.planSha256.empty()) {
        plan =
            "{\"file\":" + jsonQuoted(r.planFile) + ",\"sha256\":" + jsonQuoted(r.planSha256) + "}";
    }
    return "{\"time\":" + jsonQuoted(r.time) + ",\"change\":" + orNull(r.change) +
           ",\"program\":" + jsonQuoted(r.program) + ",\"user\":" + jsonQuoted(r.user) +
           ",\"host\":" + jsonQuoted(r.host) + ",\"mac\":" + jsonQuoted(r.mac) +
           ",\"name\":" + jsonQuoted(r.name) + ",\"from\":" + orNull(r.from) +
           ",\"to\":" + jsonQuoted(r.to) + ",\"mask\":" + orNull(r.mask) +
           ",\"adapter\":{\"name\":" + orNull(r.adapterName) +
           ",\"address\":" + orNull(r.adapterAddress) + ",\"network\":" + orNull(r.network) +
           "},\"result\":" + jsonQuoted(r.result) + ",\"plan\":" + plan +
           ",\"line\":" + (r.line > 0 ? std::to_string(r.line) : std::string("null")) + "}\n";
}

// Gives nullopt for text that is not a JSON object or lacks a required text; an empty required
// text passes. Other members may be missing or of the wrong type without costing the record, and
// unknown ones are ignored.
std::optional<ChangeRecord> changeRecordOfJson(std::string_view line) {
    const std::optional<JsonValue> value = parseJson(line);
    if (!value || !value->isObject()) return std::nullopt;
    ChangeRecord r;
    // A record names at least the device, its target and the result.
    for (const char* required : {"mac", "to", "result"}) {
        if (stringMember(*value, required) == nullptr) return std::nullopt;
    }
    take(*value, "time", r.time);
    take(*value, "change", r.change);
    take(*value, "program", r.program);
    take(*value, "user", r.user);
    take(*value, "host", r.host);
    take(*value, "mac", r.mac);
    take(*value, "name", r.name);
    take(*value, "from", r.from);
    take(*value, "to", r.to);
    take(*value, "mask", r.mask);
    take(*value, "result", r.result);
    if (const JsonValue* adapter = value->member("adapter"); adapter && adapter->isObject()) {
        take(*adapter, "name", r.adapterName);
        take(*adapter, "address", r.adapterAddress);
        take(*adapter, "network", r.network);
    }
    if (const JsonValue* plan = value->member("plan"); plan && plan->isObject()) {
        take(*plan, "file", r.planFile);
        take(*plan, "sha256", r.planSha256);
    }
    // The range is checked before the cast, since converting a double that does not fit an int is
    // undefined. A fraction is cut: 2.7 gives 2, while 0.5 is refused and leaves the default.
    if (const JsonValue* lineNumber = value->member("line");
        lineNumber && lineNumber->kind == JsonValue::Kind::Number && lineNumber->number >= 1 &&
        lineNumber->number < 1e9) {
        r.line = static_cast<int>(lineNumber->number);
    }
    return r;
}

// Built anew from the journal's settings at each call, so a changed folder applies from the next
// append.
std::string changeLogPath() {
    return journalSettings().folder + JOURNAL_PATH_SEPARATOR + kChangeLogFileName;
}

void setChangeLogProgram(const std::string& program) {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.program = program;
}

void setChangeLogIdentity(const std::string& user, const std::string& host) {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.user = user;
    s.host = host;
    s.identityKnown = true;
}

// Returns false when the record did not reach the file. Must stay free of State::mutex, since
// resolve calls it with that mutex held.
bool appendChangeRecord(const ChangeRecord& record) {
    State& s = state();
    const std::string path = changeLogPath();
    std::string why;
    const std::lock_guard<std::mutex> oneAtATime(s.appendMutex);
    bool written = false;
    {
        const LockedAppend locked(s);
        written = appendWhole(path, changeRecordLine(record), why);
    }
    if (written) return true;
    // Said once per run, after the lock is let go (the journal takes it too).
    if (s.failure.empty()) {
        // The path makes this text non-empty, so it doubles as the mark that the failure was
        // reported. Later failures just return false, and the first cause is kept until
        // resetChangeLogState.
        s.failure = path + ": " + why;
        JOURNAL_ERROR(kUnit, kFnAppend, "Change log not written : " + s.failure);
    }
    return false;
}

// Returns the id to hand to recordChangeVerified later. It comes back even when the line could not
// be written; changeLogFailure then tells why.
std::string recordChangeSent(const ChangeSubject& subject, bool wentOut) {
    State& s = state();
    ChangeRecord r;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        r = recordOf(s, subject);
        r.change = newChangeId();
        r.time = isoTimeText(wallNow());
        r.result = wentOut ? kChangeSent : kChangeNotSent;
        // A change that did not go out has no result to wait for, so its one line is final.
        if (wentOut) s.pending.push_back(r);
    }
    appendChangeRecord(r);
    return r.change;
}

// Does nothing for an unknown id or one already resolved.
void recordChangeVerified(const std::string& change, bool verified) {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    for (auto p = s.pending.begin(); p != s.pending.end(); ++p) {
        // Leaves the loop at once: resolve erases p, and going on with it would be undefined.
        if (p->change == change) return resolve(s, p, verified);
    }
}

// For callers that know the device and its target but not the id. The search runs from the newest
// back: if the same change was sent twice, the second is resolved and the first stays pending.
// Both texts must match exactly, in the form they were sent with.
void recordChangeSeen(const std::string& mac, const std::string& to, bool seen) {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    for (auto p = s.pending.end(); p != s.pending.begin();) {
        // Stepped before use, as the loop starts at end(), which holds no record.
        --p;
        if (p->mac == mac && p->to == to) return resolve(s, p, seen);
    }
}

std::string changeLogFailure() {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.appendMutex);
    return s.failure;
}

void resetChangeLogState() {
    State& s = state();
    // The same order as in resolve: mutex, then appendMutex. The reverse could deadlock with a
    // result being written. Program, identity and the opened file lock are kept.
    const std::lock_guard<std::mutex> lock(s.mutex);
    const std::lock_guard<std::mutex> appending(s.appendMutex);
    s.failure.clear();
    s.pending.clear();
}

ChangeLogContents readChangeLog(std::string_view text, const ChangeRecordReader& read) {
    ChangeLogContents contents;
    int line = 0;
    size_t at = 0;
    while (at < text.size()) {
        ++line;
        const size_t end = text.find('\n', at);
        const bool ended = end != std::string_view::npos;
        std::string_view content = text.substr(at, ended ? end - at : std::string_view::npos);
        at = ended ? end + 1 : text.size();
        // Accepts files whose line ends were turned into CRLF.
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        if (content.find_first_not_of(" \t") == std::string_view::npos) continue;
        // Tried before looking at the line end: a last line without a break still counts when it
        // is complete. Without a reader, each non-blank line is skipped.
        if (std::optional<ChangeRecord> record = read ? read(content) : std::nullopt) {
            contents.records.push_back(std::move(*record));
            continue;
        }
        if (!ended) {
            contents.skipped.push_back({line, true,
                                        "line " + std::to_string(line) +
                                            " is cut short (a write that did not end); skipped"});
        } else {
            contents.skipped.push_back(
                {line, false, "line " + std::to_string(line) + " is not a change record; skipped"});
        }
    }
    return contents;
}

std::vector<ChangeEntry> changeHistory(const std::vector<ChangeRecord>& records,
                                       const ChangeFilter& filter) {
    std::vector<ChangeEntry> entries;
    // Maps to positions rather than pointers, because entries may move in memory as it grows.
    std::map<std::string, size_t> entryOfChange;
    for (const ChangeRecord& r : records) {
        if (!r.change.empty()) {
            const auto it = entryOfChange.find(r.change);
            if (it != entryOfChange.end()) {
                ChangeEntry& e = entries[it->second];
                // The later record replaces the earlier one except for its time. Sent at 10:00 and
                // verified at 10:02 gives one entry with time 10:00, the verified result and
                // resultTime 10:02. Records must therefore come oldest first; the entry keeps the
                // place of its first record.
                const std::string sent = e.record.time;
                e.record = r;
                e.record.time = sent;
                e.resultTime = r.time;
                continue;
            }
            // The size before push_back is the index that the new entry gets. Records without an
            // id skip this and stay separate entries.
            entryOfChange.emplace(r.change, entries.size());
        }
        entries.push_back({r, r.time});
    }
    std::vector<ChangeEntry> shown;
    for (ChangeEntry& e : entries) {
        // Filters run after the folding, so a change is kept or dropped as a whole, with its
        // result.
        if (filter.mac && e.record.mac != *filter.mac) continue;
        if (filter.sinceEpochMs) {
            const std::optional<int64_t> when = instantOfIsoText(e.record.time);
            // The limit itself is included. An entry whose time cannot be read is left out when a
            // start is asked for, and shown otherwise.
            if (!when || *when < *filter.sinceEpochMs) continue;
        }
        shown.push_back(std::move(e));
    }
    return shown;
}

std::vector<std::string> changeHistoryTitles() {
    return {"Time", "MAC", "Name", "From", "To", "Mask", "Network", "Result", "User"};
}

// One cell per title, in the order of changeHistoryTitles; a column added or moved in one must
// change in the other. The time is that of the first record, not of the result.
std::vector<std::string> changeHistoryCells(const ChangeEntry& entry) {
    const ChangeRecord& r = entry.record;
    return {r.time, r.mac, r.name, r.from, r.to, r.mask, r.network, r.result, r.user};
}
