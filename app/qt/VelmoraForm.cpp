#include "VelmoraForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyleHints>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>
#include <cstdlib>
#include <thread>

#include "AssignDialog.h"
#include "ChangeListing.h"
#include "ChangesDialog.h"
#include "DeviceColumns.h"
#include "DeviceOrder.h"
#include "PlanDialog.h"
#include "VelmoraFormLayout.h"
#include "ui_VelmoraForm.h"

namespace {

const QString ELLIPSIS = QString(QChar(0x2026));

// The panes' frames as the desktop's own group boxes draw them: the caption a little in
// from the left, and the top edge of the frame through the middle of the caption, so that
// a control the form places near the top of a pane (the Scan button) sits inside its
// frame.
class PaneStyle : public QProxyStyle {
  public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || box == nullptr)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const QRect& whole = option->rect;
        const int height = box->fontMetrics.height();
        switch (part) {
            case SC_GroupBoxLabel:
                return {whole.left() + kIndent, whole.top(),
                        box->fontMetrics.horizontalAdvance(box->text) + 2 * kPadding, height};
            case SC_GroupBoxFrame:
                return whole.adjusted(0, height / 2, 0, 0);
            case SC_GroupBoxContents:
                return whole.adjusted(kPadding, height, -kPadding, -kPadding);
            default:
                return QProxyStyle::subControlRect(control, option, part, widget);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || box == nullptr) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
        const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
        painter->save();
        // The frame's line stops either side of the caption.
        painter->setClipRegion(QRegion(option->rect) - QRegion(caption));
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(option->palette.color(QPalette::Window).darker(140));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->restore();
        drawItemText(painter, caption.adjusted(kPadding, 0, -kPadding, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option->palette,
                     (option->state & State_Enabled) != 0, box->text, QPalette::WindowText);
    }

  private:
    static constexpr int kIndent = 6;
    static constexpr int kPadding = 2;
};

// The width a header section needs for its title, with room for the sort mark or not,
// in the header's font and style.
int headerWidthFor(QHeaderView* header, const QString& title, bool sortMark) {
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    option.text = title;
    option.fontMetrics = header->fontMetrics();
    option.sortIndicator = sortMark ? QStyleOptionHeader::SortDown : QStyleOptionHeader::None;
    return header->style()
        ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header)
        .width();
}

// The room a list's cell leaves on both sides of its text.
int cellMargins(const QTreeWidget* view) {
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
}

// The widest text a MAC or an address cell can show in the list's font: every digit
// the widest of the digits it may be.
int widestCell(const QTreeWidget* view, std::string_view key) {
    const QFontMetrics metrics = view->fontMetrics();
    auto widest = [&metrics](const char* digits) {
        int most = 0;
        for (const char* d = digits; *d != '\0'; ++d)
            most = std::max(most, metrics.horizontalAdvance(QChar(*d)));
        return most;
    };
    if (key == "mac")
        return 12 * widest("0123456789ABCDEF") + 5 * metrics.horizontalAdvance(QChar('-'));
    if (key == "ip") return 12 * widest("0123456789") + 3 * metrics.horizontalAdvance(QChar('.'));
    return 0;
}

// The device list's column named by its key, among the window's columns.
int deviceColumnOf(std::string_view key) { return velmoraFormLayout().deviceColumn(key); }

QRect qtRect(const FormRect& r) { return {r.left, r.top, r.width, r.height}; }
QColor qtColour(const FormColour& c) { return {c.red, c.green, c.blue}; }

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

QString fromCore(const std::string& text) { return QString::fromStdString(text); }

// The list's columns: the form's titles and widths. The rows come in the flow's order;
// the list sorts nothing itself.
void setupListView(QTreeWidget* view, const std::vector<FormColumn>& columns) {
    QStringList titles;
    for (const FormColumn& column : columns) titles << fromCore(column.title);
    view->setHeaderLabels(titles);
    view->header()->setStretchLastSection(false);
    for (size_t c = 0; c < columns.size(); ++c)
        view->setColumnWidth(static_cast<int>(c), columns[c].width);
    view->setSortingEnabled(false);
    view->header()->setSectionsClickable(false);
    view->header()->setSortIndicatorShown(false);
}

// The controls' places, sizes and texts as the form describes them.
void applyFormLayout(QMainWindow* form, const VelmoraFormLayout& layout) {
    form->setObjectName(QStringLiteral("FormVelmora"));
    form->setWindowTitle(fromCore(layout.caption));
    form->resize(layout.designSize.width, layout.designSize.height);
    for (const FormControl& c : layout.controls) {
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(c.name));
        if (widget == nullptr) continue;
        widget->setGeometry(qtRect(c.place));
        const QString text =
            QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size()));
        if (auto* pane = qobject_cast<QGroupBox*>(widget)) pane->setTitle(text);
        if (auto* button = qobject_cast<QPushButton*>(widget)) button->setText(text);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(text);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(text);
            if (c.wraps()) {
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            }
            if (c.red()) {
                QPalette red = label->palette();
                red.setColor(QPalette::WindowText, Qt::red);
                label->setPalette(red);
            }
        }
    }
}

