// The Qt form's commands: the actions of the device list's menu and the menu bar, both
// from the flow's table (VelmoraMenu.h), what their entries do (copies, the export, the
// site report, the dialogs over the window), and the questions and file dialogs that tests
// answer in their place.
#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "AssignDialog.h"
#include "ChangeListing.h"
#include "ChangesDialog.h"
#include "PlanDialog.h"
#include "QtSupport.h"
#include "VelmoraCommandRun.h"
#include "VelmoraForm.h"

using qtui::fromCore;

namespace {

const QString ELLIPSIS = QString(QChar(0x2026));

// The object name of a menu bar entry's action.
QString menuActionName(VelmoraCommand command) {
    switch (command) {
        case VelmoraCommand::ApplyPlan:
            return QStringLiteral("MenuApplyPlanAction");
        case VelmoraCommand::ExportCsv:
            return QStringLiteral("MenuExportCsvAction");
        case VelmoraCommand::Exit:
            return QStringLiteral("MenuExitAction");
        case VelmoraCommand::Refresh:
            return QStringLiteral("MenuRefreshAction");
        case VelmoraCommand::Scan:
            return QStringLiteral("MenuScanAction");
        case VelmoraCommand::JournalFolder:
            return QStringLiteral("MenuJournalFolderAction");
        case VelmoraCommand::About:
            return QStringLiteral("MenuAboutAction");
        case VelmoraCommand::SaveSiteReport:
            return QStringLiteral("MenuSaveSiteReportAction");
        case VelmoraCommand::Changes:
            return QStringLiteral("MenuChangesAction");
        case VelmoraCommand::Copy:
            return QStringLiteral("MenuCopyAction");
        case VelmoraCommand::CopyAll:
            return QStringLiteral("MenuCopyAllAction");
        case VelmoraCommand::AssignAddresses:
            return QStringLiteral("MenuAssignAddressesAction");
        case VelmoraCommand::Separator:
            break;
    }
    return {};
}

}  // namespace

void TFormVelmora::buildActions() {
    CopyAction = new QAction(QStringLiteral("Copy"), this);
    CopyAction->setObjectName(QStringLiteral("CopyAction"));
    CopyAction->setShortcut(QKeySequence::Copy);
    CopyAction->setShortcutVisibleInContextMenu(true);
    CopyAllAction = new QAction(QStringLiteral("Copy all"), this);
    CopyAllAction->setObjectName(QStringLiteral("CopyAllAction"));
    ExportCsvAction = new QAction(QStringLiteral("Export CSV") + ELLIPSIS, this);
    ExportCsvAction->setObjectName(QStringLiteral("ExportCsvAction"));
    connect(CopyAction, &QAction::triggered, this, [this] { CopyActionExecute(); });
    connect(CopyAllAction, &QAction::triggered, this, [this] { CopyAllActionExecute(); });
    connect(ExportCsvAction, &QAction::triggered, this, [this] { ExportCsvActionExecute(); });
    RefreshAction = new QAction(QString::fromUtf8(VelmoraFlow::REFRESH_ENTRY), this);
    RefreshAction->setObjectName(QStringLiteral("RefreshAction"));
    RefreshAction->setCheckable(true);
    connect(RefreshAction, &QAction::triggered, this, [this](bool on) {
        Flow->setRefresh(on);
        RefreshAction->setChecked(Flow->refreshOn());
    });
    RefreshTimer = new QTimer(this);
    RefreshTimer->setObjectName(QStringLiteral("RefreshTimer"));
    RefreshTimer->setInterval(VelmoraFlow::REFRESH_INTERVAL_MS);
    connect(RefreshTimer, &QTimer::timeout, this, [this] { Flow->refreshTick(); });
    ApplyPlanAction = new QAction(QStringLiteral("Apply address plan") + ELLIPSIS, this);
    ApplyPlanAction->setObjectName(QStringLiteral("ApplyPlanAction"));
    connect(ApplyPlanAction, &QAction::triggered, this, [this] { ApplyPlanActionExecute(); });
    SaveSiteReportAction = new QAction(QStringLiteral("Save site report") + ELLIPSIS, this);
    SaveSiteReportAction->setObjectName(QStringLiteral("SaveSiteReportAction"));
    connect(SaveSiteReportAction, &QAction::triggered, this,
            [this] { SaveSiteReportActionExecute(); });
    AssignAddressesAction = new QAction(QStringLiteral("Assign addresses") + ELLIPSIS, this);
    AssignAddressesAction->setObjectName(QStringLiteral("AssignAddressesAction"));
    connect(AssignAddressesAction, &QAction::triggered, this,
            [this] { AssignAddressesActionExecute(); });
    // The context menu's texts, each with its letter, from the flow's table.
    for (const VelmoraMenuEntry& entry : deviceListMenu().entries) {
        if (QAction* action = deviceMenuAction(entry.command))
            action->setText(fromCore(entry.text));
    }
}

