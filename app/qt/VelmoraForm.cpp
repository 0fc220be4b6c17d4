// The main window, TFormVelmora: made from its form, its events and handlers, and the
// screen drawn as the flow describes it. Its geometry, input, work runner and commands
// are in the VelmoraForm*.cpp beside it.
#include "VelmoraForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <cstdlib>

#include "DeviceOrder.h"
#include "QtSupport.h"
#include "VelmoraFormLayout.h"
#include "ui_VelmoraForm.h"

using qtui::fromCore;
using qtui::qtColour;
using qtui::qtRect;

namespace {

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

}  // namespace

TFormVelmora::TFormVelmora(QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TFormVelmora>()),
      inputBlocker_(makeInputBlocker(this)) {
    buildForm();
    connectInput();
    buildActions();
    setDefaultAnswers();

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

void TFormVelmora::setStatus(const QString& text) {
    StatusLine->setText(text);
    StatusLine->setToolTip(text);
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
            case VelmoraFocus::DeviceListView:
                ScanTarvikDevicesListV->setFocus();
                break;
            case VelmoraFocus::AdapterListView:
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
