// The "Apply address plan…" dialog: a thin view over PlanDialogFlow. It chooses and
// reads the plan's file, draws the rows and the status the flow describes, and passes
// Apply and Export CSV… on. Its work runs through the main window's flow, so the
// window's gate holds while it runs and the window keeps painting.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "PlanDialogFlow.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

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
    QPushButton* CloseB;

    // Asks for the plan's file, and where to export the report; an empty text: none.
    // File dialogs by default; tests put their own answers here.
    std::function<QString()> AskPlanFile;
    std::function<QString()> AskReportFile;

    void ChooseFileBClick();
    // Reads the file at path and hands it to the flow.
    void openPlan(const QString& path);
    void ApplyBClick();
    void ExportCsvBClick();

    const PlanDialogFlow& flow() const { return *Flow; }

  private:
    void drawDialog();
    void showProgress(size_t done, size_t total);

    std::unique_ptr<PlanDialogFlow> Flow;
};
