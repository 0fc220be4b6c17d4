// The "Apply address plan…" dialog without a toolkit: the plan's file chosen (read by
// the core's readPlanFile), the preview of every row with what the scan and the
// probes found, Apply, the progress as rows done of all, and the final report with its
// CSV export. Its work (AddressPlan.h) runs on the scanner through the main window's
// flow, under the same gate as the window's handlers. No question is asked per row: the
// preview is the confirmation.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "AddressPlan.h"
#include "VelmoraFlow.h"

enum class PlanDialogStage {
    NoPlan,    // no file chosen yet, or it could not be read
    Refused,   // the plan was refused as a whole: problems() says why, by line
    Preview,   // checked against the site: the rows as they would go; Apply takes them
    Applying,  // the changes are under way
    Report,    // done: the rows' results
};

// What the dialog asks of its view. Each may be left unset.
struct PlanDialogView {
    // Draws the dialog afresh from the flow's state.
    std::function<void()> draw;
    // The rows done of all while the changes are under way. Called on the thread that
    // runs the work: the view passes it on to its own thread.
    std::function<void(size_t done, size_t total)> progress;
};

class PlanDialogFlow {
  public:
    // MACs are read as the command line's set-ip reads them.
    PlanDialogFlow(VelmoraFlow& window, TRKCScanTarvikDevice& scanner, PlanDialogView view);
    PlanDialogFlow(const PlanDialogFlow&) = delete;
    PlanDialogFlow& operator=(const PlanDialogFlow&) = delete;

    // The file chosen: its path and, when it could be read (read), its text, else why
    // not (reason, in the system's words). A plan that passes the whole-plan checks is
    // previewed at once (a scan and the probes); one that does not, or a file that
    // cannot be read, sends nothing, not even a scan request.
    void fileChosen(const std::string& path, const std::string& text, bool read,
                    const std::string& reason = {});
    // The same for the file at path (UTF-8), read here (readPlanFile).
    void fileChosen(const std::string& path);
    // Carries out the previewed plan.
    void ApplyClick();
    // Previews the chosen plan again (a new scan and new probes).
    void RefreshClick();

    PlanDialogStage stage() const { return stage_; }
    const std::string& path() const { return path_; }
    // The plan's problems, each naming its line.
    const std::vector<std::string>& problems() const { return problems_; }
    // The rows: previewed (planned, or why not) and, after Apply, their results.
    const std::vector<PlanRowReport>& rows() const { return rows_; }
    // A row's cells in the order of columnTitles.
    static std::vector<std::string> rowCells(const PlanRowReport& row);
    static std::vector<std::string> columnTitles();
    // The line under the rows: what the dialog found or did.
    const std::string& status() const { return status_; }
    bool applyEnabled() const;
    bool exportEnabled() const { return stage_ == PlanDialogStage::Report; }
    bool chooseEnabled() const { return stage_ != PlanDialogStage::Applying; }
    size_t rowsDone() const { return done_; }
    // The progress bar's text: "2 of 3 rows".
    static std::string progressText(size_t done, size_t total);

    // The report as the "Export CSV…" file's content: the command line's --csv.
    std::string reportCsvText() const;
    // The view has written (or failed to write) that content to path.
    void exportDone(const std::string& path, bool written);

  private:
    void preview();
    void setStatus(std::string text);
    void draw();

    VelmoraFlow& window_;
    TRKCScanTarvikDevice& scanner_;
    PlanDialogView view_;

    PlanDialogStage stage_ = PlanDialogStage::NoPlan;
    std::string path_;
    std::string text_;
    AddressPlan plan_;
    PlanPreparation preparation_;
    std::vector<std::string> problems_;
    std::vector<PlanRowReport> rows_;
    std::string status_;
    size_t done_ = 0;
};