void TFormVelmora::setDefaultAnswers() {
    AskYesNo = [](const QString& text, const QString& caption) {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    AskExportFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
                                            QStringLiteral("devices.csv"),
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };
    OpenFolder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    AskSiteReportFile = [this] {
        return QFileDialog::getSaveFileName(
            this, QStringLiteral("Save site report"), QStringLiteral("site-report.html"),
            QStringLiteral("HTML files (*.html *.htm);;All files (*)"));
    };
}

void TFormVelmora::CopyActionExecute() {
    // The selected rows, in the list's order.
    const std::string text = Flow->copySelectedText();
    if (text.empty()) return;
    QGuiApplication::clipboard()->setText(fromCore(text));
}

void TFormVelmora::CopyAllActionExecute() {
    QGuiApplication::clipboard()->setText(fromCore(Flow->copyAllText()));
}

void TFormVelmora::ExportCsvActionExecute() {
    const QString typed = AskExportFile();
    if (typed.isEmpty()) return;
    // A name typed without an extension gets ".csv".
    const QString path = fromCore(VelmoraFlow::exportFilePath(typed.toStdString()));
    // Written to a new file that replaces the old one only once it is complete.
    std::string reason;
    const bool written = qtui::writeWhole(path, Flow->exportCsvText(), reason);
    Flow->exportDone(path.toStdString(), written, reason);
}

QAction* TFormVelmora::deviceMenuAction(VelmoraCommand command) const {
    switch (command) {
        case VelmoraCommand::Copy:
            return CopyAction;
        case VelmoraCommand::CopyAll:
            return CopyAllAction;
        case VelmoraCommand::ExportCsv:
            return ExportCsvAction;
        case VelmoraCommand::SaveSiteReport:
            return SaveSiteReportAction;
        case VelmoraCommand::ApplyPlan:
            return ApplyPlanAction;
        case VelmoraCommand::AssignAddresses:
            return AssignAddressesAction;
        case VelmoraCommand::Refresh:
            return RefreshAction;
        default:
            return nullptr;
    }
}

