/*
 * Runs the main window, which shows one of three panes at a time: the device list, the adapter
 * list and the address change. A scan fills the first list, a click on a device reads the
 * adapters, and the chosen adapter prefills the new address. Scanner calls that take time run on a
 * worker thread through runWork while this thread keeps handling events, and BusyScope shuts out
 * input meanwhile. List rows hold raw pointers into the scanner's lists, so rows must be cleared
 * before the scanner refills those lists.
 */
#include "VelmoraForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyleHints>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <thread>

#include "DeviceColumns.h"
#include "DeviceExport.h"
#include "DeviceOrder.h"
#include "Globalfunctions.h"
#include "ui_VelmoraForm.h"

namespace {

constexpr int32_t SCANNER_REPLY_WAIT_MS = 500;
constexpr int STATUS_PANEL_WIDTH = 50;
const QString ELLIPSIS = QString(QChar(0x2026));

// Column widths; without a width for the last column, it fills the rest.
void setupListView(QTreeWidget* view, std::initializer_list<int> widths) {
    // Five widths on a view of six columns give 5 < 6, so the sixth column stretches; with a width
    // for each column none does.
    view->header()->setStretchLastSection(static_cast<int>(widths.size()) < view->columnCount());
    int column = 0;
    for (int width : widths) view->setColumnWidth(column++, width);
    view->header()->setSectionsClickable(false);
    view->header()->setSortIndicatorShown(false);
    // Sets column 0, ascending, as the order that sortAgain brings back when it enables sorting.
    view->sortByColumn(0, Qt::AscendingOrder);
}

// Turns sorting back on, which sorts the whole list once; no sort mark in the header.
void sortAgain(QTreeWidget* view) {
    view->setSortingEnabled(true);
    // Enabling sorting makes Qt show the sort mark, so it has to be hidden after that call, not
    // before.
    view->header()->setSortIndicatorShown(false);
}

QString fromCore(const std::string& text) { return QString::fromStdString(text); }

// One row per record, added to the rows already there: its cells are the record's
// texts in the window's columns of the core's table.
template <class Record>
void addRows(QTreeWidget* view, const TFormVelmora* form, TListCompareHandler compare,
             const std::vector<std::unique_ptr<Record>>& records,
             const std::vector<Column<Record>>& columns) {
    // Each row belongs to the view but only borrows its record, so the records must outlive the
    // rows. The column table decides which cell gets which text.
    for (const auto& record : records) {
        auto* row = new TVelmoraListItem<Record>(view, form, compare, record.get());
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string_view text = columns[c].text(*record);
            // The length is passed along because a string_view need not end in a terminator.
            row->setText(static_cast<int>(c),
                         QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        }
    }
}

// Two rows of one list in the order of their records; a row without a record (the
// "Processing..." row, alone in its list) by its caption.
template <class Record>
int compareRows(const QTreeWidgetItem* item1, const QTreeWidgetItem* item2,
                int (*compare)(const Record&, const Record&)) {
    using Row = TVelmoraListItem<Record>;
    // The type is compared before the cast because a plain QTreeWidgetItem has no Data to read.
    const auto* row1 = item1->type() == Row::ItemType ? static_cast<const Row*>(item1) : nullptr;
    const auto* row2 = item2->type() == Row::ItemType ? static_cast<const Row*>(item2) : nullptr;
    if (row1 != nullptr && row2 != nullptr && row1->Data != nullptr && row2->Data != nullptr)
        return compare(*row1->Data, *row2->Data);
    return compareText(item1->text(0).toStdString(), item2->text(0).toStdString());
}

// "1 device", "6 devices".
QString counted(qsizetype count, const char* one, const char* many) {
    // Only 1 takes the singular, so an empty list reads "0 devices".
    return QString::number(count) + ' ' + QString::fromLatin1(count == 1 ? one : many);
}

// Lists input events only. Paint, timer and expose events are not among them, so the window can
// still redraw its status while input is blocked. Shortcuts are listed beside key presses because
// Qt delivers them as events of their own.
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
        // A dialog is its own window() even when this form is its parent, so its widgets do not
        // match and keep their input.
        if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == form_;
        // Input reaches the native window before Qt passes it on to a widget, so it is stopped at
        // this stage too.
        if (auto* window = qobject_cast<QWindow*>(watched)) return window == form_->windowHandle();
        return false;
    }

  private:
    QWidget* form_;
};

}  // namespace

