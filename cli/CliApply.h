// velmora-cli apply: an address plan carried out by the core (AddressPlan), in words.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "AddressPlan.h"
#include "CliFormat.h"

namespace vcli {

struct ApplyOptions {
    std::string planPath;
    bool force = false;
    bool dryRun = false;
    int32_t verifyTimeoutSeconds = static_cast<int32_t>(kVerifyTimeout.count());
    std::string pool;        // --pool FIRST-LAST, as typed; empty: none
    std::string mask;        // --mask class|adapter|A.B.C.D, as typed; empty: class
    std::string reportPath;  // --report FILE.html; empty: none
    std::string version;     // Velmora's, for the report
    // The user's requests to stop (PlanOptions::stopRequests); after one, the exit code
    // is 1.
    std::function<int()> stopRequests;
};

// The mask choice of --mask: "class", "adapter" or a subnet mask; false for another text.
bool readPlanMask(const std::string& text, PlanOptions& options);

// The problems of a refused plan on err, one line each; EXIT_USAGE.
int reportRefusedPlan(const AddressPlan& plan, std::ostream& err);

// The plan's report: one row per plan row, in the plan's order (and with a dry run's
// steps), in the given format. Each row names the mask it sends and the adapter's
// network, and says when the mask is wider or narrower than that network.
void writePlanReport(std::ostream& out, const std::vector<PlanRowReport>& rows,
                     const std::vector<PlanStep>* steps, Format format);

// Carries out (or with dryRun, prepares) the plan through the scanner; the report on
// out, the summary and the exchanges' repeated reports on err; with reportPath, the
// handover report (SiteReport.h) written there. 0 when every row is changed or already
// (planned too, for a dry run) and the report could be written, else 1; 2 when the
// plan is refused against the site (a pool outside its adapter's network).
int commandApply(TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                 const ApplyOptions& options, Format format, std::ostream& out, std::ostream& err);

// Writes text to the file at path (created or replaced); false with the system's reason.
bool writeTextFile(const std::string& path, const std::string& text, std::string& why);

}  // namespace vcli
