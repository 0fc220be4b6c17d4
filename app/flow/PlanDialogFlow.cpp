#include "PlanDialogFlow.h"

#include <filesystem>
#include <utility>

#include "Globalfunctions.h"
#include "PlanText.h"
#include "SiteReport.h"
#include "TextHelpers.h"
#include "WallClock.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace {

const char* const kUnit = "PlanDialogFlow";
const char* const kFnExport = "PlanDialogFlow::exportDone";
const char* const kFnPlanSaved = "PlanDialogFlow::planSaved";
const char* const kFnReportSaved = "PlanDialogFlow::reportSaved";

// The file name of a path (UTF-8), as the change log names a plan's file.
std::string fileNameOf(const std::string& path) {
    const std::u8string name =
        std::filesystem::path(std::u8string(path.begin(), path.end())).filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The detour a row's device was left on when the plan stopped ("on detour A; ..."), or
// nothing.
std::string detourLeftOn(const PlanRowReport& row) {
    static const std::string lead = "on detour ";
    if (row.detail.rfind(lead, 0) != 0) return {};
    const size_t end = row.detail.find(';', lead.size());
    return row.detail.substr(lead.size(), end == std::string::npos ? end : end - lead.size());
}

}  // namespace

PlanDialogFlow::PlanDialogFlow(VelmoraFlow& window, TRKCScanTarvikDevice& scanner,
                               PlanDialogView view)
    : window_(window), scanner_(scanner), view_(std::move(view)) {}

void PlanDialogFlow::draw() {
    if (view_.draw) view_.draw();
}

// Draws at once, so callers set the stage and the rows first.
void PlanDialogFlow::setStatus(std::string text) {
    status_ = std::move(text);
    draw();
}

std::vector<std::string> PlanDialogFlow::columnTitles() {
    return {"Line", "MAC", "Name", "From", "To", "Mask", "Network", "Result", "Detail"};
}

std::vector<std::string> PlanDialogFlow::rowCells(const PlanRowReport& r) {
    // "wider" or "narrower", as the command line's table marks the mask.
    const std::string note = r.maskComparison.substr(0, r.maskComparison.find(' '));
    return {std::to_string(r.line),
            r.mac,
            r.name,
            r.from,
            r.to,
            note.empty() || r.mask.empty() ? r.mask : r.mask + " (" + note + ")",
            r.network,
            planResultText(r.result),
            r.detail};
}

std::string PlanDialogFlow::rowTip(const PlanRowReport& r) {
    if (r.maskComparison.empty() || r.mask.empty()) return r.detail;
    const std::string mask = "the mask " + r.mask + " is " + r.maskComparison;
    return r.detail.empty() ? mask : r.detail + "\n" + mask;
}

bool PlanDialogFlow::applyEnabled() const {
    if (stage_ != PlanDialogStage::Preview) return false;
    // A preview without a single planned row has nothing to apply.
    for (const auto& r : rows_) {
        if (r.result == PlanResult::Planned) return true;
    }
    return false;
}

bool PlanDialogFlow::exportEnabled() const {
    return (stage_ == PlanDialogStage::Preview || stage_ == PlanDialogStage::Report) &&
           !rows_.empty();
}

bool PlanDialogFlow::toEditable() const {
    return stage_ == PlanDialogStage::Preview || stage_ == PlanDialogStage::Report;
}

bool PlanDialogFlow::savePlanEnabled() const { return toEditable() && !text_.empty(); }

bool PlanDialogFlow::saveReportEnabled() const { return toEditable() && !rows_.empty(); }

void PlanDialogFlow::fileChosen(const std::string& path) {
    if (stage_ == PlanDialogStage::Applying) return;
    const PlanFileRead file = readPlanFile(path);
    fileChosen(path, file.text, file.read, file.reason);
}