void TFormVelmora::fillDeviceMenu(QMenu& menu) {
    menu.setObjectName(QStringLiteral("DeviceMenu"));
    // The flow's table: the entries, their order, and whether each can act now.
    for (const VelmoraMenuEntry& entry : deviceListMenu().entries) {
        if (entry.command == VelmoraCommand::Separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = deviceMenuAction(entry.command);
        if (action == nullptr) continue;
        action->setEnabled(Flow->commandEnabled(entry.command));
        menu.addAction(action);
    }
    RefreshAction->setChecked(Flow->refreshOn());
}

void TFormVelmora::showDeviceMenuFromKeyboard() {
    if (Flow->isBusy()) return;
    menuKeyAt_ = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    // Below the current row, a little in; the list's corner when there is none.
    QWidget* viewport = ScanTarvikDevicesListV->viewport();
    QPoint at(8, 0);
    if (QTreeWidgetItem* row = ScanTarvikDevicesListV->currentItem())
        at = ScanTarvikDevicesListV->visualItemRect(row).bottomLeft() + QPoint(8, 0);
    QMenu menu(this);
    fillDeviceMenu(menu);
    menu.exec(viewport->mapToGlobal(at));
}

TPlanDialog* TFormVelmora::openPlanDialog() {
    auto* dialog = new TPlanDialog(this, *Flow, *Scanner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    return dialog;
}

void TFormVelmora::ApplyPlanActionExecute() {
    if (Flow->isBusy()) return;
    openPlanDialog();
}

void TFormVelmora::AssignAddressesActionExecute() {
    const AssignRequest request = Flow->assignAddresses();
    if (request.empty()) return;
    auto* ask = new TAssignDialog(this, request);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowModality(Qt::WindowModal);
    ask->Accepted = [this, ask](const QString& first, const QString& last) {
        const AssignPlan plan = assignPlan(ask->request(), first.toStdString(), last.toStdString());
        if (plan.text.empty()) {
            ask->showReason(fromCore(plan.reason));
            return;
        }
        ask->close();
        // The plan dialog previews the plan at once.
        openPlanDialog()->makePlan(plan.text, plan.what);
    };
    ask->show();
}

void TFormVelmora::SaveSiteReportActionExecute() {
    if (!Flow->commandEnabled(VelmoraCommand::SaveSiteReport)) return;
    const QString typed = AskSiteReportFile();
    if (typed.isEmpty()) return;
    // A name typed without an extension gets ".html".
    const QString path = fromCore(VelmoraFlow::savePath(typed.toStdString(), "html"));
    const std::string html = Flow->siteReportText();
    if (html.empty()) return;
    std::string reason;
    const bool written = qtui::writeWhole(path, html, reason);
    Flow->siteReportDone(path.toStdString(), written, reason);
}

void TFormVelmora::ChangesActionExecute() {
    auto* dialog = new TChangesDialog(this, readChangeListing());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

void TFormVelmora::showDeviceMenu(const QPoint& position) {
    QMenu menu(this);
    fillDeviceMenu(menu);
    menu.exec(ScanTarvikDevicesListV->viewport()->mapToGlobal(position));
}

QAction* TFormVelmora::menuAction(VelmoraCommand command) const {
    const auto it = menuActions_.find(command);
    return it != menuActions_.end() ? it->second : nullptr;
}

void TFormVelmora::buildMenuBar() {
    MainMenuBar = menuBar();
    MainMenuBar->setObjectName(QStringLiteral("MainMenuBar"));
    for (const VelmoraMenu& entries : velmoraMenus()) {
        QMenu* menu = MainMenuBar->addMenu(fromCore(entries.title));
        menu->setObjectName(fromCore(menuText(entries.title)) + QStringLiteral("Menu"));
        connect(menu, &QMenu::aboutToShow, this, [this] { updateMenuBar(); });
        for (const VelmoraMenuEntry& entry : entries.entries) {
            if (entry.command == VelmoraCommand::Separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(fromCore(entry.text));
            action->setObjectName(menuActionName(entry.command));
            if (*entry.shortcut != '\0')
                action->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
            action->setCheckable(entry.checkable);
            const VelmoraCommand command = entry.command;
            connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
            menuActions_[command] = action;
        }
    }
}

void TFormVelmora::updateMenuBar() {
    if (!Flow) return;
    for (const auto& [command, action] : menuActions_) {
        action->setEnabled(Flow->commandEnabled(command));
        if (action->isCheckable()) action->setChecked(Flow->commandChecked(command));
    }
}

void TFormVelmora::runCommand(VelmoraCommand command) {
    if (Flow->isBusy() || !Flow->commandEnabled(command)) {
        updateMenuBar();
        return;
    }
    runVelmoraCommand(*Flow, *this, command);
    updateMenuBar();
}

void TFormVelmora::ExitActionExecute() { close(); }

void TFormVelmora::JournalFolderActionExecute() { OpenFolder(fromCore(Flow->journalFolder())); }

void TFormVelmora::AboutActionExecute() {
    QMessageBox box(QMessageBox::Information, fromCore(VelmoraFlow::ABOUT_CAPTION),
                    fromCore(Flow->aboutText()), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.exec();
}
