#include "PlanDialogFlow.h"

#include <utility>

#include "CsvField.h"
#include "Globalfunctions.h"
#include "TextHelpers.h"

namespace {

const char* const kUnit = "PlanDialogFlow";
const char* const kFnExport = "PlanDialogFlow::exportDone";

}  // namespace

PlanDialogFlow::PlanDialogFlow(VelmoraFlow& window, TRKCScanTarvikDevice& scanner,
                               PlanDialogView view)
    : window_(window), scanner_(scanner), view_(std::move(view)) {}

void PlanDialogFlow::draw() {
    if (view_.draw) view_.draw();
}

void PlanDialogFlow::setStatus(std::string text) {
    status_ = std::move(text);
    draw();
}

std::vector<std::string> PlanDialogFlow::columnTitles() {
    return {"line", "mac", "from", "to", "adapter", "result", "detail"};
}

std::vector<std::string> PlanDialogFlow::rowCells(const PlanRowReport& r) {
    return {std::to_string(r.line),   r.mac,   r.from, r.to, r.adapter,
            planResultText(r.result), r.detail};
}

bool PlanDialogFlow::applyEnabled() const {
    if (stage_ != PlanDialogStage::Preview) return false;
    for (const auto& r : rows_) {
        if (r.result == PlanResult::Planned) return true;
    }
    return false;
}

void PlanDialogFlow::fileChosen(const std::string& path) {
    if (stage_ == PlanDialogStage::Applying) return;
    const PlanFileRead file = readPlanFile(path);
    fileChosen(path, file.text, file.read, file.reason);
}

void PlanDialogFlow::fileChosen(const std::string& path, const std::string& text, bool read,
                                const std::string& reason) {
    if (stage_ == PlanDialogStage::Applying) return;
    path_ = path;
    rows_.clear();
    problems_.clear();
    done_ = 0;
    if (!read) {
        stage_ = PlanDialogStage::NoPlan;
        setStatus("The plan " + path + " could not be read" +
                  (reason.empty() ? "" : ": " + reason));
        return;
    }
    text_ = text;
    plan_ = readAddressPlan(text_, macFromText);
    if (!plan_.problems.empty()) {
        for (const auto& p : plan_.problems) problems_.push_back(p.message);
        stage_ = PlanDialogStage::Refused;
        setStatus("The plan was refused; nothing was sent");
        return;
    }
    preview();
}

void PlanDialogFlow::RefreshClick() {
    if (stage_ != PlanDialogStage::Preview && stage_ != PlanDialogStage::Report) return;
    plan_ = readAddressPlan(text_, macFromText);
    preview();
}

void PlanDialogFlow::preview() {
    status_ = "Scanning and probing\xE2\x80\xA6";
    draw();
    PlanOptions options;
    const bool ran = window_.runScannerWork(
        [this, &options] { preparation_ = preparePlan(scanner_, plan_, options); },
        "Address plan checked");
    if (!ran) {
        setStatus("Other work is under way; try again");
        return;
    }
    rows_ = preparation_.rows;
    stage_ = PlanDialogStage::Preview;
    size_t steps = preparation_.steps.size();
    setStatus(planSummary(rows_) + "; " + std::to_string(steps) +
              (steps == 1 ? " change to send" : " changes to send"));
}

void PlanDialogFlow::ApplyClick() {
    if (!applyEnabled()) return;
    stage_ = PlanDialogStage::Applying;
    done_ = 0;
    status_ = "Applying: 0 of " + std::to_string(rows_.size()) + " rows done";
    draw();
    PlanOptions options;
    options.progress = [this](size_t done, size_t total) {
        if (view_.progress) view_.progress(done, total);
    };
    std::vector<PlanRowReport> results;
    const bool ran = window_.runScannerWork(
        [&] { results = executePlan(scanner_, preparation_, options); }, "Address plan applied");
    if (!ran) {
        stage_ = PlanDialogStage::Preview;
        setStatus("Other work is under way; try again");
        return;
    }
    rows_ = std::move(results);
    done_ = rows_.size();
    stage_ = PlanDialogStage::Report;
    setStatus(planSummary(rows_));
}

std::string PlanDialogFlow::reportCsvText() const {
    std::string out;
    appendCsvLine(out, columnTitles());
    for (const auto& r : rows_) appendCsvLine(out, rowCells(r));
    return out;
}

void PlanDialogFlow::exportDone(const std::string& path, bool written) {
    if (written) {
        setStatus("Report exported to " + path);
        return;
    }
    JOURNAL_ERROR(kUnit, kFnExport, "Report export failed : " + path);
    setStatus("The report could not be written to " + path);
}

std::string PlanDialogFlow::progressText(size_t done, size_t total) {
    return std::to_string(done) + " of " + std::to_string(total) + " rows";
}
