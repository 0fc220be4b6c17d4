#include "PlanDialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString ELLIPSIS = QString(QChar(0x2026));

QString fromCore(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TPlanDialog::TPlanDialog(QWidget* parent, VelmoraFlow& window, TRKCScanTarvikDevice& scanner)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PlanDialog"));
    setWindowTitle(QStringLiteral("Apply address plan"));
    resize(760, 380);

    PlanFileEdit = new QLineEdit(this);
    PlanFileEdit->setObjectName(QStringLiteral("PlanFileEdit"));
    PlanFileEdit->setReadOnly(true);
    ChooseFileB = new QPushButton(QStringLiteral("Choose file") + ELLIPSIS, this);
    ChooseFileB->setObjectName(QStringLiteral("ChooseFileB"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Plan:"), this));
    fileRow->addWidget(PlanFileEdit, 1);
    fileRow->addWidget(ChooseFileB);

    PlanRowsListV = new QTreeWidget(this);
    PlanRowsListV->setObjectName(QStringLiteral("PlanRowsListV"));
    PlanRowsListV->setRootIsDecorated(false);
    PlanRowsListV->setSelectionMode(QAbstractItemView::SingleSelection);
    // A long detail (a refusal, a detour) wraps in its column, and shows whole in the
    // row's tooltip.
    PlanRowsListV->setWordWrap(true);
    PlanRowsListV->setUniformRowHeights(false);
    QStringList titles;
    for (const auto& title : PlanDialogFlow::columnTitles()) titles << fromCore(title);
    PlanRowsListV->setHeaderLabels(titles);

    PlanStatusLabel = new QLabel(this);
    PlanStatusLabel->setObjectName(QStringLiteral("PlanStatusLabel"));
    PlanStatusLabel->setWordWrap(true);
    PlanStatusLabel->setTextFormat(Qt::PlainText);
    PlanProgressBar = new QProgressBar(this);
    PlanProgressBar->setObjectName(QStringLiteral("PlanProgressBar"));
    PlanProgressBar->setTextVisible(true);

    ApplyB = new QPushButton(QStringLiteral("Apply"), this);
    ApplyB->setObjectName(QStringLiteral("ApplyB"));
    ExportCsvB = new QPushButton(QStringLiteral("Export CSV") + ELLIPSIS, this);
    ExportCsvB->setObjectName(QStringLiteral("ExportCsvB"));
    CloseB = new QPushButton(QStringLiteral("Close"), this);
    CloseB->setObjectName(QStringLiteral("CloseB"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PlanProgressBar, 1);
    buttons->addWidget(ApplyB);
    buttons->addWidget(ExportCsvB);
    buttons->addWidget(CloseB);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(PlanRowsListV, 1);
    layout->addWidget(PlanStatusLabel);
    layout->addLayout(buttons);

    AskPlanFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Address plan"), QString(),
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };
    AskReportFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
                                            QStringLiteral("plan-report.csv"),
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };
    connect(ChooseFileB, &QPushButton::clicked, this, [this] { ChooseFileBClick(); });
    connect(ApplyB, &QPushButton::clicked, this, [this] { ApplyBClick(); });
    connect(ExportCsvB, &QPushButton::clicked, this, [this] { ExportCsvBClick(); });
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

void TPlanDialog::ChooseFileBClick() {
    const QString path = AskPlanFile();
    if (!path.isEmpty()) openPlan(path);
}

void TPlanDialog::openPlan(const QString& path) { Flow->fileChosen(path.toStdString()); }

void TPlanDialog::ApplyBClick() { Flow->ApplyClick(); }

void TPlanDialog::ExportCsvBClick() {
    const QString path = AskReportFile();
    if (path.isEmpty()) return;
    const std::string csv = Flow->reportCsvText();
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(csv.data(), static_cast<qint64>(csv.size())) ==
                             static_cast<qint64>(csv.size()) &&
                         file.commit();
    Flow->exportDone(path.toStdString(), written);
}

void TPlanDialog::showProgress(size_t done, size_t total) {
    PlanProgressBar->setMaximum(static_cast<int>(std::max<size_t>(total, 1)));
    PlanProgressBar->setValue(static_cast<int>(done));
    // "2 of 3 rows", as the flow says it.
    PlanProgressBar->setFormat(fromCore(PlanDialogFlow::progressText(done, total)));
}

void TPlanDialog::drawDialog() {
    const PlanDialogFlow& flow = *Flow;
    PlanFileEdit->setText(fromCore(flow.path()));
    PlanRowsListV->clear();
    const int detail = PlanRowsListV->columnCount() - 1;
    // Each row's detail whole in its tooltip.
    auto showDetail = [detail](QTreeWidgetItem* item) {
        for (int c = 0; c <= detail; ++c) item->setToolTip(c, item->text(detail));
    };
    if (flow.stage() == PlanDialogStage::Refused) {
        for (const auto& problem : flow.problems()) {
            auto* item = new QTreeWidgetItem(PlanRowsListV);
            item->setText(detail, fromCore(problem));
            showDetail(item);
        }
    }
    for (const auto& row : flow.rows()) {
        auto* item = new QTreeWidgetItem(PlanRowsListV);
        const auto cells = PlanDialogFlow::rowCells(row);
        for (size_t c = 0; c < cells.size(); ++c)
            item->setText(static_cast<int>(c), fromCore(cells[c]));
        showDetail(item);
    }
    for (int c = 0; c < detail; ++c) PlanRowsListV->resizeColumnToContents(c);
    PlanStatusLabel->setText(fromCore(flow.status()));
    showProgress(flow.rowsDone(), flow.rows().size());
    PlanProgressBar->setVisible(flow.stage() == PlanDialogStage::Applying ||
                                flow.stage() == PlanDialogStage::Report);
    ChooseFileB->setEnabled(flow.chooseEnabled());
    ApplyB->setEnabled(flow.applyEnabled());
    ExportCsvB->setEnabled(flow.exportEnabled());
    CloseB->setEnabled(flow.stage() != PlanDialogStage::Applying);
    repaint();
}
