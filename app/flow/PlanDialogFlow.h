// The "Apply address plan…" dialog without a toolkit: a plan editor. The plan comes from
// a file (read by the core's readPlanFile) or is made in the window (Assign addresses…,
// AssignAddresses.h); the preview shows every row with what the scan and the probes found
// (what it will get, its mask and how it stands to the adapter's network, what was
// skipped and why); a row's To can be typed anew, which checks the plan as its reader does
// and previews it again; Apply carries it out, the progress as rows done of all; the rows
// can be exported (preview or results, as the command line's --csv), the plan saved as a
// file that apply reads, and the handover report saved. Its work (AddressPlan.h) runs on
// the scanner through the main window's flow, under the same gate as the window's
// handlers. No question is asked per row: the preview is the confirmation. Closed during
// Apply, it sends no further wave and shows every row as it stands.
#pragma once

#include <atomic>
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
    // A plan made in the window: its text, as a file would hold it, and what the dialog
    // calls it in place of a file's path ("3 devices from the pool A-B").
    void planMade(const std::string& text, const std::string& what);
    // Carries out the previewed plan.
    void ApplyClick();
    // Previews the chosen plan again (a new scan and new probes).
    void RefreshClick();

    // The plan editor: the row's To typed anew (an address, or "auto" for the row's pool).
    // The plan so changed is checked as the plan reader checks a plan; when it passes it
    // is previewed again and true comes back, else the row keeps its target and the
    // status line says why.
    bool editTo(size_t row, const std::string& text);
    // Whether a row's To can be typed into now.
    bool toEditable() const;

    // The dialog is asked to close (its Close button, the window's close, Escape): true
    // when it may close now. During Apply, false: no further wave is sent, the wave under
    // way is verified for at most a second, and then every row shows as it stands, the
    // devices left on a detour named with the advice to run the plan again.
    bool closeRequested();
    // Apply ended because the dialog was closed meanwhile.
    bool stopped() const { return stopped_; }

    PlanDialogStage stage() const { return stage_; }
    // The plan's file (empty for a plan made in the window), and what the file field
    // shows: the path, or what the plan made in the window is.
    const std::string& path() const { return path_; }
    const std::string& source() const { return source_; }
    // The plan's problems, each naming its line.
    const std::vector<std::string>& problems() const { return problems_; }
    // The rows: previewed (planned, or why not) and, after Apply, their results.
    const std::vector<PlanRowReport>& rows() const { return rows_; }
    // A row's cells in the order of columnTitles: Line, MAC, Name, From, To, Mask (with
    // "(wider)" or "(narrower)" when it is not the adapter's network's), Network, Result,
    // Detail.
    static std::vector<std::string> rowCells(const PlanRowReport& row);
    static std::vector<std::string> columnTitles();
    static constexpr size_t TO_COLUMN = 4;
    static constexpr size_t DETAIL_COLUMN = 8;
    // A row's detail whole, and how its mask stands to the network, for its tooltip.
    static std::string rowTip(const PlanRowReport& row);
    // The line under the rows: what the dialog found or did, and what became of the file
    // written last.
    const std::string& status() const { return status_; }
    bool applyEnabled() const;
    // The rows can be exported, in preview as after Apply.
    bool exportEnabled() const;
    bool chooseEnabled() const { return stage_ != PlanDialogStage::Applying; }
    bool savePlanEnabled() const;
    bool saveReportEnabled() const;
    size_t rowsDone() const { return done_; }
    // The progress bar's text: "2 of 3 rows".
    static std::string progressText(size_t done, size_t total);

    // The rows as the "Export CSV…" file's content: the command line's --csv.
    std::string reportCsvText() const;
    // The view has written (or failed to write: reason in the system's words) that
    // content to path. The status line keeps what the dialog found and adds this.
    void exportDone(const std::string& path, bool written, const std::string& reason = {});
    // "Save plan…": the plan as a CSV file that the plan reader (and apply) reads back
    // into the same rows. A plan saved whole becomes the plan of that file.
    const std::string& planText() const { return text_; }
    void planSaved(const std::string& path, bool written, const std::string& reason = {});
    // "Save report…": the handover report (SiteReport.h) of the rows as they stand.
    std::string reportHtml() const;
    void reportSaved(const std::string& path, bool written, const std::string& reason = {});

    // The dialog's files, as one: the rows (Export CSV…), the plan (Save plan…), the
    // handover report (Save report…).
    enum class File { Rows, Plan, Report };
    // Writes content to path whole; false with the reason in the system's words.
    using FileWriter = std::function<bool(const std::string& path, const std::string& content,
                                          std::string& reason)>;
    // Whether the file can be written now (the view asks where only then).
    bool fileEnabled(File file) const;
    // The file written where the user typed (a name without an extension gets the file's),
    // by write; nothing for an empty name or while it cannot be written. The status line
    // says what became of it.
    void saveFile(File file, const std::string& typed, const FileWriter& write);

  private:
    void readPlan(const std::string& text);
    void preview();
    void setStatus(std::string text);
    // The status line: the summary, then what became of the file written last.
    void fileDone(const std::string& what, const std::string& path, bool written,
                  const std::string& reason);
    void draw();

    VelmoraFlow& window_;
    TRKCScanTarvikDevice& scanner_;
    PlanDialogView view_;

    PlanDialogStage stage_ = PlanDialogStage::NoPlan;
    std::string path_;
    std::string source_;
    // The plan's text: the file's, or the one made in the window or by an edit.
    std::string text_;
    // The file the plan's text came from, for the change log (empty: none).
    std::string fileName_;
    AddressPlan plan_;
    PlanPreparation preparation_;
    std::vector<std::string> problems_;
    std::vector<PlanRowReport> rows_;
    // What the dialog found or did, before any file's outcome.
    std::string summary_;
    std::string status_;
    size_t done_ = 0;
    // Asked for from the view's thread, read by the work's.
    std::atomic<bool> stopRequested_{false};
    bool stopped_ = false;
};
