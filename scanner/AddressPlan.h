// Commissioning a site from an address plan: for each device's MAC, the address it is
// to have. The plan's text (CSV, read from its file by readPlanFile) is read and
// checked as a whole first; then one scan, the probes of every target at once, an
// order in which no device is ever sent to an address another one holds (a swap or a
// rotation goes through a free detour address), the changes sent wave by wave and
// rescans until each moved device is seen at its target. The command line's apply and
// the window's plan dialog are front ends over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ExchangeReports.h"
#include "ScanTarvikModule.h"

// Addresses that rows whose ip is "auto" take theirs from: FIRST to LAST, both included.
struct AddressPool {
    Ipv4Address first;
    Ipv4Address last;
    bool contains(Ipv4Address address) const {
        return address.value() >= first.value() && address.value() <= last.value();
    }
    // "198.18.0.100-198.18.0.199"
    std::string text() const { return first.text() + "-" + last.text(); }
};
// The most addresses one pool may hold.
inline constexpr uint32_t kMaxPoolAddresses = 4096;
// A pool as typed, "FIRST-LAST" (dotted quads, blanks around each allowed). Nothing,
// with the reason in words, for a text that is none, one whose FIRST comes after its
// LAST, one wider than kMaxPoolAddresses, or one whose ends lie in two networks of the
// class mask.
std::optional<AddressPool> poolFromText(std::string_view text, std::string& reason);

// One row of the plan: the device's MAC (in the record's form), the address it is to
// have (or one from its pool), and the optional adapter and name guard.
struct PlanRow {
    int line = 0;  // the line of the plan's text on which the row begins, from 1
    std::string mac;
    std::string address;                 // empty when the row takes an address from its pool
    std::optional<std::string> adapter;  // a name or an address, as set-ip's --adapter
    std::optional<std::string> name;     // the device's name must be this
    std::optional<Ipv4Address> mask;     // the subnet mask to send; none: the plan's choice
    // ip is "auto": the row's pool (its pool column, else the plan's) gives the address.
    std::optional<AddressPool> pool;
    bool fromPool() const { return address.empty(); }
};

// Something that keeps the plan from being carried out, with the line it stands on.
struct PlanProblem {
    int line = 0;
    std::string message;
};

struct AddressPlan {
    std::vector<PlanRow> rows;
    // Empty when the plan may be carried out; else every problem found, by line.
    std::vector<PlanProblem> problems;
    // The plan's file: its name (the front end sets it) and the SHA-256 of its text.
    std::string file;
    std::string sha256;
};

// The MAC reading of the front end's address change: the record's form, or nothing for
// text that is no MAC address.
using MacReader = std::function<std::optional<std::string>(std::string_view text)>;

// Reads a plan: CSV as RFC 4180 writes it (UTF-8 with or without a byte-order mark, CR
// LF or LF), a header row naming the columns mac and ip (required), adapter, name, mask
// and pool (optional; others are ignored), then one row per device. The fields are
// separated by commas, or by semicolons or tabs (as spreadsheets save CSV in some
// languages), whichever the header's columns are named with. An ip of "auto" takes an
// address from the row's pool column, or else from pool (the front end's --pool).
// Checks the whole plan: a workbook rather than text, text that is not UTF-8 (its first
// such line named), a malformed MAC, address or pool, a MAC or a target twice, an
// address no device may hold, "auto" without a pool.
AddressPlan readAddressPlan(std::string_view text, const MacReader& readMac,
                            const std::optional<AddressPool>& pool = std::nullopt);

// A plan's file read whole (path in UTF-8), or why it could not be: "is a folder", or
// the system's reason.
struct PlanFileRead {
    bool read = false;
    std::string text;
    std::string reason;
};
PlanFileRead readPlanFile(const std::string& path);

// How one row ended.
enum class PlanResult {
    Changed,      // sent and seen at its target
    Already,      // the device has its target already: nothing sent
    NotFound,     // no device with the MAC answered the scan
    Refused,      // the name guard, the adapter's network or the adapter choice refused it
    InUse,        // another device holds the target, or something answers there
    NotChecked,   // the probe could not tell whether the target is free
    NotVerified,  // sent, but not seen at its target before the verification's end
    NotSent,      // the change did not go out (failed, or what it waited for did not happen)
    NoAddress,    // the row's pool had no free address left for it: nothing sent
    Planned,      // a dry run: it would be sent
};
// "changed", "already", "not-found", "refused", "in-use", "not-checked",
// "not-verified", "not-sent", "no-address", "planned".
const char* planResultText(PlanResult result);

