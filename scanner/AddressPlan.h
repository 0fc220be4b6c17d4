// Commissioning a site from an address plan: for each device's MAC, the address it is
// to have. The plan's text (CSV, read by the front end from its file) is read and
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

#include "ScanTarvikModule.h"

// One row of the plan: the device's MAC (in the record's form), the address it is to
// have, and the optional adapter and name guard.
struct PlanRow {
    int line = 0;  // the line of the plan's text on which the row begins, from 1
    std::string mac;
    std::string address;
    std::optional<std::string> adapter;  // a name or an address, as set-ip's --adapter
    std::optional<std::string> name;     // the device's name must be this
    std::optional<Ipv4Address> mask;     // the subnet mask to send; none: the class mask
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
};

// The MAC reading of the front end's address change: the record's form, or nothing for
// text that is no MAC address.
using MacReader = std::function<std::optional<std::string>(std::string_view text)>;

// Reads a plan: CSV as RFC 4180 writes it (UTF-8 with or without a byte-order mark, CR
// LF or LF), a header row naming the columns mac and ip (required), adapter, name and
// mask (optional; others are ignored), then one row per device. Checks the whole plan: a
// malformed MAC or address, a MAC or a target twice, an address no device may hold.
AddressPlan readAddressPlan(std::string_view text, const MacReader& readMac);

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
    Planned,      // a dry run: it would be sent
};
// "changed", "already", "not-found", "refused", "in-use", "not-checked",
// "not-verified", "not-sent", "planned".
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
    std::string from;     // where the scan found the device; empty when not found
    std::string to;       // its target
    std::string adapter;  // the adapter's name, once chosen
    PlanResult result = PlanResult::NotSent;
    std::string detail;  // the reason, the detour address
};

// The rows counted by result, e.g. "3 rows: 2 changed, 1 not-found".
std::string planSummary(const std::vector<PlanRowReport>& rows);

struct PlanOptions {
    bool force = false;  // change a target where the probe found something or could not tell
    int32_t verifyTimeoutMs = 5000;  // how long rescans look for the moved devices
    // Told after each wave with the rows that have their final result, of all rows.
    std::function<void(size_t done, size_t total)> progress;
    // The user's requests to stop, as the front end counts them (StopState,
    // AddressChange.h): after the first, no new wave is sent and the wave in flight is
    // verified for a short while at most; after the second its verification ends at once.
    // The rows report where each device was left.
    std::function<int()> stopRequests;
};

// The plan checked against the site: the scan's and the probes' findings, and the
// steps in their order. Every row's result is final except Planned.
struct PlanPreparation {
    std::vector<PlanRowReport> rows;
    std::vector<PlanStep> steps;  // in the order they are sent
    bool scanned = false;         // the scan went out on at least one route
    // Every device the scan listed: MAC and address.
    std::vector<std::pair<std::string, std::string>> seen;
};

// One scan, the adapter list and the probes; sends no address change.
PlanPreparation preparePlan(TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                            const PlanOptions& options);
// Sends the prepared steps wave by wave and verifies them; the Planned rows end as
// changed, not-verified or not-sent. A wave's dependents go out as soon as its moves
// are seen: each rescan ends once the devices it awaits have answered at their targets,
// and a move counts as seen only when its device is heard there and at no other address.
// Each change sent gets an entry in the journal.
std::vector<PlanRowReport> executePlan(TRKCScanTarvikDevice& scanner,
                                       const PlanPreparation& preparation,
                                       const PlanOptions& options);

// Whether every row is changed or already.
bool planDone(const std::vector<PlanRowReport>& rows);
