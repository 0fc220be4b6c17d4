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
    int32_t verifyTimeoutSeconds = 5;
    // The user's requests to stop (PlanOptions::stopRequests); after one, the exit code
    // is 1.
    std::function<int()> stopRequests;
};

// The problems of a refused plan on err, one line each; EXIT_USAGE.
int reportRefusedPlan(const AddressPlan& plan, std::ostream& err);

// The plan's report: one row per plan row, in the plan's order (and with a dry run's
// steps), in the given format.
void writePlanReport(std::ostream& out, const std::vector<PlanRowReport>& rows,
                     const std::vector<PlanStep>* steps, Format format);

// Carries out (or with dryRun, prepares) the plan through the scanner; the report on
// out, the summary on err. 0 when every row is changed or already (planned too, for a
// dry run), else 1.
int commandApply(TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                 const ApplyOptions& options, Format format, std::ostream& out, std::ostream& err);

}  // namespace vcli
