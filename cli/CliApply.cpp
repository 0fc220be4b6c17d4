#include "CliApply.h"

#include <ostream>

namespace vcli {

namespace {

const char* const kProgram = "velmora-cli";

const Row kReportHeader = {"line", "mac", "from", "to", "adapter", "result", "detail"};

Row reportCells(const PlanRowReport& r) {
    return {std::to_string(r.line),   r.mac,   r.from, r.to, r.adapter,
            planResultText(r.result), r.detail};
}

nlohmann::ordered_json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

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

int reportRefusedPlan(const AddressPlan& plan, std::ostream& err) {
    for (const auto& p : plan.problems) err << kProgram << ": " << p.message << "\n";
    err << kProgram << ": the plan was refused; nothing was sent.\n";
    return EXIT_USAGE;
}

void writePlanReport(std::ostream& out, const std::vector<PlanRowReport>& rows,
                     const std::vector<PlanStep>* steps, Format format) {
    std::vector<Row> cells;
    for (const auto& r : rows) cells.push_back(reportCells(r));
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
            out << renderCsv(kReportHeader, cells);
            return;
        case Format::Json:
            break;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
        list.push_back({{"line", r.line},
                        {"mac", r.mac},
                        {"from", textOrNull(r.from)},
                        {"to", r.to},
                        {"adapter", textOrNull(r.adapter)},
                        {"result", planResultText(r.result)},
                        {"detail", textOrNull(r.detail)}});
    }
    nlohmann::ordered_json document = {{"rows", list}};
    if (steps != nullptr) {
        nlohmann::ordered_json stepList = nlohmann::ordered_json::array();
        for (size_t i = 0; i < steps->size(); ++i) {
            const PlanStep& s = (*steps)[i];
            nlohmann::ordered_json after = nlohmann::ordered_json::array();
            for (size_t a : s.after) after.push_back(a + 1);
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

int commandApply(TRKCScanTarvikDevice& scanner, const AddressPlan& plan,
                 const ApplyOptions& options, Format format, std::ostream& out, std::ostream& err) {
    PlanOptions planOptions;
    planOptions.force = options.force;
    planOptions.verifyTimeoutMs = options.verifyTimeoutSeconds * 1000;
    planOptions.stopRequests = options.stopRequests;
    const PlanPreparation preparation = preparePlan(scanner, plan, planOptions);
    if (!preparation.scanned)
        err << kProgram << ": no scan request was sent: no network adapter can broadcast.\n";
    std::vector<PlanRowReport> rows;
    if (options.dryRun) {
        rows = preparation.rows;
        writePlanReport(out, rows, &preparation.steps, format);
        err << kProgram << ": dry run, no address change sent: " << planSummary(rows) << "\n";
        for (const auto& r : rows) {
            if (r.result != PlanResult::Planned && r.result != PlanResult::Already)
                return EXIT_FAILED;
        }
        return EXIT_DONE;
    }
    rows = executePlan(scanner, preparation, planOptions);
    writePlanReport(out, rows, nullptr, format);
    err << kProgram << ": " << planSummary(rows) << "\n";
    // Stopped: every row as it stands, and the way on.
    if (options.stopRequests && options.stopRequests() > 0) {
        err << kProgram
            << ": stopped on request; no further change was sent. Run the plan again to go "
               "on from where the devices are.\n";
        return EXIT_FAILED;
    }
    return planDone(rows) ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace vcli