void PlanDialogFlow::fileChosen(const std::string& path, const std::string& text, bool read,
                                const std::string& reason) {
    if (stage_ == PlanDialogStage::Applying) return;
    path_ = path;
    source_ = path;
    fileName_ = fileNameOf(path);
    rows_.clear();
    problems_.clear();
    done_ = 0;
    if (!read) {
        stage_ = PlanDialogStage::NoPlan;
        text_.clear();
        summary_ =
            "The plan " + path + " could not be read" + (reason.empty() ? "" : ": " + reason);
        setStatus(summary_);
        return;
    }
    readPlan(text);
}

void PlanDialogFlow::planMade(const std::string& text, const std::string& what) {
    if (stage_ == PlanDialogStage::Applying) return;
    path_.clear();
    source_ = what;
    fileName_.clear();
    rows_.clear();
    problems_.clear();
    done_ = 0;
    readPlan(text);
}

void PlanDialogFlow::readPlan(const std::string& text) {
    text_ = text;
    plan_ = readAddressPlan(text_, macFromText);
    plan_.file = fileName_;
    if (!plan_.problems.empty()) {
        for (const auto& p : plan_.problems) problems_.push_back(p.message);
        stage_ = PlanDialogStage::Refused;
        summary_ = "The plan was refused; nothing was sent";
        setStatus(summary_);
        return;
    }
    preview();
}

void PlanDialogFlow::RefreshClick() {
    if (stage_ != PlanDialogStage::Preview && stage_ != PlanDialogStage::Report) return;
    plan_ = readAddressPlan(text_, macFromText);
    plan_.file = fileName_;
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
    done_ = 0;
    stopped_ = false;
    stage_ = PlanDialogStage::Preview;
    size_t steps = preparation_.steps.size();
    summary_ = planSummary(rows_) + "; " + std::to_string(steps) +
               (steps == 1 ? " change to send" : " changes to send");
    setStatus(summary_);
}

bool PlanDialogFlow::editTo(size_t row, const std::string& typed) {
    if (!toEditable() || window_.isBusy() || row >= rows_.size()) return false;
    const std::string text = trimmed(typed);
    // The plan's row behind the shown one, by its line.
    std::vector<PlanRow> rows = plan_.rows;
    auto it = std::find_if(rows.begin(), rows.end(),
                           [&](const PlanRow& r) { return r.line == rows_[row].line; });
    if (it == rows.end()) return false;
    const bool toPool = lowered(text) == "auto";
    if (toPool ? it->fromPool() : (!it->fromPool() && text == it->address)) return true;
    if (!toPool && it->fromPool() && text == rows_[row].to) return true;
    const std::string before = rows_[row].to;
    if (toPool) {
        it->address.clear();
    } else {
        it->address = text;
        it->pool.reset();
    }
    // Checked as a plan file would be.
    const std::string changed = planCsvText(rows);
    AddressPlan plan = readAddressPlan(changed, macFromText);
    if (!plan.problems.empty()) {
        std::string problems;
        for (const auto& p : plan.problems) problems += (problems.empty() ? "" : "; ") + p.message;
        setStatus(problems + " (the row keeps " + (before.empty() ? "its target" : before) + ")");
        return false;
    }
    // The plan is no longer its file's until it is saved.
    text_ = changed;
    if (!path_.empty()) source_ = path_ + " (changed, not saved)";
    fileName_.clear();
    plan_ = std::move(plan);
    preview();
    return true;
}

bool PlanDialogFlow::closeRequested() {
    if (stage_ == PlanDialogStage::Applying) {
        if (!stopRequested_.exchange(true))
            setStatus(
                "Stopping: no further change is sent; the changes under way are looked "
                "for a second more\xE2\x80\xA6");
        return false;
    }
    // Not while the dialog's other work (a preview) runs.
    return !window_.isBusy();
}