// One row per record, added to the rows already there, with its cells.
template <class Record, class Cells>
void addRows(QTreeWidget* view, const TFormVelmora* form, TListCompareHandler compare,
             const std::vector<const Record*>& records, Cells cellsOf) {
    for (const Record* record : records) {
        auto* row = new TVelmoraListItem<Record>(view, form, compare, record);
        const std::vector<std::string> cells = cellsOf(*record);
        for (size_t c = 0; c < cells.size(); ++c)
            row->setText(static_cast<int>(c), fromCore(cells[c]));
    }
}

// Two rows of one list in the order of their records; a row without a record (the
// "Processing..." row, alone in its list) by its caption.
template <class Record>
int compareRows(const QTreeWidgetItem* item1, const QTreeWidgetItem* item2,
                int (*compare)(const Record&, const Record&)) {
    using Row = TVelmoraListItem<Record>;
    const auto* row1 = item1->type() == Row::ItemType ? static_cast<const Row*>(item1) : nullptr;
    const auto* row2 = item2->type() == Row::ItemType ? static_cast<const Row*>(item2) : nullptr;
    if (row1 != nullptr && row2 != nullptr && row1->Data != nullptr && row2->Data != nullptr)
        return compare(*row1->Data, *row2->Data);
    return compareText(item1->text(0).toStdString(), item2->text(0).toStdString());
}

bool isUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// Installed on the application while the window is at work: every input meant for
// the window (its native window or any of its widgets) is dropped as it arrives,
// so none waits to act once the work is over. Other windows, such as the
// journal's boxes, get theirs.
class InputBlocker : public QObject {
  public:
    explicit InputBlocker(QWidget* form) : form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isUserInput(event->type())) return false;
        if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == form_;
        if (auto* window = qobject_cast<QWindow*>(watched)) return window == form_->windowHandle();
        return false;
    }

  private:
    QWidget* form_;
};

}  // namespace

