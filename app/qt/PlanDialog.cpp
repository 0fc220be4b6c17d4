#include "PlanDialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "QtSupport.h"

using qtui::fromCore;

namespace {

const QString ELLIPSIS = QString(QChar(0x2026));

// Only the To column takes typing; what is typed goes to the flow (queued: the flow
// previews again and draws the rows afresh), never into the cell itself.
class ToColumnDelegate : public QStyledItemDelegate {
  public:
    ToColumnDelegate(QObject* parent, std::function<void(int row, const QString& text)> typed)
        : QStyledItemDelegate(parent), typed_(std::move(typed)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() != static_cast<int>(PlanDialogFlow::TO_COLUMN)) return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        const auto* line = qobject_cast<QLineEdit*>(editor);
        if (line != nullptr && line->text() != index.data().toString())
            typed_(index.row(), line->text());
    }

  private:
    std::function<void(int row, const QString& text)> typed_;
};

}  // namespace

TPlanDialog::TPlanDialog(QWidget* parent, VelmoraFlow& window, TRKCScanTarvikDevice& scanner)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PlanDialog"));
    setWindowTitle(QStringLiteral("Apply address plan"));
    resize(940, 400);

    // The plan's file is chosen, not typed: the field looks like text, not like a box.
    PlanFileEdit = new QLineEdit(this);
    PlanFileEdit->setObjectName(QStringLiteral("PlanFileEdit"));
    PlanFileEdit->setReadOnly(true);
    PlanFileEdit->setFrame(false);
    PlanFileEdit->setFocusPolicy(Qt::ClickFocus);
    {
        QPalette plain = PlanFileEdit->palette();
        plain.setColor(QPalette::Base, plain.color(QPalette::Window));
        PlanFileEdit->setPalette(plain);
    }
    ChooseFileB = new QPushButton(QStringLiteral("Choose file") + ELLIPSIS, this);
    ChooseFileB->setObjectName(QStringLiteral("ChooseFileB"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Plan:"), this));
    fileRow->addWidget(PlanFileEdit, 1);
    fileRow->addWidget(ChooseFileB);

    PlanRowsListV =
        qtui::rowList(QStringLiteral("PlanRowsListV"), QAbstractItemView::SingleSelection, this);
    // A long detail (a refusal, a detour) wraps in its column, and shows whole in the
    // row's tooltip.
    PlanRowsListV->setWordWrap(true);
    PlanRowsListV->setUniformRowHeights(false);
    qtui::setTitles(PlanRowsListV, PlanDialogFlow::columnTitles());
    PlanRowsListV->headerItem()->setToolTip(
        static_cast<int>(PlanDialogFlow::TO_COLUMN),
        QStringLiteral("Double-click a row (or press F2) to type its address anew, or auto"));
    // To is typed into through the delegate, opened by a double-click or F2.
    PlanRowsListV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PlanRowsListV->setItemDelegate(
        new ToColumnDelegate(PlanRowsListV, [this](int row, const QString& text) {
            QMetaObject::invokeMethod(
                this,
                [this, row, text] {
                    if (row >= 0) Flow->editTo(static_cast<size_t>(row), text.toStdString());
                },
                Qt::QueuedConnection);
        }));
    connect(PlanRowsListV, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { editTo(item); });
    PlanRowsListV->installEventFilter(this);

    PlanStatusLabel = qtui::wrappedLabel(QString(), QStringLiteral("PlanStatusLabel"), this);
    PlanProgressBar = new QProgressBar(this);
    PlanProgressBar->setObjectName(QStringLiteral("PlanProgressBar"));
    PlanProgressBar->setTextVisible(true);

    ApplyB = new QPushButton(QStringLiteral("Apply"), this);
    ApplyB->setObjectName(QStringLiteral("ApplyB"));
    ExportCsvB = new QPushButton(QStringLiteral("Export CSV") + ELLIPSIS, this);
    ExportCsvB->setObjectName(QStringLiteral("ExportCsvB"));
    SavePlanB = new QPushButton(QStringLiteral("Save plan") + ELLIPSIS, this);
    SavePlanB->setObjectName(QStringLiteral("SavePlanB"));
    SaveReportB = new QPushButton(QStringLiteral("Save report") + ELLIPSIS, this);
    SaveReportB->setObjectName(QStringLiteral("SaveReportB"));
    CloseB = new QPushButton(QStringLiteral("Close"), this);
    CloseB->setObjectName(QStringLiteral("CloseB"));
    // Enter applies: Apply is the default button, and no other takes Enter by its focus.
    for (QPushButton* button : {ChooseFileB, ExportCsvB, SavePlanB, SaveReportB, CloseB})
        button->setAutoDefault(false);
    ApplyB->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PlanProgressBar, 1);
    buttons->addWidget(ApplyB);
    buttons->addWidget(ExportCsvB);
    buttons->addWidget(SavePlanB);
    buttons->addWidget(SaveReportB);
    buttons->addWidget(CloseB);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(PlanRowsListV, 1);
    layout->addWidget(PlanStatusLabel);
    layout->addLayout(buttons);

    const QString csv = QStringLiteral("CSV files (*.csv);;All files (*)");
    const QString html = QStringLiteral("HTML files (*.html *.htm);;All files (*)");
    AskPlanFile = [this, csv] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Address plan"), QString(), csv);
    };
    AskReportFile = [this, csv] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
                                            QStringLiteral("plan-report.csv"), csv);
    };
    AskPlanSaveFile = [this, csv] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save plan"),
                                            QStringLiteral("plan.csv"), csv);
    };
    AskHandoverFile = [this, html] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save report"),
                                            QStringLiteral("handover-report.html"), html);
    };
    connect(ChooseFileB, &QPushButton::clicked, this, [this] { ChooseFileBClick(); });
    connect(ApplyB, &QPushButton::clicked, this, [this] { ApplyBClick(); });
    connect(ExportCsvB, &QPushButton::clicked, this, [this] { ExportCsvBClick(); });
    connect(SavePlanB, &QPushButton::clicked, this, [this] { SavePlanBClick(); });
    connect(SaveReportB, &QPushButton::clicked, this, [this] { SaveReportBClick(); });
    connect(CloseB, &QPushButton::clicked, this, &QDialog::reject);

    PlanDialogView view;
    view.draw = [this] { drawDialog(); };
    // From the worker thread: drawn on this one.
    view.progress = [this](size_t done, size_t total) {
        QMetaObject::invokeMethod(
            this, [this, done, total] { showProgress(done, total); }, Qt::QueuedConnection);
    };
    Flow = std::make_unique<PlanDialogFlow>(window, scanner, std::move(view));
    drawDialog();
}