void PlanDialogFlow::ApplyClick() {
    if (!applyEnabled()) return;
    stage_ = PlanDialogStage::Applying;
    done_ = 0;
    stopRequested_ = false;
    stopped_ = false;
    status_ = "Applying: 0 of " + std::to_string(rows_.size()) + " rows done";
    draw();
    PlanOptions options;
    options.progress = [this](size_t done, size_t total) {
        if (view_.progress) view_.progress(done, total);
    };
    options.stopRequests = [this] { return stopRequested_.load() ? 1 : 0; };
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
    summary_ = planSummary(rows_);
    if (stopRequested_ && !planDone(rows_)) {
        // Closed during Apply: every row as it stands, and who sits on a detour.
        stopped_ = true;
        summary_ = "Stopped as the dialog was closed: " + summary_;
        for (const auto& r : rows_) {
            const std::string detour = detourLeftOn(r);
            if (!detour.empty()) summary_ += "; " + r.mac + " is left on detour " + detour;
        }
        summary_ += "; run the plan again to finish it";
    }
    setStatus(summary_);
}

std::string PlanDialogFlow::reportCsvText() const { return planResultsCsvText(rows_); }

std::string PlanDialogFlow::reportHtml() const {
    const SiteReport report =
        planSiteReport(siteReportFrame(kHandoverReportTitle, wallNow(), VELMORA_VERSION),
                       preparation_, rows_, scanner_.netBoardList);
    return siteReportHtml(report);
}

void PlanDialogFlow::fileDone(const std::string& what, const std::string& path, bool written,
                              const std::string& reason) {
    if (written) {
        setStatus(summary_ + "; " + what + " " + path);
        return;
    }
    setStatus(summary_ + "; the file " + path + " could not be written" +
              (reason.empty() ? std::string() : ": " + reason));
}

void PlanDialogFlow::exportDone(const std::string& path, bool written, const std::string& reason) {
    if (!written)
        JOURNAL_ERROR(kUnit, kFnExport,
                      "Report export failed : " + path + (reason.empty() ? "" : ": " + reason));
    fileDone("the rows were exported to", path, written, reason);
}

void PlanDialogFlow::planSaved(const std::string& path, bool written, const std::string& reason) {
    if (!written) {
        JOURNAL_ERROR(kUnit, kFnPlanSaved,
                      "Plan not saved : " + path + (reason.empty() ? "" : ": " + reason));
    } else {
        // The plan is now that file's: the change log and the report name it.
        path_ = path;
        source_ = path;
        fileName_ = fileNameOf(path);
        plan_.file = fileName_;
        preparation_.planFile = fileName_;
    }
    fileDone("the plan was saved to", path, written, reason);
}

void PlanDialogFlow::reportSaved(const std::string& path, bool written, const std::string& reason) {
    if (!written)
        JOURNAL_ERROR(kUnit, kFnReportSaved,
                      "Report not saved : " + path + (reason.empty() ? "" : ": " + reason));
    fileDone("the handover report was saved to", path, written, reason);
}

std::string PlanDialogFlow::progressText(size_t done, size_t total) {
    return std::to_string(done) + " of " + std::to_string(total) + " rows";
}

bool PlanDialogFlow::fileEnabled(File file) const {
    switch (file) {
        case File::Rows:
            return exportEnabled();
        case File::Plan:
            return savePlanEnabled();
        case File::Report:
            return saveReportEnabled();
    }
    return false;
}

void PlanDialogFlow::saveFile(File file, const std::string& typed, const FileWriter& write) {
    if (typed.empty() || !fileEnabled(file)) return;
    const std::string path = VelmoraFlow::savePath(typed, file == File::Report ? "html" : "csv");
    std::string reason;
    switch (file) {
        case File::Rows: {
            const bool written = write(path, reportCsvText(), reason);
            exportDone(path, written, reason);
            break;
        }
        case File::Plan: {
            const bool written = write(path, planText(), reason);
            planSaved(path, written, reason);
            break;
        }
        case File::Report: {
            const bool written = write(path, reportHtml(), reason);
            reportSaved(path, written, reason);
            break;
        }
    }
}
