// Commissioning a site from an address plan: for each device's MAC, the address it is
// to have. The plan's text (CSV, read from its file by readPlanFile) is read and
// checked as a whole first (AddressPlanReader.h); then one scan, the probes of every target at
// once, an order in which no device is ever sent to an address another one holds (a swap or a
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

#include "AddressChangeSteps.h"
#include "AddressPlanReader.h"
#include "ExchangeReports.h"
#include "ScanTarvikModule.h"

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
    // How long rescans look for the moved devices.
    int32_t verifyTimeoutMs =
        static_cast<int32_t>(std::chrono::milliseconds(kVerifyTimeout).count());
    PlanMask mask = PlanMask::Class;
    Ipv4Address givenMask;
    // Told after each wave with the rows that have their final result, of all rows.
    std::function<void(size_t done, size_t total)> progress;
    // Told, as each exchange of the plan ends (its scans and its waves of commands), the
    // summaries of the reports that it only counted.
    std::function<void(const std::vector<RepeatedReport>& reports)> repeatedReports;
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
// changed, not-verified or not-sent. A wave's dependents go out as soon as its moves
// are seen: each rescan ends once the devices it awaits have answered at their targets,
// and a move counts as seen only when its device is heard there and at no other address.
// Each change sent gets an entry in the journal and its records in the change log
// (ChangeLog.h).
std::vector<PlanRowReport> executePlan(TRKCScanTarvikDevice& scanner,
                                       const PlanPreparation& preparation,
                                       const PlanOptions& options);

// Whether every row is changed or already.
bool planDone(const std::vector<PlanRowReport>& rows);
