/*
 * Carries out an address plan and tells how it went. commandApply turns its options into
 * PlanOptions and has preparePlan check the plan against the site; a dry run then shows the
 * prepared rows and steps, while a real run hands the same preparation to executePlan and shows
 * the rows that come back. writePlanReport prints either kind of rows on out, and notes, summaries
 * and failures go to err, so out holds the report alone. A refused plan ends early with
 * EXIT_USAGE; after that point a failed row, a stop or an unwritten handover report gives
 * EXIT_FAILED.
 */
#include "CliApply.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

#include "AdapterNetwork.h"
#include "ChangeLog.h"
#include "CliScan.h"
#include "SiteReport.h"
#include "WallClock.h"

namespace vcli {

namespace {

// Same order as the cells of reportCells; there is no mask_note column here because the note
// stands inside the mask cell.
const Row kReportHeader = {"line",    "mac",     "from",   "to",    "mask",
                           "network", "adapter", "result", "detail"};
// Same order as the cells of recordCells; a column added to one must be added to the other, as the
// renderings match them by position only.
const Row kReportKeys = {"line",    "mac",       "from",    "to",     "mask",
                         "network", "mask_note", "adapter", "result", "detail"};

// "wider" or "narrower" of the mask's comparison with the adapter's network.
std::string maskNote(const PlanRowReport& r) {
    // The first word is the note. Without a blank, find gives npos and substr keeps the whole
    // text, so an empty comparison gives an empty note.
    return r.maskComparison.substr(0, r.maskComparison.find(' '));
}

Row reportCells(const PlanRowReport& r) {
    const std::string note = maskNote(r);
    return {std::to_string(r.line),
            r.mac,
            r.from,
            r.to,
            note.empty() ? r.mask : r.mask + " (" + note + ")",
            r.network,
            r.adapter,
            planResultText(r.result),
            r.detail};
}

// Cells for programs: the mask stays bare and the full comparison text gets its own cell, so
// neither has to be cut apart again.
Row recordCells(const PlanRowReport& r) {
    return {std::to_string(r.line),
            r.mac,
            r.from,
            r.to,
            r.mask,
            r.network,
            r.maskComparison,
            r.adapter,
            planResultText(r.result),
            r.detail};
}

nlohmann::ordered_json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// Steps are counted from 0 inside and from 1 in the text: index 2 with after = {0, 1} begins with
// "3." and ends with "after step 1 2".
std::string stepText(size_t index, const PlanStep& s) {
    std::string text = std::to_string(index + 1) + ". " + s.mac + "  " + s.from + " -> " + s.to +
                       "  on " + s.adapter.name;
    if (s.toDetour) text += "  (detour)";
    if (s.fromDetour) text += "  (from the detour)";
    if (!s.after.empty()) {
        text += "  after step";
        for (size_t a : s.after) text += " " + std::to_string(a + 1);
    }
    return text;
}

}  // namespace

// Returns the exit code so that a caller can print the problems and leave in one statement.
int reportRefusedPlan(const AddressPlan& plan, std::ostream& err) {
    for (const auto& p : plan.problems) err << kProgram << ": " << p.message << "\n";
    err << kProgram << ": the plan was refused; nothing was sent.\n";
    return EXIT_USAGE;
}

// Null steps means that no step list belongs to the report; an empty list is a dry run with
// nothing to send, shown as "none." in the table and as an empty array in JSON.
void writePlanReport(std::ostream& out, const std::vector<PlanRowReport>& rows,
                     const std::vector<PlanStep>* steps, Format format) {
    std::vector<Row> cells;
    cells.reserve(rows.size());
    for (const auto& r : rows)
        cells.push_back(format == Format::Table ? reportCells(r) : recordCells(r));
    switch (format) {
        case Format::Table:
            out << renderTable(kReportHeader, cells);
            if (steps != nullptr) {
                out << "\nSteps it would send, in order";
                out << (steps->empty() ? ": none.\n" : ":\n");
                for (size_t i = 0; i < steps->size(); ++i)
                    out << "  " << stepText(i, (*steps)[i]) << "\n";
            }
            return;
        case Format::Csv:
            // CSV holds one kind of record, so the steps are left out even when they are given.
            out << renderCsv(kReportKeys, cells);
            return;
        case Format::Json:
            break;
    }
    // JSON is built from the rows themselves rather than from the cells, which keeps the line a
    // number, turns empty texts into null and adds the skipped list.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
        nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
        for (const auto& s : r.skipped) skipped.push_back(s);
        list.push_back({{"line", r.line},
                        {"mac", r.mac},
                        {"from", textOrNull(r.from)},
                        {"to", r.to},
                        {"mask", textOrNull(r.mask)},
                        {"network", textOrNull(r.network)},
                        {"mask_note", textOrNull(r.maskComparison)},
                        {"adapter", textOrNull(r.adapter)},
                        {"result", planResultText(r.result)},
                        {"detail", textOrNull(r.detail)},
                        {"skipped", skipped}});
    }
    nlohmann::ordered_json document = {{"rows", list}};
    if (steps != nullptr) {
        nlohmann::ordered_json stepList = nlohmann::ordered_json::array();
        for (size_t i = 0; i < steps->size(); ++i) {
            const PlanStep& s = (*steps)[i];
            nlohmann::ordered_json after = nlohmann::ordered_json::array();
            for (size_t a : s.after) after.push_back(a + 1);
            // s.row is an index into rows, so the steps must come from the same preparation as the
            // rows; it leads back to the line in the plan file.
            stepList.push_back({{"step", i + 1},
                                {"line", rows[s.row].line},
                                {"mac", s.mac},
                                {"from", s.from},
                                {"to", s.to},
                                {"adapter", s.adapter.name},
                                {"detour", s.toDetour},
                                {"after", after}});
        }
        document["steps"] = stepList;
    }
    out << renderJson(document);
}

