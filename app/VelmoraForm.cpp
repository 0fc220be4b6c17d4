#include "VelmoraForm.h"

#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTreeWidget>

#include "Globalfunctions.h"
#include "ui_VelmoraForm.h"

namespace {

constexpr int32_t SCANNER_REPLY_WAIT_MS = 500;
constexpr int STATUS_PANEL_WIDTH = 50;

// Column widths; without a width for the last column, it fills the rest.
void setupListView(QTreeWidget* view, std::initializer_list<int> widths) {
    view->header()->setStretchLastSection(static_cast<int>(widths.size()) < view->columnCount());
    int column = 0;
    for (int width : widths) view->setColumnWidth(column++, width);
    view->header()->setSectionsClickable(false);
    view->header()->setSortIndicatorShown(false);
    view->sortByColumn(0, Qt::AscendingOrder);
}

// Turns sorting back on, which sorts the whole list once; no sort mark in the header.
void sortAgain(QTreeWidget* view) {
    view->setSortingEnabled(true);
    view->header()->setSortIndicatorShown(false);
}

QString fromCore(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TFormVelmora::TFormVelmora(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TFormVelmora>()) {
    ui_->setupUi(this);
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
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(11);
    setFont(formFont);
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
    // A list view's click is any click in it, on a row or on empty space.
    ScanTarvikDevicesListV->viewport()->installEventFilter(this);
    ScanNetworkBoardListV->viewport()->installEventFilter(this);

    AskYesNo = [](const QString& text, const QString& caption) {
        return QMessageBox::warning(nullptr, caption, text, QMessageBox::Yes | QMessageBox::No);
    };

    Scanner = std::make_unique<TRKCScanTarvikDevice>(SCANNER_REPLY_WAIT_MS);
}

TFormVelmora::~TFormVelmora() {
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

bool TFormVelmora::eventFilter(QObject* watched, QEvent* event) {
    const bool deviceList = watched == ScanTarvikDevicesListV->viewport();
    const bool netBoardList = watched == ScanNetworkBoardListV->viewport();
    if (!deviceList && !netBoardList) return QMainWindow::eventFilter(watched, event);

    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    QTreeWidget* view = deviceList ? ScanTarvikDevicesListV : ScanNetworkBoardListV;

    if (event->type() == QEvent::MouseButtonPress) {
        // A press on empty space leaves no row selected, as in a list of the
        // desktop's own.
        if (view->itemAt(mouse->position().toPoint()) == nullptr) view->clearSelection();
        return false;
    }
    if (!view->isVisible() || !view->isEnabled()) return false;
    if (deviceList) {
        ScanTarvikDevicesListVClick(ScanTarvikDevicesListV);
    } else {
        ScanNetworkBoardListVClick(ScanNetworkBoardListV);
    }
    return false;
}

void TFormVelmora::fitOuterSize() {
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize client(OUTER_WIDTH - frame.width(), OUTER_HEIGHT - frame.height());
    if (size() != client || minimumSize() != client || maximumSize() != client)
        setFixedSize(client);
}

void TFormVelmora::showOnlyPane(QGroupBox* pane) {
    for (QGroupBox* box : {ScanDeviceGB, ScanNetBoardGB, VelmoraDeviceGB}) {
        if (box != pane) box->hide();
    }
    pane->show();
}

void TFormVelmora::FormShow(QObject*) {
    ScanDeviceGB->setGeometry(8, 8, 580, 161);
    ScanNetBoardGB->setGeometry(ScanDeviceGB->geometry());
    VelmoraDeviceGB->setGeometry(ScanDeviceGB->geometry());

    fitOuterSize();
    shown_ = true;
    if (QScreen* desktop = screen()) {
        QRect outer = frameGeometry();
        outer.moveCenter(desktop->availableGeometry().center());
        move(outer.topLeft());
    }

    showOnlyPane(ScanDeviceGB);
    ScanTarvikDevicesListV->setEnabled(true);
    BScanClick();
}

void TFormVelmora::BScanClick(QObject*) {
    ScanTarvikDevicesListV->clear();
    BScan->setEnabled(false);
    auto* processing = new TDeviceListItem(ScanTarvikDevicesListV, this,
                                           &TFormVelmora::ScanTarvikDevicesListVCompare, nullptr);
    processing->setText(0, QStringLiteral("Processing..."));
    repaint();

    Scanner->scanTarvikDevice();

    ScanTarvikDevicesListV->clear();
    ScanTarvikDevicesListV->setSortingEnabled(false);  // sort once, after the fill
    for (const auto& device : Scanner->deviceList) {
        auto* row = new TDeviceListItem(ScanTarvikDevicesListV, this,
                                        &TFormVelmora::ScanTarvikDevicesListVCompare, device.get());
        row->setText(0, fromCore(device->macAddressText));
        row->setText(1, fromCore(device->ipAddressText));
        row->setText(2, fromCore(device->typeText));
        row->setText(3, fromCore(device->firmwareVersionText));
        row->setText(4, fromCore(device->hardwareVersionText));
        row->setText(5, fromCore(device->shownName()));
    }
    sortAgain(ScanTarvikDevicesListV);
    BScan->setEnabled(true);
}

void TFormVelmora::ScanTarvikDevicesListVClick(QObject*) {
    ScanNetworkBoardListV->clear();
    Scanner->scanNetworkBoard();

    ScanNetworkBoardListV->setSortingEnabled(false);  // sort once, after the fill
    for (const auto& netBoard : Scanner->netBoardList) {
        auto* row =
            new TNetBoardListItem(ScanNetworkBoardListV, this,
                                  &TFormVelmora::ScanNetworkBoardListVCompare, netBoard.get());
        row->setText(0, fromCore(netBoard->name));
        row->setText(1, fromCore(netBoard->ipAddressText));
        row->setText(2, fromCore(netBoard->macAddressText));
        row->setText(3, fromCore(netBoard->description));
    }
    sortAgain(ScanNetworkBoardListV);

    const TRKCTarvikDevice* device = selectedDevice();
    if (device == nullptr) return;

    if (ScanNetworkBoardListV->topLevelItemCount() == 1) {
        QTreeWidgetItem* only = ScanNetworkBoardListV->topLevelItem(0);
        ScanNetworkBoardListV->setCurrentItem(only);
        only->setSelected(true);
        openChangePane(*device, *static_cast<TNetBoardListItem*>(only)->Data);
        return;
    }
    showOnlyPane(ScanNetBoardGB);
}

void TFormVelmora::ScanNetworkBoardListVClick(QObject*) {
    const TRKCNetBoard* netBoard = selectedNetBoard();
    const TRKCTarvikDevice* device = selectedDevice();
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
}

void TFormVelmora::BackBClick(QObject*) {
    showOnlyPane(ScanDeviceGB);
    BScanClick();
}

void TFormVelmora::VelmoraDeviceBClick(QObject*) {
    if (IPAdd3_Edit->text() == QStringLiteral("?")) return;

    const QString address = IPAdd0_Edit->text() + '.' + IPAdd1_Edit->text() + '.' +
                            IPAdd2_Edit->text() + '.' + IPAdd3_Edit->text();
    const std::string addressText = address.toStdString();
    VelmoraDeviceB->setEnabled(false);
    BackB->setEnabled(false);
    auto enableButtons = [this] {
        VelmoraDeviceB->setEnabled(true);
        BackB->setEnabled(true);
    };

    if (Scanner->testPing(addressText)) {
        const QMessageBox::StandardButton answer = AskYesNo(
            QStringLiteral("This IP Address is already used in your network. Do you really want "
                           "to change it?"),
            QStringLiteral("Warning"));
        if (answer == QMessageBox::No) {
            enableButtons();
            return;
        }
    }

    // Both rows are selected whenever this pane is open; without them there is
    // nothing to change, which counts as a failed change.
    const TRKCTarvikDevice* device = selectedDevice();
    const TRKCNetBoard* netBoard = selectedNetBoard();
    if (device != nullptr && netBoard != nullptr &&
        Scanner->velmora(*device, *netBoard, addressText)) {
        enableButtons();
        showOnlyPane(ScanDeviceGB);
        BScanClick();
        return;
    }
    journalReport("VelmoraForm", __LINE__, "TFormVelmora::VelmoraDeviceBClick", 255, -1, 0,
                  "velmora failed");
    enableButtons();
}

int TFormVelmora::compareCaptions(const QString& caption1, const QString& caption2) {
    const qsizetype common = std::min(caption1.size(), caption2.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t unit1 = caption1.at(i).unicode();
        const char16_t unit2 = caption2.at(i).unicode();
        if (unit1 != unit2) return unit1 < unit2 ? -1 : 1;
    }
    if (caption1.size() == caption2.size()) return 0;
    return caption1.size() < caption2.size() ? -1 : 1;
}

int TFormVelmora::ScanTarvikDevicesListVCompare(const QTreeWidgetItem* item1,
                                                const QTreeWidgetItem* item2) const {
    return compareCaptions(item1->text(0), item2->text(0));
}

int TFormVelmora::ScanNetworkBoardListVCompare(const QTreeWidgetItem* item1,
                                               const QTreeWidgetItem* item2) const {
    return compareCaptions(item1->text(0), item2->text(0));
}

TRKCTarvikDevice* TFormVelmora::selectedDevice() const {
    const QList<QTreeWidgetItem*> rows = ScanTarvikDevicesListV->selectedItems();
    if (rows.isEmpty()) return nullptr;
    const auto* row = dynamic_cast<const TDeviceListItem*>(rows.first());
    return row != nullptr ? row->Data : nullptr;
}

TRKCNetBoard* TFormVelmora::selectedNetBoard() const {
    const QList<QTreeWidgetItem*> rows = ScanNetworkBoardListV->selectedItems();
    if (rows.isEmpty()) return nullptr;
    const auto* row = dynamic_cast<const TNetBoardListItem*>(rows.first());
    return row != nullptr ? row->Data : nullptr;
}
