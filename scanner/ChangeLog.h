// The lasting record of every address change: "Changes_Velmora.jsonl" in the data folder
// (the journal's folder, beside its files), one JSON object per line, appended and
// never rewritten.
//
// The core writes it where a change is sent (AddressChangeSteps::send, for set-ip and the
// window; the waves of an address plan), so every front end records every change. A
// change gets its first record as it is sent, before anything waits for it: "sent", or
// "not-sent" when the command could not leave through the device's adapter. When the
// verification that follows ends, a second record with the same `change` id gives
// "verified" or "not-verified". A process killed while it waits leaves the "sent"
// record alone, and so does a change that nobody verifies (set-ip --no-verify). The
// history (changeHistory) shows each change once, with its latest result.
//
// Each record is written whole in one append and flushed, under the journal's lock;
// a record that cannot be written goes to the journal once per run and never stops
// the change. The reader skips a torn last line (power lost mid-write) and a line
// that is no record, naming each.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceRecords.h"

// The file's name in the data folder.
inline constexpr const char* kChangeLogFileName = "Changes_Velmora.jsonl";

// The results a record gives.
inline constexpr const char* kChangeSent = "sent";
inline constexpr const char* kChangeVerified = "verified";
inline constexpr const char* kChangeNotVerified = "not-verified";
inline constexpr const char* kChangeNotSent = "not-sent";

// One line of the change log.
struct ChangeRecord {
    std::string time;     // ISO 8601, local, with milliseconds and the UTC offset
    std::string change;   // the id that a change's records share; empty when none
    std::string program;  // "velmora" or "velmora-cli"
    std::string user;
    std::string host;
    std::string mac;
    std::string name;  // the device's name as shown
    std::string from;  // the address it had; empty when not known
    std::string to;
    std::string mask;            // the subnet mask sent
    std::string adapterName;     // the adapter the command went through
    std::string adapterAddress;  // its address
    std::string network;         // its own network, "198.18.0.0/24"
    std::string result;          // kChangeSent, kChangeVerified, ...
    std::string planFile;        // for a plan's change: the file's name
    std::string planSha256;      // and its SHA-256; both empty otherwise
    int line = 0;                // the plan's line; 0 when none
};

// The record as one line of JSON, line break included.
std::string changeRecordLine(const ChangeRecord& record);
// A line read back by the core's own JSON reader: nothing when it is not a JSON object
// with the record's strings (unknown members are ignored, missing ones left empty).
std::optional<ChangeRecord> changeRecordOfJson(std::string_view line);

// The path of the change log: the journal's folder and kChangeLogFileName.
std::string changeLogPath();

// The program that the records name; "velmora" until a front end says otherwise.
void setChangeLogProgram(const std::string& program);
// The user and host that the records name, in place of the system's (for tests).
void setChangeLogIdentity(const std::string& user, const std::string& host);

// A change at its send point.
struct ChangeSubject {
    std::string mac;
    std::string name;
    std::string from;
    std::string to;
    // The adapter as the command goes through it: its mask is the one sent.
    TRKCNetBoard adapter;
    std::string planFile;
    std::string planSha256;
    int line = 0;
};

// Records the change as sent (wentOut) or not sent; gives the id of its records.
std::string recordChangeSent(const ChangeSubject& subject, bool wentOut);
// The result of a change recorded as sent, once its verification has ended. A change
// that has its result already, or an unknown id, records nothing.
void recordChangeVerified(const std::string& change, bool verified);
// The same for the latest change sent to mac for the address to, for a wait that knows
// no id (a SeenWait made without one).
void recordChangeSeen(const std::string& mac, const std::string& to, bool seen);

// Appends one record; false when it could not be written. The first failure of a run
// goes to the journal.
bool appendChangeRecord(const ChangeRecord& record);
// The first failure of this run to write the change log, in words ("... : Permission
// denied"); empty while there was none.
std::string changeLogFailure();
// Forgets this run's failure and the changes that await their result (tests).
void resetChangeLogState();

// ---- Reading

struct ChangeLogSkip {
    int line = 0;
    bool torn = false;  // the last line, cut short
    std::string text;   // "line 7 is cut short (...); skipped"
};
struct ChangeLogContents {
    std::vector<ChangeRecord> records;
    std::vector<ChangeLogSkip> skipped;
};
using ChangeRecordReader = std::function<std::optional<ChangeRecord>(std::string_view line)>;
// The records of the change log's text, each line read by read; empty lines are
// passed over.
ChangeLogContents readChangeLog(std::string_view text,
                                const ChangeRecordReader& read = changeRecordOfJson);

// One change as the history shows it: its latest record, the time it was sent.
struct ChangeEntry {
    ChangeRecord record;     // the latest record of the change; time: when it was sent
    std::string resultTime;  // the time of the latest record
};
struct ChangeFilter {
    std::optional<std::string> mac;       // in the record's form
    std::optional<int64_t> sinceEpochMs;  // sent at or after
};
// The records' changes in the order they were sent, one entry per change id (a record
// without one stands alone), filtered.
std::vector<ChangeEntry> changeHistory(const std::vector<ChangeRecord>& records,
                                       const ChangeFilter& filter = {});
// The history's columns (Time, MAC, Name, From, To, Mask, Network, Result, User) and
// an entry's cells in their order.
std::vector<std::string> changeHistoryTitles();
std::vector<std::string> changeHistoryCells(const ChangeEntry& entry);