TFormVelmora::TFormVelmora(QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TFormVelmora>()),
      inputBlocker_(std::make_unique<InputBlocker>(this)) {
    ui_->setupUi(this);
    const VelmoraFormLayout& layout = velmoraFormLayout();
    applyFormLayout(this, layout);
    ScanNetBoardGB = ui_->ScanNetBoardGB;
    ScanDeviceGB = ui_->ScanDeviceGB;
    VelmoraDeviceGB = ui_->VelmoraDeviceGB;
    VelmoraDeviceB = ui_->VelmoraDeviceB;
    IPAdd0_Edit = ui_->IPAdd0_Edit;
    IPAdd1_Edit = ui_->IPAdd1_Edit;
    IPAdd2_Edit = ui_->IPAdd2_Edit;
    IPAdd3_Edit = ui_->IPAdd3_Edit;
    Label8 = ui_->Label8;
    Label9 = ui_->Label9;
    MACAddress_Label = ui_->MACAddress_Label;
    BackB = ui_->BackB;
    BScan = ui_->BScan;
    NetBoardBackB = ui_->NetBoardBackB;
    ScanTarvikDevicesListV = ui_->ScanTarvikDevicesListV;
    ScanNetworkBoardListV = ui_->ScanNetworkBoardListV;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    Label4 = ui_->Label4;
    StatusBar1 = ui_->StatusBar1;
    DeviceText_Label = ui_->DeviceText_Label;
    Mask_Label = ui_->Mask_Label;
    Mask_Combo = ui_->Mask_Combo;
    MaskNote_Label = ui_->MaskNote_Label;

    QFont formFont(fromCore(layout.fontName));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(layout.fontPixels);
    setFont(formFont);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    setupListView(ScanTarvikDevicesListV, layout.deviceColumns);
    setupListView(ScanNetworkBoardListV, layout.adapterColumns);
    // The device list: sorted by the column whose header is clicked (the flow's order,
    // drawn with the header's sort mark), several rows taken at once, its Name column
    // taking the width that is left.
    {
        QHeaderView* header = ScanTarvikDevicesListV->header();
        ScanTarvikDevicesListV->setSelectionMode(QAbstractItemView::ExtendedSelection);
        header->setSectionsClickable(true);
        header->setSortIndicatorShown(true);
        header->setStretchLastSection(false);
        header->setSectionResizeMode(deviceColumnOf("name"), QHeaderView::Stretch);
        connect(header, &QHeaderView::sectionClicked, this,
                [this](int column) { ScanTarvikDevicesListVColumnClick(column); });
        connect(ScanTarvikDevicesListV, &QTreeWidget::itemSelectionChanged, this, [this] {
            if (drawingRows_) return;
            std::vector<const TRKCTarvikDevice*> selected;
            for (QTreeWidgetItem* item : ScanTarvikDevicesListV->selectedItems()) {
                const auto* row = dynamic_cast<const TDeviceListItem*>(item);
                if (row != nullptr && row->Data != nullptr) selected.push_back(row->Data);
            }
            Flow->selectionChanged(selected);
        });
    }
    // The panes' frames hold what the form places in them.
    auto* paneStyle = new PaneStyle;
    paneStyle->setParent(this);
    for (QGroupBox* box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB}) box->setStyle(paneStyle);

    // The status line takes the room left of the version panel; a long text is cut
    // there rather than widening the window.
    StatusLine = new QLabel(StatusBar1);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addWidget(StatusLine, 1);
    VersionPanel = new QLabel(fromCore(layout.versionText), StatusBar1);
    VersionPanel->setObjectName(QStringLiteral("VersionPanel"));
    VersionPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    VersionPanel->setMinimumWidth(layout.versionPanelWidth);
    StatusBar1->addPermanentWidget(VersionPanel);
    StatusBar1->setFixedHeight(layout.statusBarHeight);

    // The change pane's mask choice goes to the flow.
    connect(Mask_Combo, &QComboBox::activated, this,
            [this](int index) { Flow->MaskChoiceChange(static_cast<size_t>(index)); });
    // Escape leaves the adapter pane and the change pane for the scan pane.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { Flow->EscapePressed(); });

    connect(BScan, &QPushButton::clicked, this, [this] { BScanClick(BScan); });
    connect(BackB, &QPushButton::clicked, this, [this] { BackBClick(BackB); });
    connect(NetBoardBackB, &QPushButton::clicked, this, [this] { BackBClick(NetBoardBackB); });
    connect(VelmoraDeviceB, &QPushButton::clicked, this,
            [this] { VelmoraDeviceBClick(VelmoraDeviceB); });
    // A list view's click is a press and a release in it, on a row or on empty space.
    ScanTarvikDevicesListV->viewport()->installEventFilter(this);
    ScanNetworkBoardListV->viewport()->installEventFilter(this);
    // Enter in a list, Ctrl+C in the device list; Enter on the change pane's buttons.
    ScanTarvikDevicesListV->installEventFilter(this);
    ScanNetworkBoardListV->installEventFilter(this);
    BackB->installEventFilter(this);
    VelmoraDeviceB->installEventFilter(this);
    // Enter in an address box presses the change button.
    for (QLineEdit* edit : {IPAdd0_Edit, IPAdd1_Edit, IPAdd2_Edit, IPAdd3_Edit}) {
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (VelmoraDeviceB->isEnabled() && VelmoraDeviceGB->isVisible())
                VelmoraDeviceB->click();
        });
    }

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
    ScanTarvikDevicesListV->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ScanTarvikDevicesListV, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showDeviceMenu(position); });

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

    // The order of reading: in each pane from the top left.
    setTabOrder(BScan, ScanTarvikDevicesListV);
    setTabOrder(NetBoardBackB, ScanNetworkBoardListV);
    QWidget* const changePane[] = {IPAdd0_Edit, IPAdd1_Edit, IPAdd2_Edit,   IPAdd3_Edit,
                                   Mask_Combo,  BackB,       VelmoraDeviceB};
    for (size_t i = 0; i + 1 < std::size(changePane); ++i)
        setTabOrder(changePane[i], changePane[i + 1]);

    Scanner = VelmoraFlow::makeScanner();
    VelmoraView view;
    view.draw = [this](unsigned parts) { drawScreen(parts); };
    view.runWork = [this](const std::function<void()>& work) { runWork(work); };
    view.busyChanged = [this](bool busy) { busy ? beginBusy() : endBusy(); };
    view.ask = [this](const VelmoraQuestion& question) {
        return AskYesNo(fromCore(question.text), fromCore(question.caption)) != QMessageBox::No;
    };
    view.close = [this] { QTimer::singleShot(0, this, &QWidget::close); };
    view.refreshTimer = [this](bool on) {
        if (on) {
            RefreshTimer->start();
        } else {
            RefreshTimer->stop();
        }
        RefreshAction->setChecked(on);
        updateMenuBar();
    };
    Flow = std::make_unique<VelmoraFlow>(*Scanner, std::move(view));
    // The order the user chose last time.
    Flow->setOrderText(QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
                           .value(ORDER_SETTING)
                           .toString()
                           .toStdString());
    buildMenuBar();
    fitColumns();
    updateMenuBar();
}

TFormVelmora::~TFormVelmora() {
    // Work still under way ends first: the worker uses the scanner.
    while (working_.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (blocking_) qApp->removeEventFilter(inputBlocker_.get());
    // The rows point into the scanner's lists: empty the views first, then free
    // the records with the scanner.
    ScanTarvikDevicesListV->clear();
    ScanNetworkBoardListV->clear();
    Flow.reset();
    Scanner.reset();
}

void TFormVelmora::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A show that the window system sends (a restore, say) is no new start.
    if (!event->spontaneous()) FormShow(this);
}

void TFormVelmora::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The window manager's frame may arrive after the first show.
    if (shown_) fitOuterSize();
}

void TFormVelmora::closeEvent(QCloseEvent* event) {
    // Work under way is let finish; the window closes once it has returned.
    if (!Flow->closeRequested()) {
        event->ignore();
        return;
    }
    // The size the user gave the window, for the next start.
    if (firstClientSize_.isValid())
        QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
            .setValue(SIZE_SETTING, size());
    QMainWindow::closeEvent(event);
}

void TFormVelmora::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layOutPanes();
}