// While it lives, the window is at work: no input, a busy cursor. The last one to
// end drops what input arrived meanwhile, then takes input again.
class TFormVelmora::BusyScope {
  public:
    explicit BusyScope(TFormVelmora& form) : form_(form) { form_.beginBusy(); }
    ~BusyScope() { form_.endBusy(); }
    // A copy would call endBusy a second time for a single beginBusy and upset the depth count.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    TFormVelmora& form_;
};

TFormVelmora::TFormVelmora(QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TFormVelmora>()),
      inputBlocker_(std::make_unique<InputBlocker>(this)) {
    ui_->setupUi(this);
    // These members are shortcuts to widgets that setupUi created inside the window; the window's
    // object tree owns them.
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
    ScanTarvikDevicesListV = ui_->ScanTarvikDevicesListV;
    ScanNetworkBoardListV = ui_->ScanNetworkBoardListV;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    Label4 = ui_->Label4;
    StatusBar1 = ui_->StatusBar1;

    QFont formFont(QStringLiteral("MS Sans Serif"));
    // If the named font is not installed, the hint makes Qt look for another sans serif. The size
    // is in pixels because the panes are laid out in fixed pixel positions.
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(11);
    setFont(formFont);
    // CustomizeWindowHint turns off the default decorations, so only those named here are asked
    // for: title, system menu and close button, with no minimize or maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());

    setupListView(ScanTarvikDevicesListV, {120, 100, 40, 50, 50});
    setupListView(ScanNetworkBoardListV, {120, 100, 120, 220});
    for (QLabel* warning : {Label3, Label4}) {
        QPalette red = warning->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        warning->setPalette(red);
    }

    // The status line takes the room left of the version panel; a long text is cut
    // there rather than widening the window.
    StatusLine = new QLabel(StatusBar1);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    // With the Ignored policy the label's text does not count towards the layout's width.
    StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addWidget(StatusLine, 1);
    auto* version = new QLabel(QStringLiteral("v1.2 15/02/2012"), StatusBar1);
    version->setObjectName(QStringLiteral("StatusBar1Panel0"));
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    version->setMinimumWidth(STATUS_PANEL_WIDTH);
    StatusBar1->addPermanentWidget(version);
    StatusBar1->setFixedHeight(19);

    connect(BScan, &QPushButton::clicked, this, [this] { BScanClick(BScan); });
    connect(BackB, &QPushButton::clicked, this, [this] { BackBClick(BackB); });
    connect(VelmoraDeviceB, &QPushButton::clicked, this,
            [this] { VelmoraDeviceBClick(VelmoraDeviceB); });
    // A list view's click is a press and a release in it, on a row or on empty space.
    ScanTarvikDevicesListV->viewport()->installEventFilter(this);
    // Mouse events of an item view arrive at its viewport, key events at the view itself. That is
    // why each list gets this filter in two places.
    ScanNetworkBoardListV->viewport()->installEventFilter(this);
    // Enter in a list, Ctrl+C in the device list; Enter on the change pane's buttons.
    ScanTarvikDevicesListV->installEventFilter(this);
    ScanNetworkBoardListV->installEventFilter(this);
    BackB->installEventFilter(this);
    VelmoraDeviceB->installEventFilter(this);
    // Enter in an address box presses the change button.
    for (QLineEdit* edit : {IPAdd0_Edit, IPAdd1_Edit, IPAdd2_Edit, IPAdd3_Edit}) {
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            // The visibility test keeps Enter from starting a change while another pane is shown.
            if (VelmoraDeviceB->isEnabled() && VelmoraDeviceGB->isVisible())
                VelmoraDeviceB->click();
        });
    }

    CopyAction = new QAction(QStringLiteral("Copy"), this);
    CopyAction->setObjectName(QStringLiteral("CopyAction"));
    CopyAction->setShortcut(QKeySequence::Copy);
    // Context menus may hide shortcuts, depending on the platform, so this one is asked for. The
    // key press itself is handled by listViewKey.
    CopyAction->setShortcutVisibleInContextMenu(true);
    CopyAllAction = new QAction(QStringLiteral("Copy all"), this);
    CopyAllAction->setObjectName(QStringLiteral("CopyAllAction"));
    ExportCsvAction = new QAction(QStringLiteral("Export CSV") + ELLIPSIS, this);
    ExportCsvAction->setObjectName(QStringLiteral("ExportCsvAction"));
    connect(CopyAction, &QAction::triggered, this, [this] { CopyActionExecute(); });
    connect(CopyAllAction, &QAction::triggered, this, [this] { CopyAllActionExecute(); });
    connect(ExportCsvAction, &QAction::triggered, this, [this] { ExportCsvActionExecute(); });
    ScanTarvikDevicesListV->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ScanTarvikDevicesListV, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showDeviceMenu(position); });

    AskYesNo = [](const QString& text, const QString& caption) {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No);
        // No is the default button, so a hasty Enter leaves the device as it is.
        box.setDefaultButton(QMessageBox::No);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    // Gives an empty string when the user cancels, which ExportCsvActionExecute takes as nothing
    // to do.
    AskExportFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
                                            QStringLiteral("devices.csv"),
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };

    // The scanner lives as long as the window, since both lists' rows and the worker's jobs refer
    // to it.
    Scanner = std::make_unique<TRKCScanTarvikDevice>(SCANNER_REPLY_WAIT_MS);
}