TPlanDialog::~TPlanDialog() = default;

void TPlanDialog::reject() {
    // During Apply: the flow stops after the wave under way, and the dialog stays.
    if (!Flow->closeRequested()) return;
    QDialog::reject();
}

void TPlanDialog::closeEvent(QCloseEvent* event) {
    if (!Flow->closeRequested()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool TPlanDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PlanRowsListV && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
        editTo(PlanRowsListV->currentItem());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TPlanDialog::ChooseFileBClick() {
    const QString path = AskPlanFile();
    if (!path.isEmpty()) openPlan(path);
}

void TPlanDialog::openPlan(const QString& path) { Flow->fileChosen(path.toStdString()); }

void TPlanDialog::makePlan(const std::string& text, const std::string& what) {
    Flow->planMade(text, what);
}

void TPlanDialog::ApplyBClick() { Flow->ApplyClick(); }

void TPlanDialog::editTo(QTreeWidgetItem* row) {
    if (row == nullptr || !Flow->toEditable() || PlanRowsListV->indexOfTopLevelItem(row) < 0 ||
        static_cast<size_t>(PlanRowsListV->indexOfTopLevelItem(row)) >= Flow->rows().size())
        return;
    PlanRowsListV->editItem(row, static_cast<int>(PlanDialogFlow::TO_COLUMN));
}

void TPlanDialog::saveFile(PlanDialogFlow::File file, const std::function<QString()>& ask) {
    if (Flow->fileEnabled(file)) Flow->saveFile(file, ask().toStdString(), &qtui::writeFile);
}

void TPlanDialog::ExportCsvBClick() { saveFile(PlanDialogFlow::File::Rows, AskReportFile); }

void TPlanDialog::SavePlanBClick() { saveFile(PlanDialogFlow::File::Plan, AskPlanSaveFile); }

void TPlanDialog::SaveReportBClick() { saveFile(PlanDialogFlow::File::Report, AskHandoverFile); }

void TPlanDialog::showProgress(size_t done, size_t total) {
    PlanProgressBar->setMaximum(static_cast<int>(std::max<size_t>(total, 1)));
    PlanProgressBar->setValue(static_cast<int>(done));
    // "2 of 3 rows", as the flow says it.
    PlanProgressBar->setFormat(fromCore(PlanDialogFlow::progressText(done, total)));
}

void TPlanDialog::drawDialog() {
    const PlanDialogFlow& flow = *Flow;
    PlanFileEdit->setText(fromCore(flow.source()));
    PlanFileEdit->setToolTip(PlanFileEdit->text());
    PlanRowsListV->clear();
    const int detail = static_cast<int>(PlanDialogFlow::DETAIL_COLUMN);
    if (flow.stage() == PlanDialogStage::Refused) {
        for (const auto& problem : flow.problems()) {
            auto* item = new QTreeWidgetItem(PlanRowsListV);
            item->setText(detail, fromCore(problem));
            for (int c = 0; c <= detail; ++c) item->setToolTip(c, fromCore(problem));
        }
    }
    // A row's To takes typing while the flow takes edits; nothing else does.
    const bool editable = flow.toEditable();
    for (const auto& row : flow.rows()) {
        auto* item = new QTreeWidgetItem(PlanRowsListV);
        qtui::setCells(item, PlanDialogFlow::rowCells(row));
        // Each row's detail whole in its tooltip, with how its mask stands to the network.
        const QString tip = fromCore(PlanDialogFlow::rowTip(row));
        for (int c = 0; c <= detail; ++c) item->setToolTip(c, tip);
        if (editable) item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    for (int c = 0; c < detail; ++c) PlanRowsListV->resizeColumnToContents(c);
    PlanStatusLabel->setText(fromCore(flow.status()));
    showProgress(flow.rowsDone(), flow.rows().size());
    PlanProgressBar->setVisible(flow.stage() == PlanDialogStage::Applying ||
                                flow.stage() == PlanDialogStage::Report);
    ChooseFileB->setEnabled(flow.chooseEnabled());
    ApplyB->setEnabled(flow.applyEnabled());
    ExportCsvB->setEnabled(flow.exportEnabled());
    SavePlanB->setEnabled(flow.savePlanEnabled());
    SaveReportB->setEnabled(flow.saveReportEnabled());
    CloseB->setEnabled(flow.stage() != PlanDialogStage::Applying);
    // Enter applies once the rows are there.
    if (flow.applyEnabled() && !PlanRowsListV->hasFocus()) PlanRowsListV->setFocus();
    repaint();
}