// One address change command of the plan's order.
struct PlanStep {
    size_t row = 0;  // index in the plan's rows
    int wave = 0;    // sent with the other steps of its wave, after the waves before
    std::string mac;
    std::string from;
    std::string to;
    TRKCNetBoard adapter;
    bool toDetour = false;    // to a free address on the way, out of a cycle
    bool fromDetour = false;  // from that address to its target
    // Steps whose move must be seen in a scan before this one is sent.
    std::vector<size_t> after;
    // The local address that heard the device: the command reaches it through that route.
    std::string heardOn;
};

// What is known of one row.
struct PlanRowReport {
    int line = 0;
    std::string mac;
    std::string name;     // the device's name as shown, once found
    std::string from;     // where the scan found the device; empty when not found
    std::string to;       // its target ("auto" while its pool has given it none)
    std::string adapter;  // the adapter's name, once chosen
    PlanResult result = PlanResult::NotSent;
    std::string detail;  // the reason, the detour address, the pool's addresses skipped
    // Once the adapter is chosen: the mask the row sends, the adapter's own network
    // ("198.18.0.0/24") and, when the mask is not that network's, how it differs
    // ("wider than lab0's network 198.18.0.0/24"; maskComparison, AdapterNetwork.h).
    std::string mask;
    std::string network;
    std::string maskComparison;
    // The row's pool, and each of its addresses passed over on the way to the row's,
    // with why ("198.18.0.100 held by 02-00-00-00-00-0D").
    std::string pool;
    std::vector<std::string> skipped;
    // When a scan saw the device at its address (ISO 8601): the plan's scan for a row
    // already there, the verifying scan for a row changed.
    std::string seenAt;
};

// The skipped addresses as the row's detail gives them: "skipped A held by M, B answers
// the probe"; empty for none.
std::string skippedText(const std::vector<std::string>& skipped);

// The rows counted by result, e.g. "3 rows: 2 changed, 1 not-found".
std::string planSummary(const std::vector<PlanRowReport>& rows);

// The mask that rows without one send.
enum class PlanMask {
    Class,    // the class mask of the adapter's address, as set-ip sends by default
    Adapter,  // the mask of the adapter's own network (its prefix length)
    Given,    // PlanOptions::givenMask
};

struct PlanOptions {
    // Change a target where the probe found something or could not tell (an address
    // from a pool is always probed, and taken only where nothing answers).
    bool force = false;
    int32_t verifyTimeoutMs = 5000;  // how long rescans look for the moved devices
    PlanMask mask = PlanMask::Class;
    Ipv4Address givenMask;
    // Told after each wave with the rows that have their final result, of all rows.
    std::function<void(size_t done, size_t total)> progress;
    // Told, as each exchange of the plan ends (its scans and its waves of commands), the
    // summaries of the reports that it only counted.
    std::function<void(const std::vector<RepeatedReport>& reports)> repeatedReports;
    // Asked before each wave and during a wave's verification (from the thread that runs
    // the plan): once it gives true, no further wave is sent, the wave under way is
    // verified for at most kPlanStopVerifyMs more, and every row ends as it stands (a
    // device left on its detour says so, with the advice to run the plan again).
    std::function<bool()> stopRequested;
};
// How long the wave under way is still verified once a stop is asked for.
inline constexpr int32_t kPlanStopVerifyMs = 1000;

// The plan checked against the site: the scan's and the probes' findings, and the
// steps in their order. Every row's result is final except Planned.
struct PlanPreparation {
    std::vector<PlanRowReport> rows;
    std::vector<PlanStep> steps;  // in the order they are sent
    bool scanned = false;         // the scan went out on at least one route
    // Every device the scan listed: MAC and address.
    std::vector<std::pair<std::string, std::string>> seen;
    // The scan's records of those devices, and when it was made (ISO 8601).
    std::vector<TRKCTarvikDevice> devices;
    std::string scannedAt;
    // What refuses the whole plan against the site (a pool outside the network of its
    // row's adapter): when not empty, there are no steps and nothing may be sent.
    std::vector<PlanProblem> problems;
    // The plan's file and its SHA-256, for the change log.
    std::string planFile;
    std::string planSha256;
};

// One scan, the adapter list and the probes; sends no address change.
PlanPreparation preparePlan(TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                            const PlanOptions& options);
// Sends the prepared steps wave by wave and verifies them; the Planned rows end as
// changed, not-verified or not-sent. Each change sent gets an entry in the journal and
// its records in the change log (ChangeLog.h).
std::vector<PlanRowReport> executePlan(TRKCScanTarvikDevice& scanner,
                                       const PlanPreparation& preparation,
                                       const PlanOptions& options);

// Whether every row is changed or already.
bool planDone(const std::vector<PlanRowReport>& rows);