void TFormVelmora::layOutPanes() {
    if (!firstClientSize_.isValid()) return;
    const QSize grown = (size() - firstClientSize_).expandedTo(QSize(0, 0));
    const int dx = grown.width();
    const int dy = grown.height();
    const VelmoraFormLayout& layout = velmoraFormLayout();
    // The panes on one rectangle, the lists filling them, the Scan button at the right,
    // the change pane's buttons at the bottom right: as the form says.
    for (const FormControl& c : layout.controls) {
        if (c.growth == FormGrowth::None) continue;
        auto* widget = findChild<QWidget*>(QString::fromLatin1(c.name));
        if (widget == nullptr) continue;
        if (c.kind == FormControlKind::Pane) {
            const QRect first = qtRect(layout.firstPane);
            widget->setGeometry(QRect(first.topLeft(), first.size() + grown));
        } else {
            widget->setGeometry(qtRect(c.grown(dx, dy)));
        }
    }
}

void TFormVelmora::beginBusy() {
    blocking_ = true;
    pressView_ = nullptr;
    pressItem_ = nullptr;
    pressPane_ = nullptr;
    qApp->installEventFilter(inputBlocker_.get());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    updateMenuBar();
}

void TFormVelmora::endBusy() {
    // Input that reached the application while the work ran is dropped now, with
    // the blocker still in place.
    QCoreApplication::processEvents();
    blocking_ = false;
    qApp->removeEventFilter(inputBlocker_.get());
    QGuiApplication::restoreOverrideCursor();
    pressView_ = nullptr;
    pressItem_ = nullptr;
    pressPane_ = nullptr;
    updateMenuBar();
}

