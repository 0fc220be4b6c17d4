// The "Apply address plan…" dialog, a plan editor: a thin view over PlanDialogFlow. It
// chooses and reads the plan's file (or takes a plan made in the window), draws the rows
// and the status the flow describes, lets a row's To be typed anew (double-click or F2),
// and passes Apply (the default button), Export CSV…, Save plan… and Save report… on,
// writing their files. Its work runs through the main window's flow, so the window's gate
// holds while it runs and the window keeps painting. Closed during Apply, it stays until
// the flow has stopped and shows the rows as they stand.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "PlanDialogFlow.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TPlanDialog : public QDialog {
    Q_OBJECT

  public:
    TPlanDialog(QWidget* parent, VelmoraFlow& window, TRKCScanTarvikDevice& scanner);
    ~TPlanDialog() override;

    QLineEdit* PlanFileEdit;
    QPushButton* ChooseFileB;
    QTreeWidget* PlanRowsListV;
    QLabel* PlanStatusLabel;
    QProgressBar* PlanProgressBar;
    QPushButton* ApplyB;
    QPushButton* ExportCsvB;
    QPushButton* SavePlanB;
    QPushButton* SaveReportB;
    QPushButton* CloseB;

    // Asks for the plan's file, where to export the rows, where to save the plan and the
    // handover report; an empty text: none. File dialogs by default; tests put their own
    // answers here.
    std::function<QString()> AskPlanFile;
    std::function<QString()> AskReportFile;
    std::function<QString()> AskPlanSaveFile;
    std::function<QString()> AskHandoverFile;

    void ChooseFileBClick();
    // Reads the file at path and hands it to the flow.
    void openPlan(const QString& path);
    // A plan made in the window (Assign addresses…), previewed at once.
    void makePlan(const std::string& text, const std::string& what);
    void ApplyBClick();
    void ExportCsvBClick();
    void SavePlanBClick();
    void SaveReportBClick();
    // Opens the To of the row for typing, when the flow takes an edit now.
    void editTo(QTreeWidgetItem* row);

    const PlanDialogFlow& flow() const { return *Flow; }

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void drawDialog();
    void showProgress(size_t done, size_t total);
    // One of the dialog's files, written where the user says (ask).
    void saveFile(PlanDialogFlow::File file, const std::function<QString()>& ask);

    std::unique_ptr<PlanDialogFlow> Flow;
};