// The options are changed only when the text is understood; on false they stay as they were.
bool readPlanMask(const std::string& text, PlanOptions& options) {
    if (text.empty() || text == "class") {
        options.mask = PlanMask::Class;
        return true;
    }
    if (text == "adapter") {
        options.mask = PlanMask::Adapter;
        return true;
    }
    const std::optional<Ipv4Address> mask = maskFromText(text);
    if (!mask) return false;
    options.mask = PlanMask::Given;
    options.givenMask = *mask;
    return true;
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& why) {
    // The path's bytes are taken as UTF-8 on every platform; a plain std::string would be read in
    // the system's own narrow encoding, which on Windows may be another one.
    const std::filesystem::path target(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) {
        why = "it is a folder";
        return false;
    }
    // The stream does not say why it failed, so errno is cleared first; a value left by an earlier
    // call would otherwise be given as the reason.
    errno = 0;
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        why = errno != 0 ? std::generic_category().message(errno) : "it cannot be opened";
        return false;
    }
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.flush();
    // Kept before close, which may change errno. The stream's fail state stays set, so the one
    // test after close covers write, flush and close together.
    const int error = errno;
    file.close();
    if (file.fail()) {
        why = error != 0 ? std::generic_category().message(error) : "it could not be written";
        return false;
    }
    return true;
}

int commandApply(TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                 const ApplyOptions& options, Format format, std::ostream& out, std::ostream& err) {
    PlanOptions planOptions;
    planOptions.force = options.force;
    planOptions.verifyTimeoutMs = options.verifyTimeoutSeconds * 1000;
    readPlanMask(options.mask, planOptions);
    // What the exchanges only counted, as each ends.
    planOptions.repeatedReports = [&err](const std::vector<RepeatedReport>& reports) {
        writeRepeatedReports(reports, err);
    };
    planOptions.stopRequests = options.stopRequests;
    const PlanPreparation preparation = preparePlan(scanner, plan, planOptions);
    // Only a notice: the run goes on, and preparation.problems alone decides about a refusal.
    if (!preparation.scanned) noRouteCouldBroadcast(err);
    if (!preparation.problems.empty()) {
        // Wrapped in an AddressPlan so that a refusal found at the site reads like any other
        // refused plan. No handover report is written in this case.
        AddressPlan refused;
        refused.problems = preparation.problems;
        return reportRefusedPlan(refused, err);
    }
    std::vector<PlanRowReport> rows;
    int code = EXIT_DONE;
    if (options.dryRun) {
        rows = preparation.rows;
        writePlanReport(out, rows, &preparation.steps, format);
        err << kProgram << ": dry run, no address change sent: " << planSummary(rows) << "\n";
        // A dry run succeeds when each row is either ready to be sent or already in place; a
        // single row with another result is enough for EXIT_FAILED.
        for (const auto& r : rows) {
            if (r.result != PlanResult::Planned && r.result != PlanResult::Already)
                code = EXIT_FAILED;
        }
    } else {
        rows = executePlan(scanner, preparation, planOptions);
        writePlanReport(out, rows, nullptr, format);
        err << kProgram << ": " << planSummary(rows) << "\n";
        code = planDone(rows) ? EXIT_DONE : EXIT_FAILED;
        // Stopped: every row as it stands, and the way on.
        if (options.stopRequests && options.stopRequests() > 0) {
            err << kProgram
                << ": stopped on request; no further change was sent. Run the plan again to go "
                   "on from where the devices are.\n";
            code = EXIT_FAILED;
        }
    }
    // Told on err only; the exit code speaks of the devices and the report, not of the log.
    if (const std::string failure = changeLogFailure(); !failure.empty())
        err << kProgram << ": the change log could not be written: " << failure << "\n";
    // Written last, from the final rows, for a dry run too. If it fails, the changes already made
    // stand, and only the exit code and a line on err tell of it.
    if (!options.reportPath.empty()) {
        const SiteReport report =
            planSiteReport(siteReportFrame(kHandoverReportTitle, wallNow(), options.version),
                           preparation, rows, scanner.netBoardList);
        std::string why;
        if (!writeTextFile(options.reportPath, siteReportHtml(report), why)) {
            err << kProgram << ": the report " << options.reportPath
                << " could not be written: " << why << "\n";
            code = EXIT_FAILED;
        }
    }
    return code;
}

}  // namespace vcli