void TFormVelmora::runWork(const std::function<void()>& work) {
    // What the flow drew is seen while the work blocks.
    repaint();
    working_.store(true);
    std::thread worker([this, &work] {
        work();
        working_.store(false);
        // Wakes this thread's loop below.
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
    });
    while (working_.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
}

void TFormVelmora::setStatus(const QString& text) {
    StatusLine->setText(text);
    StatusLine->setToolTip(text);
}

bool TFormVelmora::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && firstExposurePending_ &&
        windowHandle()->isExposed()) {
        // The window's first time on screen: painted once this exposure has been handled.
        firstExposurePending_ = false;
        QTimer::singleShot(0, this, [] { notePaintTime("window"); });
        return false;
    }
    if (watched == ScanTarvikDevicesListV && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // The window system's event for the menu key that opened the menu already is
        // passed over; one of its own opens the menu at the current row.
        const auto now = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
        if (now - menuKeyAt_ > 1000) showDeviceMenuFromKeyboard();
        return true;
    }
    for (QTreeWidget* view : {ScanTarvikDevicesListV, ScanNetworkBoardListV}) {
        if (watched == view->viewport()) {
            const QEvent::Type type = event->type();
            if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
                type != QEvent::MouseButtonDblClick)
                return false;
            return listViewMouse(view, static_cast<QMouseEvent*>(event));
        }
        if (watched == view && event->type() == QEvent::KeyPress)
            return listViewKey(view, static_cast<QKeyEvent*>(event));
    }
    if ((watched == BackB || watched == VelmoraDeviceB) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = static_cast<QPushButton*>(watched);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// A row is taken by a press and a release on it in the pane that was shown when the
// press began. The second press of a double-click that began on another pane, and
// the double-click itself, take nothing.
bool TFormVelmora::listViewMouse(QTreeWidget* view, QMouseEvent* mouse) {
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint point = mouse->position().toPoint();
    QTreeWidgetItem* item = view->itemAt(point);

    switch (mouse->type()) {
        case QEvent::MouseButtonPress: {
            const quint64 interval =
                static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
            const bool secondOfDouble = lastPressPane_ != nullptr &&
                                        lastPressPane_ != shownPane() &&
                                        mouse->timestamp() - lastPressTime_ <= interval;
            lastPressTime_ = mouse->timestamp();
            lastPressPane_ = shownPane();
            lastPressView_ = view;
            if (secondOfDouble) {
                pressView_ = nullptr;
                lastPressPane_ = nullptr;
                swallowRelease_ = true;
                return true;
            }
            pressView_ = view;
            pressItem_ = item;
            pressPane_ = shownPane();
            swallowRelease_ = false;
            // A press on empty space leaves no row selected, as in a list of the
            // desktop's own.
            if (item == nullptr) view->clearSelection();
            return false;
        }
        case QEvent::MouseButtonDblClick: {
            // The second press of a double-click: it takes nothing, and on another pane
            // than the first press it does not even reach the list.
            const bool samePane = lastPressPane_ == shownPane() && lastPressView_ == view;
            pressView_ = nullptr;
            lastPressPane_ = nullptr;
            if (samePane && !swallowRelease_) return false;
            swallowRelease_ = true;
            return true;
        }
        default:
            break;
    }

    // The release.
    const bool click = pressView_ == view && pressItem_ == item && pressPane_ == shownPane() &&
                       view->isVisible() && view->isEnabled();
    pressView_ = nullptr;
    pressItem_ = nullptr;
    pressPane_ = nullptr;
    if (swallowRelease_) {
        swallowRelease_ = false;
        return true;
    }
    if (!click) return false;
    // A Shift or Ctrl click takes rows into the selection, or out of it; it opens nothing.
    if (mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) return false;
    if (view == ScanTarvikDevicesListV) {
        ScanTarvikDevicesListVClick(ScanTarvikDevicesListV);
    } else {
        ScanNetworkBoardListVClick(ScanNetworkBoardListV);
    }
    return false;
}

bool TFormVelmora::listViewKey(QTreeWidget* view, QKeyEvent* key) {
    if (view == ScanTarvikDevicesListV && key->matches(QKeySequence::Copy)) {
        CopyActionExecute();
        return true;
    }
    if (view == ScanTarvikDevicesListV && key->matches(QKeySequence::SelectAll)) {
        Flow->selectAllDevices();
        return true;
    }
    // The context menu from the keyboard: the Menu key, Shift+F10.
    if (view == ScanTarvikDevicesListV &&
        (key->key() == Qt::Key_Menu ||
         (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier))) {
        showDeviceMenuFromKeyboard();
        return true;
    }
    if (view == ScanTarvikDevicesListV && typeAheadKey(key)) return true;
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Enter on a row does what a click on it does.
    if (view->selectedItems().isEmpty() || !view->isVisible()) return true;
    if (view == ScanTarvikDevicesListV) {
        ScanTarvikDevicesListVClick(ScanTarvikDevicesListV);
    } else {
        ScanNetworkBoardListVClick(ScanNetworkBoardListV);
    }
    return true;
}

void TFormVelmora::selectFlowRows(const TRKCTarvikDevice* current) {
    const std::vector<const TRKCTarvikDevice*> selected = Flow->selectedDevices();
    QTreeWidgetItem* currentRow = nullptr;
    ScanTarvikDevicesListV->clearSelection();
    for (int i = 0; i < ScanTarvikDevicesListV->topLevelItemCount(); ++i) {
        auto* row = static_cast<TDeviceListItem*>(ScanTarvikDevicesListV->topLevelItem(i));
        if (std::find(selected.begin(), selected.end(), row->Data) == selected.end()) continue;
        row->setSelected(true);
        if (currentRow == nullptr || row->Data == current) currentRow = row;
    }
    if (currentRow != nullptr)
        ScanTarvikDevicesListV->setCurrentItem(currentRow, 0, QItemSelectionModel::NoUpdate);
}

void TFormVelmora::selectDeviceRow(const TRKCTarvikDevice* device) {
    if (device == nullptr) return;
    for (int i = 0; i < ScanTarvikDevicesListV->topLevelItemCount(); ++i) {
        auto* row = static_cast<TDeviceListItem*>(ScanTarvikDevicesListV->topLevelItem(i));
        if (row->Data != device) continue;
        ScanTarvikDevicesListV->setCurrentItem(row);
        row->setSelected(true);
        ScanTarvikDevicesListV->scrollToItem(row);
        return;
    }
}

bool TFormVelmora::typeAheadKey(QKeyEvent* key) {
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // Keys that come close together make one text, as in a list of the desktop's own.
    const auto now = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    if (now - typedAt_ > static_cast<quint64>(QApplication::keyboardInputInterval()))
        typed_.clear();
    typed_ += text;
    typedAt_ = now;
    selectDeviceRow(Flow->typeAhead(typed_.toStdString()));
    return true;
}

void TFormVelmora::fitOuterSize() {
    // The first size is the least; the frame, once the window manager gives it, is
    // taken off it. What the user added stays.
    const QSize frame = frameGeometry().size() - geometry().size();
    // The form keeps its layout below the menu bar.
    const VelmoraFormLayout& layout = velmoraFormLayout();
    const QSize client(layout.windowWidth - frame.width(),
                       layout.windowHeight - frame.height() + MainMenuBar->sizeHint().height());
    if (firstClientSize_ == client) return;
    QSize wanted = client;
    if (!firstClientSize_.isValid()) {
        const QSize kept = QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
                               .value(SIZE_SETTING)
                               .toSize();
        if (kept.isValid()) wanted = kept.expandedTo(client);
    } else {
        wanted = client + (size() - firstClientSize_).expandedTo(QSize(0, 0));
    }
    firstClientSize_ = client;
    setMinimumSize(client);
    resize(wanted);
    layOutPanes();
}

void TFormVelmora::showOnlyPane(QGroupBox* pane) {
    for (QGroupBox* box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB}) {
        if (box != pane) box->hide();
    }
    pane->show();
}

QGroupBox* TFormVelmora::shownPane() const {
    for (QGroupBox* box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB}) {
        if (box->isVisible()) return box;
    }
    return nullptr;
}