TFormVelmora::~TFormVelmora() {
    // Work still under way ends first: the worker uses the scanner.
    while (working_.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (busyDepth_ > 0) qApp->removeEventFilter(inputBlocker_.get());
    // The rows point into the scanner's lists: empty the views first, then free
    // the records with the scanner.
    ScanTarvikDevicesListV->clear();
    ScanNetworkBoardListV->clear();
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
    if (busyDepth_ > 0) {
        // endBusy reads this flag when the outermost scope ends and then posts the close.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TFormVelmora::beginBusy() {
    // Only the step from 0 to 1 installs the blocker and the wait cursor; a nested scope just
    // raises the count. endBusy mirrors this, so the two must stay paired.
    if (busyDepth_++ > 0) return;
    // A press from before the work loses its release to the blocker, and the row it was on may be
    // deleted meanwhile. Forgetting it keeps a later release from completing that click.
    pressView_ = nullptr;
    pressItem_ = nullptr;
    pressPane_ = nullptr;
    qApp->installEventFilter(inputBlocker_.get());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void TFormVelmora::endBusy() {
    if (busyDepth_ > 1) {
        --busyDepth_;
        return;
    }
    // Input that reached the application while the work ran is dropped now, with
    // the blocker still in place.
    QCoreApplication::processEvents();
    // Lowered only after the pending events have run. While they run the depth is still 1, so a
    // close request arriving among them is put off by closeEvent instead of being carried out in
    // the middle of this call.
    --busyDepth_;
    qApp->removeEventFilter(inputBlocker_.get());
    QGuiApplication::restoreOverrideCursor();
    pressView_ = nullptr;
    pressItem_ = nullptr;
    pressPane_ = nullptr;
    // The zero timer lets the functions that are still on the stack return before the window
    // closes.
    if (closeRequested_) QTimer::singleShot(0, this, &QWidget::close);
}

// Runs work on a second thread and returns only when it is done, handling events in between. Work
// must not touch widgets, which belong to this thread, and must let no exception out, since one
// leaving a std::thread ends the program.
void TFormVelmora::runWork(const std::function<void()>& work) {
    // Set before the thread starts: set later, it could overwrite the worker's false and leave the
    // loop below waiting for good.
    working_.store(true);
    // Capturing work by reference is enough because the join below comes before this function
    // returns.
    std::thread worker([this, &work] {
        work();
        // The flag must fall before the wake-up call is queued. The other way round, the loop
        // could wake, still read true and go back to sleep with nothing left to wake it.
        working_.store(false);
        // Wakes this thread's loop below.
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
    });
    while (working_.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // After the join, what the worker wrote, such as the scanner's lists and the captured results,
    // can be read on this thread.
    worker.join();
}

void TFormVelmora::setStatus(const QString& text) {
    StatusLine->setText(text);
    // The tooltip holds the whole text for when the label is too narrow to show it.
    StatusLine->setToolTip(text);
}

// Serves several watched objects: the native window for the first scan, the viewports for mouse
// buttons, the lists for keys and two buttons for Enter. Returning true keeps the event from its
// target; anything not taken goes on to the base class or the target.
bool TFormVelmora::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && startScanPending_ &&
        windowHandle()->isExposed()) {
        // The first scan waits until the window is on screen: it runs once this
        // exposure has been painted.
        startScanPending_ = false;
        QTimer::singleShot(0, this, [this] { startScan(); });
        return false;
    }
    for (QTreeWidget* view : {ScanTarvikDevicesListV, ScanNetworkBoardListV}) {
        if (watched == view->viewport()) {
            const QEvent::Type type = event->type();
            // Only button events matter for a click. Moves, wheel turns and painting go straight
            // on to the list, and the cast below is valid for the three types let through.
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
        // Outside a dialog a QPushButton normally reacts to Space but not to Enter, so Enter is
        // turned into a click here.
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
    // Other buttons go on to the list untouched, which leaves the right button free to open the
    // context menu.
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint point = mouse->position().toPoint();
    // Null on empty space. A press and release there both give null and so count as a click, but
    // the handlers then find no selected row.
    QTreeWidgetItem* item = view->itemAt(point);

    switch (mouse->type()) {
        case QEvent::MouseButtonPress: {
            const quint64 interval =
                static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
            // With an interval of 400 ms, a press at 1000 on one pane and a press at 1200 on
            // another are 200 apart, so the second is taken as the tail of a double-click. The
            // same press at 1500 would count as a new one.
            const bool secondOfDouble = lastPressPane_ != nullptr &&
                                        lastPressPane_ != shownPane() &&
                                        mouse->timestamp() - lastPressTime_ <= interval;
            lastPressTime_ = mouse->timestamp();
            lastPressPane_ = shownPane();
            lastPressView_ = view;
            if (secondOfDouble) {
                // With no press remembered, the coming release cannot become a click. Clearing
                // lastPressPane_ lets the next press start afresh, and swallowRelease_ keeps the
                // list from seeing a release without its press.
                pressView_ = nullptr;
                lastPressPane_ = nullptr;
                swallowRelease_ = true;
                // Taking the press here also keeps the list from selecting the row under the
                // pointer.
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
            // On the same pane the list may have the event, yet the release after it still takes
            // nothing because pressView_ is null.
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
    // Cleared before a handler runs, because the handlers handle events of their own and may
    // switch panes or rebuild a list.
    pressView_ = nullptr;
    pressItem_ = nullptr;
    pressPane_ = nullptr;
    if (swallowRelease_) {
        swallowRelease_ = false;
        return true;
    }
    if (!click) return false;
    // The list selected the row when the press was passed on to it, so the handlers can read the
    // selection although the list has not yet seen this release.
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
        // Taken here, because the item view's own copy would otherwise put just the current cell's
        // text on the clipboard.
        return true;
    }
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

void TFormVelmora::fitOuterSize() {
    // The frame is the difference between outer and inner size. If it adds 2 by 30 pixels, the
    // inner area becomes 2 narrower and 30 lower than the outer constants, so the whole window
    // keeps its size under different window managers.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize client(OUTER_WIDTH - frame.width(), OUTER_HEIGHT - frame.height());
    // moveEvent calls this on each move, so the size is set only when something differs.
    if (size() != client || minimumSize() != client || maximumSize() != client)
        setFixedSize(client);
}

// Keeps at most one pane visible, which shownPane relies on when it returns the first visible one.
void TFormVelmora::showOnlyPane(QGroupBox* pane) {
    for (QGroupBox* box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB}) {
        if (box != pane) box->hide();
    }
    pane->show();
}

QGroupBox* TFormVelmora::shownPane() const {
    for (QGroupBox* box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB}) {
        // isVisible is also false for a pane whose window is hidden, so the result can be null.
        if (box->isVisible()) return box;
    }
    return nullptr;
}

void TFormVelmora::FormShow(QObject*) {
    ScanDeviceGB->setGeometry(8, 8, 580, 161);
    // The three panes lie on top of each other in the same rectangle; switching between them only
    // hides and shows.
    ScanNetBoardGB->setGeometry(ScanDeviceGB->geometry());
    VelmoraDeviceGB->setGeometry(ScanDeviceGB->geometry());

    fitOuterSize();
    shown_ = true;
    if (QScreen* desktop = screen()) {
        // The frame rectangle, not the inner one, is centred, and in the area left free by desktop
        // panels. It follows fitOuterSize so that the final size is used.
        QRect outer = frameGeometry();
        outer.moveCenter(desktop->availableGeometry().center());
        move(outer.topLeft());
    }

    showOnlyPane(ScanDeviceGB);
    ScanTarvikDevicesListV->setEnabled(true);
    ScanTarvikDevicesListV->setFocus();
    // The first scan runs once the window is on screen and painted (eventFilter).
    startScanPending_ = true;
    if (QWindow* window = windowHandle()) {
        window->removeEventFilter(this);
        window->installEventFilter(this);
        // A window that is already exposed may get no further expose event, so the scan is queued
        // directly and the pending flag dropped.
        if (window->isExposed()) {
            startScanPending_ = false;
            QTimer::singleShot(0, this, [this] { startScan(); });
        }
    }
}

void TFormVelmora::startScan() {
    // A scan that the user started meanwhile stands for it; other work is let finish.
    if (startScanDone_) return;
    if (busyDepth_ > 0) {
        // Tries again every 50 ms until the work under way has ended. A scan finished by then has
        // set startScanDone_, and the next try stops there.
        QTimer::singleShot(50, this, [this] { startScan(); });
        return;
    }
    repaint();
    BScanClick();
}

void TFormVelmora::BScanClick(QObject*) {
    // runWork handles events while the worker uses the scanner, so a slot can be entered in that
    // time. This test keeps a second job off the same scanner; the other handlers that start work
    // begin with it too.
    if (working_.load()) return;
    BusyScope busy(*this);
    ScanTarvikDevicesListV->clear();
    BScan->setEnabled(false);
    // A placeholder row without a record: selectedDevice gives null for it, and listedDevices
    // leaves it out.
    auto* processing = new TDeviceListItem(ScanTarvikDevicesListV, this,
                                           &TFormVelmora::ScanTarvikDevicesListVCompare, nullptr);
    processing->setText(0, QStringLiteral("Processing..."));
    setStatus(QStringLiteral("Scanning") + ELLIPSIS);
    repaint();

    std::vector<Ipv4Address> routes;
    // The routes serve only the count in the status line; the scan below is not given them.
    runWork([&routes] { TRKCScanTarvikDevice::usableBroadcastRoutes(routes); });
    setStatus(QStringLiteral("Scanning ") +
              counted(static_cast<qsizetype>(routes.size()), "network", "networks") + ELLIPSIS);
    bool scanned = false;
    runWork([this, &scanned] { scanned = Scanner->scanTarvikDevice(); });

    ScanTarvikDevicesListV->clear();
    ScanTarvikDevicesListV->setSortingEnabled(false);  // sort once, after the fill
    // Runs after a failed scan as well, and then shows whatever the scanner's list holds.
    addRows(ScanTarvikDevicesListV, this, &TFormVelmora::ScanTarvikDevicesListVCompare,
            Scanner->deviceList, deviceColumns(COLUMN_IN_WINDOW));
    sortAgain(ScanTarvikDevicesListV);
    BScan->setEnabled(true);
    setStatus(scanResultText(scanned));
    // Set whether or not the scan succeeded, so startScan does not repeat a failed one by itself.
    startScanDone_ = true;
}

// The cases go from least to most known: failed, nowhere to ask, no answer, answers. Three devices
// from two addresses with one lost reply read "3 devices on 2 networks; 1 reply dropped by the
// system (raise net.core.rmem_max)".
QString TFormVelmora::scanResultText(bool scanned) const {
    if (!scanned) return QStringLiteral("The scan failed: see the journal");
    const auto& asked = Scanner->broadcastAddresses;
    if (asked.empty()) return QStringLiteral("No network to scan");
    QString text;
    if (Scanner->deviceList.empty()) {
        QStringList addresses;
        for (const auto& address : asked) addresses << fromCore(address);
        text = QStringLiteral("No device answered (asked on ") +
               addresses.join(QStringLiteral(", ")) + ')';
    } else {
        text = counted(static_cast<qsizetype>(Scanner->deviceList.size()), "device", "devices") +
               QStringLiteral(" on ") +
               counted(static_cast<qsizetype>(asked.size()), "network", "networks");
    }
    // Replies the system dropped for want of buffer room: the list may be incomplete.
    if (Scanner->lastDroppedReplies > 0) {
        text += QStringLiteral("; ") +
                counted(static_cast<qsizetype>(Scanner->lastDroppedReplies), "reply", "replies") +
                QStringLiteral(" dropped by the system (raise net.core.rmem_max)");
    }
    return text;
}

void TFormVelmora::ScanTarvikDevicesListVClick(QObject*) {
    if (working_.load()) return;
    BusyScope busy(*this);
    // These rows point into the scanner's adapter list, so they go before the worker reads the
    // adapters anew.
    ScanNetworkBoardListV->clear();
    // The scan result stays of interest, so it is put back once the adapters have been read.
    const QString before = StatusLine->text();
    setStatus(QStringLiteral("Reading the network boards") + ELLIPSIS);
    bool read = false;
    runWork([this, &read] { read = Scanner->scanNetworkBoard(); });
    setStatus(read ? before
                   : QStringLiteral("The network boards could not be read: see the journal"));

    ScanNetworkBoardListV->setSortingEnabled(false);  // sort once, after the fill
    addRows(ScanNetworkBoardListV, this, &TFormVelmora::ScanNetworkBoardListVCompare,
            Scanner->netBoardList, adapterColumns(COLUMN_IN_WINDOW));
    sortAgain(ScanNetworkBoardListV);

    const TRKCTarvikDevice* device = selectedDevice();
    // No record is selected after a click on empty space or on the placeholder row. The adapters
    // have been read by then, but the pane stays.
    if (device == nullptr) return;

    // With a single adapter there is nothing to choose. It is still selected in its hidden list,
    // because VelmoraDeviceBClick asks selectedNetBoard for it later.
    if (ScanNetworkBoardListV->topLevelItemCount() == 1) {
        QTreeWidgetItem* only = ScanNetworkBoardListV->topLevelItem(0);
        ScanNetworkBoardListV->setCurrentItem(only);
        only->setSelected(true);
        openChangePane(*device, *static_cast<TNetBoardListItem*>(only)->Data);
        return;
    }
    showOnlyPane(ScanNetBoardGB);
    // The adapter whose address heard the device comes preselected.
    for (int i = 0; i < ScanNetworkBoardListV->topLevelItemCount(); ++i) {
        auto* row = static_cast<TNetBoardListItem*>(ScanNetworkBoardListV->topLevelItem(i));
        // An empty address is ruled out first, as it would match an adapter whose text is empty
        // too.
        if (!device->localAddressText.empty() &&
            row->Data->ipAddressText == device->localAddressText) {
            ScanNetworkBoardListV->setCurrentItem(row);
            row->setSelected(true);
            ScanNetworkBoardListV->scrollToItem(row);
            break;
        }
    }
    ScanNetworkBoardListV->setFocus();
}

void TFormVelmora::ScanNetworkBoardListVClick(QObject*) {
    if (working_.load()) return;
    const TRKCNetBoard* netBoard = selectedNetBoard();
    const TRKCTarvikDevice* device = selectedDevice();
    // A click on empty space ends here, since its press cleared the selection.
    if (netBoard == nullptr || device == nullptr) return;
    openChangePane(*device, *netBoard);
}

void TFormVelmora::openChangePane(const TRKCTarvikDevice& device, const TRKCNetBoard& netBoard) {
    showOnlyPane(VelmoraDeviceGB);
    MACAddress_Label->setText(fromCore(device.macAddressText));
    IPAdd0_Edit->setText(QString::number(netBoard.ipAddress[0]));
    IPAdd1_Edit->setText(QString::number(netBoard.ipAddress[1]));
    IPAdd2_Edit->setText(QString::number(netBoard.ipAddress[2]));
    IPAdd3_Edit->setText(QStringLiteral("?"));
    setStatus(QStringLiteral("Type the last byte of the new address, then press Enter"));
    focusLastAddressBox();
}

void TFormVelmora::focusLastAddressBox() {
    IPAdd3_Edit->setFocus();
    // With the text selected, the first typed digit replaces it.
    IPAdd3_Edit->selectAll();
}

void TFormVelmora::BackBClick(QObject*) {
    if (working_.load()) return;
    showOnlyPane(ScanDeviceGB);
    ScanTarvikDevicesListV->setFocus();
    BScanClick();
}

// Changes the address in steps: check the text, probe whether the address is in use, ask if the
// probe gives cause, send, then scan again. Each step that ends early leaves the pane open for
// another try, unless the window is about to close.
void TFormVelmora::VelmoraDeviceBClick(QObject*) {
    if (working_.load()) return;
    if (IPAdd3_Edit->text() == QStringLiteral("?")) return;

    const QString address = IPAdd0_Edit->text() + '.' + IPAdd1_Edit->text() + '.' +
                            IPAdd2_Edit->text() + '.' + IPAdd3_Edit->text();
    const std::string addressText = address.toStdString();
    // Both pointers are borrowed from the scanner's lists and hold only until those are refilled,
    // which the new scan at the end does for the devices.
    const TRKCTarvikDevice* device = selectedDevice();
    const TRKCNetBoard* netBoard = selectedNetBoard();

    // An address that no device may have is refused before anything is sent.
    std::string reason;
    const std::array<uint8_t, 4> mask =
        netBoard != nullptr ? netBoard->mask : std::array<uint8_t, 4>{255, 255, 255, 255};
    if (!TRKCScanTarvikDevice::checkNewAddress(addressText, mask, reason)) {
        journalReport("VelmoraForm", __LINE__, "TFormVelmora::VelmoraDeviceBClick", 255, -1, 0,
                      reason);
        setStatus(fromCore(reason));
        focusLastAddressBox();
        return;
    }

    // Disabled from the probe to the end of the sending. The busy scopes do not cover the question
    // in between, so the buttons need their own lock.
    VelmoraDeviceB->setEnabled(false);
    BackB->setEnabled(false);
    auto enableButtons = [this] {
        VelmoraDeviceB->setEnabled(true);
        BackB->setEnabled(true);
    };

    bool answered = false;
    ProbeOutcome outcome = ProbeOutcome::NoAnswer;
    std::string probeReason;
    {
        // The scope ends before the question is asked, so the box appears without the wait cursor.
        BusyScope busy(*this);
        setStatus(QStringLiteral("Checking whether ") + address + QStringLiteral(" is in use") +
                  ELLIPSIS);
        repaint();
        runWork([&] {
            answered = Scanner->testPing(addressText);
            // Outcome and reason are fetched in the same job as the probe, so they belong to this
            // address.
            outcome = Scanner->lastProbeOutcome;
            probeReason = Scanner->lastProbeReason;
        });
    }
    // The outermost scope has already posted the close, so no question is put to a user who is
    // leaving.
    if (closeRequested_) return;

    QString question;
    // An answer means the address is taken, and NotChecked means nobody knows; both are put to the
    // user. For another outcome the question stays empty and the change goes ahead.
    if (answered) {
        question = QStringLiteral(
            "This IP Address is already used in your network. Do you really want to change it?");
    } else if (outcome == ProbeOutcome::NotChecked) {
        question = QStringLiteral("The address ") + address +
                   QStringLiteral(" could not be checked (") + fromCore(probeReason) +
                   QStringLiteral("). Change the IP address all the same?");
    }
    if (!question.isEmpty()) {
        const QMessageBox::StandardButton answer = AskYesNo(question, QStringLiteral("Warning"));
        if (answer == QMessageBox::No) {
            enableButtons();
            setStatus(QStringLiteral("Nothing was changed"));
            focusLastAddressBox();
            return;
        }
    }

    // Both rows are selected whenever this pane is open; without them there is
    // nothing to change, which counts as a failed change.
    bool changed = false;
    // Copied as text now, because the device's record may be gone after the new scan, while the
    // search and the status line below still need the address.
    const QString mac = device != nullptr ? fromCore(device->macAddressText) : QString();
    {
        // This scope also spans the new scan. The one inside BScanClick only nests in it, so no
        // input gets through between sending and scanning.
        BusyScope busy(*this);
        setStatus(QStringLiteral("Sending the new address ") + address + QStringLiteral(" to ") +
                  mac + ELLIPSIS);
        repaint();
        if (device != nullptr && netBoard != nullptr) {
            runWork([&] { changed = Scanner->velmora(*device, *netBoard, addressText); });
        }
        if (changed) {
            enableButtons();
            if (closeRequested_) return;
            showOnlyPane(ScanDeviceGB);
            ScanTarvikDevicesListV->setFocus();
            // Has to run before the search below, which reads the refilled device list. The status
            // it sets is replaced afterwards.
            BScanClick();
            // Stays as it is unless a device with the same MAC text turns up; if several do, the
            // last one counts.
            QString where = QStringLiteral("not listed by the new scan");
            for (const auto& listed : Scanner->deviceList) {
                if (fromCore(listed->macAddressText) == mac)
                    where = QStringLiteral("listed at ") + fromCore(listed->ipAddressText);
            }
            setStatus(QStringLiteral("Address change sent to ") + mac + QStringLiteral(": ") +
                      where);
            return;
        }
    }
    // Reached when sending failed and also when a row was missing, since changed is false in both
    // cases.
    journalReport("VelmoraForm", __LINE__, "TFormVelmora::VelmoraDeviceBClick", 255, -1, 0,
                  "velmora failed");
    enableButtons();
    setStatus(QStringLiteral("The address change could not be sent: see the journal"));
}

// Gives the records in the order of the rows on screen, so copies and exports match what the user
// sees. The pointers are borrowed and end with the next scan.
std::vector<const TRKCTarvikDevice*> TFormVelmora::listedDevices() const {
    std::vector<const TRKCTarvikDevice*> devices;
    for (int i = 0; i < ScanTarvikDevicesListV->topLevelItemCount(); ++i) {
        const auto* row =
            dynamic_cast<const TDeviceListItem*>(ScanTarvikDevicesListV->topLevelItem(i));
        if (row != nullptr && row->Data != nullptr) devices.push_back(row->Data);
    }
    return devices;
}

namespace {
// Takes the titles from the header itself, so the copied first line follows the view.
std::vector<std::string> columnTitles(const QTreeWidget* view) {
    std::vector<std::string> titles;
    for (int i = 0; i < view->columnCount(); ++i)
        titles.push_back(view->headerItem()->text(i).toStdString());
    return titles;
}
}  // namespace

void TFormVelmora::CopyActionExecute() {
    const TRKCTarvikDevice* device = selectedDevice();
    if (device == nullptr) return;
    // Even a single device is copied with the title line above it.
    QGuiApplication::clipboard()->setText(
        fromCore(deviceexport::tabText(columnTitles(ScanTarvikDevicesListV), {device})));
}

void TFormVelmora::CopyAllActionExecute() {
    QGuiApplication::clipboard()->setText(
        fromCore(deviceexport::tabText(columnTitles(ScanTarvikDevicesListV), listedDevices())));
}

void TFormVelmora::ExportCsvActionExecute() {
    const QString path = AskExportFile();
    if (path.isEmpty()) return;
    // Collected after the dialog has closed, since its event loop runs timers and the list could
    // change while it is open.
    const std::vector<const TRKCTarvikDevice*> devices = listedDevices();
    const std::string csv = deviceexport::devicesCsv(devices);
    // Written to a new file that replaces the old one only once it is complete.
    QSaveFile file(path);
    // The chain stops at the first failure, so commit runs only when all bytes were accepted;
    // without it the old file stays. Text mode is not asked for, which leaves the CR LF line ends
    // as built.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(csv.data(), static_cast<qint64>(csv.size())) ==
                             static_cast<qint64>(csv.size()) &&
                         file.commit();
    if (!written) {
        journalReport("VelmoraForm", __LINE__, "TFormVelmora::ExportCsvActionExecute", 255, -1, 0,
                      "Export failed : " + path.toStdString());
        setStatus(QStringLiteral("The file ") + path + QStringLiteral(" could not be written"));
        return;
    }
    setStatus(counted(static_cast<qsizetype>(devices.size()), "device", "devices") +
              QStringLiteral(" exported to ") + path);
}

void TFormVelmora::fillDeviceMenu(QMenu& menu) {
    // The states are worked out anew each time the menu opens, as the selection and the list may
    // have changed.
    CopyAction->setEnabled(selectedDevice() != nullptr);
    const bool any = !listedDevices().empty();
    CopyAllAction->setEnabled(any);
    ExportCsvAction->setEnabled(any);
    menu.setObjectName(QStringLiteral("DeviceMenu"));
    // The menu only borrows the actions. They belong to the window and outlast the menu, which
    // lives on the stack of showDeviceMenu.
    menu.addAction(CopyAction);
    menu.addAction(CopyAllAction);
    menu.addSeparator();
    menu.addAction(ExportCsvAction);
}

void TFormVelmora::showDeviceMenu(const QPoint& position) {
    QMenu menu(this);
    fillDeviceMenu(menu);
    // For a scrolling view Qt gives the requested position relative to the viewport, so the
    // viewport has to map it.
    menu.exec(ScanTarvikDevicesListV->viewport()->mapToGlobal(position));
}

int TFormVelmora::ScanTarvikDevicesListVCompare(const QTreeWidgetItem* item1,
                                                const QTreeWidgetItem* item2) const {
    // compareRows takes its record type from the function passed, so that function must fit the
    // rows of this list; the adapter list has its own.
    return compareRows(item1, item2, &compareDevices);
}

int TFormVelmora::ScanNetworkBoardListVCompare(const QTreeWidgetItem* item1,
                                               const QTreeWidgetItem* item2) const {
    return compareRows(item1, item2, &compareAdapters);
}

TRKCTarvikDevice* TFormVelmora::selectedDevice() const {
    const QList<QTreeWidgetItem*> rows = ScanTarvikDevicesListV->selectedItems();
    if (rows.isEmpty()) return nullptr;
    const auto* row = dynamic_cast<const TDeviceListItem*>(rows.first());
    // Null for the "Processing..." row, whose Data is null, just as for no selection; callers need
    // a single test.
    return row != nullptr ? row->Data : nullptr;
}

TRKCNetBoard* TFormVelmora::selectedNetBoard() const {
    const QList<QTreeWidgetItem*> rows = ScanNetworkBoardListV->selectedItems();
    if (rows.isEmpty()) return nullptr;
    const auto* row = dynamic_cast<const TNetBoardListItem*>(rows.first());
    return row != nullptr ? row->Data : nullptr;
}
