// The Qt form's input: what the controls pass on to the flow, and the click filter of
// its lists (a row taken by a press and a release on it in the pane shown when the press
// began, the second press of a double-click taking nothing), Enter, Ctrl+C and Ctrl+A,
// the menu's keys and type-ahead in the device list.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStyleHints>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include "VelmoraForm.h"

void TFormVelmora::connectInput() {
    // A click on a header of the device list sorts it (the flow's order); the rows the
    // user selects are the flow's selection.
    connect(ScanTarvikDevicesListV->header(), &QHeaderView::sectionClicked, this,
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

    ScanTarvikDevicesListV->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ScanTarvikDevicesListV, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showDeviceMenu(position); });

    // The order of reading: in each pane from the top left.
    setTabOrder(BScan, ScanTarvikDevicesListV);
    setTabOrder(NetBoardBackB, ScanNetworkBoardListV);
    QWidget* const changePane[] = {IPAdd0_Edit, IPAdd1_Edit, IPAdd2_Edit,   IPAdd3_Edit,
                                   Mask_Combo,  BackB,       VelmoraDeviceB};
    for (size_t i = 0; i + 1 < std::size(changePane); ++i)
        setTabOrder(changePane[i], changePane[i + 1]);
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