void TFormVelmora::FormShow(QObject*) {
    // The three panes on one rectangle, which grows with the window.
    for (QGroupBox* box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB})
        box->setGeometry(qtRect(velmoraFormLayout().firstPane));

    fitOuterSize();
    shown_ = true;
    if (QScreen* desktop = screen()) {
        QRect outer = frameGeometry();
        outer.moveCenter(desktop->availableGeometry().center());
        move(outer.topLeft());
    }

    ScanTarvikDevicesListV->setEnabled(true);
    Flow->FormShow();
    if (QWindow* window = windowHandle()) {
        firstExposurePending_ = !window->isExposed();
        if (!firstExposurePending_) QTimer::singleShot(0, this, [] { notePaintTime("window"); });
        window->removeEventFilter(this);
        window->installEventFilter(this);
    }
    // The first scan starts at once, as soon as the event loop runs: the window comes on
    // screen while it runs, with the "Processing..." row that the scan draws first.
    QTimer::singleShot(0, this, [this] { startScan(); });
}

void TFormVelmora::startScan() {
    // A scan that the user started meanwhile stands for it; other work is let finish.
    if (Flow->startScanDone()) return;
    if (Flow->isBusy()) {
        QTimer::singleShot(50, this, [this] { startScan(); });
        return;
    }
    repaint();
    Flow->startScan();
}

void TFormVelmora::BScanClick(QObject*) { Flow->BScanClick(); }

void TFormVelmora::ScanTarvikDevicesListVClick(QObject*) {
    Flow->ScanTarvikDevicesListVClick(selectedDevice());
}

void TFormVelmora::ScanNetworkBoardListVClick(QObject*) {
    Flow->ScanNetworkBoardListVClick(selectedNetBoard());
}

void TFormVelmora::BackBClick(QObject*) { Flow->BackBClick(); }

void TFormVelmora::VelmoraDeviceBClick(QObject*) {
    Flow->VelmoraDeviceBClick({IPAdd0_Edit->text().toStdString(), IPAdd1_Edit->text().toStdString(),
                               IPAdd2_Edit->text().toStdString(),
                               IPAdd3_Edit->text().toStdString()});
}

void TFormVelmora::drawScreen(unsigned parts) {
    const VelmoraFlow& flow = *Flow;
    if (parts & SCREEN_PANE) {
        switch (flow.pane()) {
            case VelmoraPane::Scan:
                showOnlyPane(ScanDeviceGB);
                // Back from a pane without a new scan: the device picked stays selected.
                if (flow.keepListPlace() && flow.deviceToSelect() != nullptr) {
                    drawingRows_ = true;
                    selectDeviceRow(flow.deviceToSelect());
                    drawingRows_ = false;
                }
                break;
            case VelmoraPane::Adapter:
                showOnlyPane(ScanNetBoardGB);
                break;
            case VelmoraPane::Change:
                showOnlyPane(VelmoraDeviceGB);
                break;
        }
    }
    if (parts & SCREEN_DEVICES) {
        drawingRows_ = true;
        QScrollBar* scroll = ScanTarvikDevicesListV->verticalScrollBar();
        // The scroll place of the rows shown (not of a "Processing..." row alone).
        const QTreeWidgetItem* first = ScanTarvikDevicesListV->topLevelItem(0);
        const bool rowsShown =
            first != nullptr && static_cast<const TDeviceListItem*>(first)->Data != nullptr;
        if (flow.keepListPlace() && rowsShown) keptScroll_ = scroll->value();
        ScanTarvikDevicesListV->clear();
        if (flow.processing()) {
            auto* processing =
                new TDeviceListItem(ScanTarvikDevicesListV, this,
                                    &TFormVelmora::ScanTarvikDevicesListVCompare, nullptr);
            processing->setText(0, QString::fromUtf8(VelmoraFlow::PROCESSING));
        } else {
            // In the flow's order, which the compare handler gives too.
            addRows(ScanTarvikDevicesListV, this, &TFormVelmora::ScanTarvikDevicesListVCompare,
                    flow.devices(),
                    [&flow](const TRKCTarvikDevice& device) { return flow.rowCells(device); });
            markDeviceRows();
            fitNetworkColumn();
            // The first scan's list, painted at once (for the start's benchmark).
            if (flow.startScanDone() && std::getenv("VELMORA_PAINT_TIMES") != nullptr) {
                ScanTarvikDevicesListV->viewport()->repaint();
                notePaintTime("list");
            }
            if (flow.keepListPlace()) {
                // The list where it was, the devices selected as before (or the device
                // acted on, then in view).
                ScanTarvikDevicesListV->doItemsLayout();
                scroll->setValue(keptScroll_);
                selectFlowRows(flow.deviceToSelect());
                if (flow.deviceToSelect() != nullptr) selectDeviceRow(flow.deviceToSelect());
            }
        }
        const DeviceListOrder& order = flow.order();
        ScanTarvikDevicesListV->header()->setSortIndicator(
            static_cast<int>(order.column()),
            order.descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
        drawingRows_ = false;
    }
    if (parts & SCREEN_SELECTION) {
        drawingRows_ = true;
        selectFlowRows(nullptr);
        drawingRows_ = false;
    }
    if (parts & SCREEN_ADAPTERS) {
        ScanNetworkBoardListV->clear();
        addRows(ScanNetworkBoardListV, this, &TFormVelmora::ScanNetworkBoardListVCompare,
                flow.adapters(), &VelmoraFlow::adapterCells);
        for (int i = 0; i < ScanNetworkBoardListV->topLevelItemCount(); ++i) {
            auto* row = static_cast<TNetBoardListItem*>(ScanNetworkBoardListV->topLevelItem(i));
            if (flow.adapterToSelect() != nullptr && row->Data == flow.adapterToSelect()) {
                ScanNetworkBoardListV->setCurrentItem(row);
                row->setSelected(true);
                ScanNetworkBoardListV->scrollToItem(row);
                break;
            }
        }
    }
    if (parts & SCREEN_CHANGE) {
        MACAddress_Label->setText(fromCore(flow.macText()));
        DeviceText_Label->setText(fromCore(flow.deviceText()));
        DeviceText_Label->setToolTip(DeviceText_Label->text());
        const QSignalBlocker quiet(Mask_Combo);
        Mask_Combo->clear();
        for (const std::string& choice : flow.maskChoices()) Mask_Combo->addItem(fromCore(choice));
        Mask_Combo->setCurrentIndex(static_cast<int>(flow.maskChoice()));
        MaskNote_Label->setText(fromCore(flow.maskNote()));
        QLineEdit* const boxes[] = {IPAdd0_Edit, IPAdd1_Edit, IPAdd2_Edit, IPAdd3_Edit};
        for (size_t i = 0; i < 4; ++i) boxes[i]->setText(fromCore(flow.addressBoxes()[i]));
    }
    if (parts & SCREEN_BUTTONS) {
        BScan->setEnabled(flow.scanEnabled());
        VelmoraDeviceB->setEnabled(flow.changeButtonsEnabled());
        BackB->setEnabled(flow.changeButtonsEnabled());
    }
    if (parts & SCREEN_STATUS) setStatus(fromCore(flow.status()));
    if (parts & SCREEN_FOCUS) {
        switch (flow.focus()) {
            case VelmoraFocus::DeviceList:
                ScanTarvikDevicesListV->setFocus();
                break;
            case VelmoraFocus::AdapterList:
                ScanNetworkBoardListV->setFocus();
                break;
            case VelmoraFocus::LastAddressBox:
                IPAdd3_Edit->setFocus();
                IPAdd3_Edit->selectAll();
                break;
        }
    }
    updateMenuBar();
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
    const std::string csv = Flow->exportCsvText();
    // Written to a new file that replaces the old one only once it is complete.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(csv.data(), static_cast<qint64>(csv.size())) ==
                             static_cast<qint64>(csv.size()) &&
                         file.commit();
    Flow->exportDone(path.toStdString(), written,
                     written ? std::string() : file.errorString().toStdString());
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

void TFormVelmora::markDeviceRows() {
    const VelmoraFormLayout& layout = velmoraFormLayout();
    const QBrush added(qtColour(layout.newRowTint));
    const QBrush changed(qtColour(layout.changedCellTint));
    const QBrush gone(palette().color(QPalette::Disabled, QPalette::Text));
    const QBrush shared(qtColour(layout.sharedRowTint));
    for (int i = 0; i < ScanTarvikDevicesListV->topLevelItemCount(); ++i) {
        auto* row = dynamic_cast<TDeviceListItem*>(ScanTarvikDevicesListV->topLevelItem(i));
        if (row == nullptr || row->Data == nullptr) continue;
        const VelmoraRowMarks marks = Flow->rowMarks(*row->Data);
        for (int c = 0; c < row->columnCount(); ++c) {
            const bool cellChanged = static_cast<size_t>(c) < marks.changedColumns.size() &&
                                     marks.changedColumns[static_cast<size_t>(c)];
            if (marks.mark == VelmoraRowMark::New) row->setBackground(c, added);
            if (marks.shared) row->setBackground(c, shared);
            if (cellChanged) row->setBackground(c, changed);
            if (marks.mark == VelmoraRowMark::Vanished) row->setForeground(c, gone);
        }
        // When a greyed device was last seen, the other devices at its address.
        const QString tip = fromCore(Flow->rowTip(*row->Data));
        if (!tip.isEmpty()) {
            for (int c = 0; c < row->columnCount(); ++c) row->setToolTip(c, tip);
        }
    }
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
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(html.data(), static_cast<qint64>(html.size())) ==
                             static_cast<qint64>(html.size()) &&
                         file.commit();
    Flow->siteReportDone(path.toStdString(), written,
                         written ? std::string() : file.errorString().toStdString());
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

int TFormVelmora::ScanTarvikDevicesListVCompare(const QTreeWidgetItem* item1,
                                                const QTreeWidgetItem* item2) const {
    // The flow's order: the MAC text unless the user chose a column.
    using Row = TDeviceListItem;
    const auto* row1 = item1->type() == Row::ItemType ? static_cast<const Row*>(item1) : nullptr;
    const auto* row2 = item2->type() == Row::ItemType ? static_cast<const Row*>(item2) : nullptr;
    if (row1 != nullptr && row2 != nullptr && row1->Data != nullptr && row2->Data != nullptr)
        return Flow->compareListed(*row1->Data, *row2->Data);
    return compareRows(item1, item2, &compareDevices);
}

void TFormVelmora::ScanTarvikDevicesListVColumnClick(int column) {
    if (column < 0) return;
    const size_t before = Flow->order().column();
    Flow->ScanTarvikDevicesListVColumnClick(static_cast<size_t>(column));
    // The header marks the flow's order, also where the click changed nothing.
    const DeviceListOrder& order = Flow->order();
    ScanTarvikDevicesListV->header()->setSortIndicator(
        static_cast<int>(order.column()),
        order.descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
        .setValue(ORDER_SETTING, fromCore(order.text()));
    if (Flow->order().column() != before) fitColumns();
}

void TFormVelmora::fitColumns() {
    // Each column holds its title, and the sorted one its sort mark too, in the header's
    // font, and a MAC or an address whole: never narrower than the form's width for it.
    const auto fit = [](QTreeWidget* view, const std::vector<FormColumn>& columns, int sorted) {
        QHeaderView* header = view->header();
        for (int c = 0; c < view->columnCount() && c < static_cast<int>(columns.size()); ++c) {
            const FormColumn& column = columns[static_cast<size_t>(c)];
            if (column.fills) continue;
            const int title = headerWidthFor(header, view->headerItem()->text(c), c == sorted);
            const int cell = widestCell(view, column.key) + cellMargins(view);
            view->setColumnWidth(c, std::max({column.width, title, cell}));
        }
    };
    const VelmoraFormLayout& layout = velmoraFormLayout();
    fit(ScanTarvikDevicesListV, layout.deviceColumns, static_cast<int>(Flow->order().column()));
    fit(ScanNetworkBoardListV, layout.adapterColumns, -1);
    fitNetworkColumn();
}

void TFormVelmora::fitNetworkColumn() {
    const int network = deviceColumnOf("network");
    const QFontMetrics metrics = ScanTarvikDevicesListV->fontMetrics();
    // The networks listed, as the rows show them.
    int widest = 0;
    for (int i = 0; i < ScanTarvikDevicesListV->topLevelItemCount(); ++i) {
        const auto* row =
            static_cast<const TDeviceListItem*>(ScanTarvikDevicesListV->topLevelItem(i));
        if (row->Data == nullptr) continue;
        widest = std::max(widest, metrics.horizontalAdvance(row->text(network)));
    }
    const int title = headerWidthFor(ScanTarvikDevicesListV->header(),
                                     ScanTarvikDevicesListV->headerItem()->text(network),
                                     static_cast<int>(Flow->order().column()) == network);
    ScanTarvikDevicesListV->setColumnWidth(
        network, std::max(title, widest + cellMargins(ScanTarvikDevicesListV)));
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
    switch (command) {
        case VelmoraCommand::ApplyPlan:
            ApplyPlanActionExecute();
            break;
        case VelmoraCommand::ExportCsv:
            ExportCsvActionExecute();
            break;
        case VelmoraCommand::Exit:
            close();
            break;
        case VelmoraCommand::Refresh:
            Flow->setRefresh(!Flow->refreshOn());
            RefreshAction->setChecked(Flow->refreshOn());
            break;
        case VelmoraCommand::Scan:
            BScanClick();
            break;
        case VelmoraCommand::JournalFolder:
            OpenFolder(fromCore(Flow->journalFolder()));
            break;
        case VelmoraCommand::About:
            AboutActionExecute();
            break;
        case VelmoraCommand::SaveSiteReport:
            SaveSiteReportActionExecute();
            break;
        case VelmoraCommand::Changes:
            ChangesActionExecute();
            break;
        case VelmoraCommand::Copy:
            CopyActionExecute();
            break;
        case VelmoraCommand::CopyAll:
            CopyAllActionExecute();
            break;
        case VelmoraCommand::AssignAddresses:
            AssignAddressesActionExecute();
            break;
        case VelmoraCommand::Separator:
            break;
    }
    updateMenuBar();
}

void TFormVelmora::AboutActionExecute() {
    QMessageBox box(QMessageBox::Information, fromCore(VelmoraFlow::ABOUT_CAPTION),
                    fromCore(Flow->aboutText()), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.exec();
}

int TFormVelmora::ScanNetworkBoardListVCompare(const QTreeWidgetItem* item1,
                                               const QTreeWidgetItem* item2) const {
    return compareRows(item1, item2, &compareAdapters);
}

const TRKCTarvikDevice* TFormVelmora::selectedDevice() const {
    const QList<QTreeWidgetItem*> rows = ScanTarvikDevicesListV->selectedItems();
    if (rows.isEmpty()) return nullptr;
    // Of several, the current one.
    QTreeWidgetItem* current = ScanTarvikDevicesListV->currentItem();
    const auto* row = dynamic_cast<const TDeviceListItem*>(
        current != nullptr && current->isSelected() ? current : rows.first());
    return row != nullptr ? row->Data : nullptr;
}

const TRKCNetBoard* TFormVelmora::selectedNetBoard() const {
    const QList<QTreeWidgetItem*> rows = ScanNetworkBoardListV->selectedItems();
    if (rows.isEmpty()) return nullptr;
    const auto* row = dynamic_cast<const TNetBoardListItem*>(rows.first());
    return row != nullptr ? row->Data : nullptr;
}
