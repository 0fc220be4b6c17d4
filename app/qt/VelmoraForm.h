// The main window: three panes on one rectangle (scan, adapter, change), the
// scanner it owns, and the handlers that lead the user from a device to its new
// address. What the handlers decide is the window flow's (VelmoraFlow.h); the form
// draws the screen that the flow describes and passes its input on. The scanner's
// work (scan, adapter read, probe, change) runs on a worker thread while this window
// keeps painting and takes no input.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QTreeWidgetItem>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "ScanTarvikModule.h"
#include "VelmoraFlow.h"

class QAction;
class QComboBox;
class QGroupBox;
class QMenu;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class TPlanDialog;

namespace Ui {
class TFormVelmora;
}

class TFormVelmora;

// Order of two rows of one list view: -1, 0 or 1.
using TListCompareHandler = int (TFormVelmora::*)(const QTreeWidgetItem* item1,
                                                  const QTreeWidgetItem* item2) const;

// A list-view row. Its place in the list comes from the form's compare handler;
// Data is a plain pointer to a record that the scanner owns (none for the
// "Processing..." row).
template <typename Record>
class TVelmoraListItem : public QTreeWidgetItem {
  public:
    static constexpr int ItemType = QTreeWidgetItem::UserType + 1;

    TVelmoraListItem(QTreeWidget* listView, const TFormVelmora* form, TListCompareHandler compare,
                     const Record* data)
        : QTreeWidgetItem(listView, ItemType), Data(data), form_(form), compare_(compare) {}

    bool operator<(const QTreeWidgetItem& other) const override;

    const Record* Data;

  private:
    const TFormVelmora* form_;
    TListCompareHandler compare_;
};

using TDeviceListItem = TVelmoraListItem<TRKCTarvikDevice>;
using TNetBoardListItem = TVelmoraListItem<TRKCNetBoard>;

class TFormVelmora : public QMainWindow {
    Q_OBJECT

  public:
    explicit TFormVelmora(QWidget* parent = nullptr);
    ~TFormVelmora() override;

    // The controls of the form, by their names in the form (the form description,
    // VelmoraFormLayout.h).
    QGroupBox* ScanNetBoardGB;
    QGroupBox* ScanDeviceGB;
    QGroupBox* VelmoraDeviceGB;
    QPushButton* VelmoraDeviceB;
    QLineEdit* IPAdd0_Edit;
    QLineEdit* IPAdd1_Edit;
    QLineEdit* IPAdd2_Edit;
    QLineEdit* IPAdd3_Edit;
    QLabel* Label8;  // the change pane's "Device MAC address:"
    QLabel* Label9;  // the change pane's "Device IP address:"
    QLabel* MACAddress_Label;
    QPushButton* BackB;
    QPushButton* BScan;
    // The adapter pane's way back to the scan pane, as BackB's.
    QPushButton* NetBoardBackB;
    QTreeWidget* ScanTarvikDevicesListV;
    QTreeWidget* ScanNetworkBoardListV;
    QLabel* Label1;  // the adapter pane's instruction
    QLabel* Label2;  // the scan pane's instruction
    QLabel* Label3;  // the change pane's red "Warning !"
    QLabel* Label4;  // ... and the warning's text
    QStatusBar* StatusBar1;
    // The status bar's version panel, right of the status line.
    QLabel* VersionPanel;
    // The status line, left of the version panel: what the window is doing or has found.
    QLabel* StatusLine;
    // The change pane's device (name, current address, network), its mask choice and
    // the note on how the mask stands to the adapter's network.
    QLabel* DeviceText_Label;
    QLabel* Mask_Label;
    QComboBox* Mask_Combo;
    QLabel* MaskNote_Label;
    // The device list's context menu: Copy (also Ctrl+C), Copy all, Export CSV….
    QAction* CopyAction;
    QAction* CopyAllAction;
    QAction* ExportCsvAction;
    // … and Apply address plan…, which opens the plan dialog (PlanDialog.h).
    QAction* ApplyPlanAction;
    // ... and the checkable "Refresh every 5 s", with the timer that ticks it.
    QAction* RefreshAction;
    QTimer* RefreshTimer;
    // ... Save site report… and Assign addresses… (on the selected rows). The menu's
    // entries, letters and order are the flow's table (deviceListMenu, VelmoraMenu.h).
    QAction* SaveSiteReportAction;
    QAction* AssignAddressesAction;
    // The menu bar (VelmoraMenu.h): File, View, Help; each entry's action by its command.
    QMenuBar* MainMenuBar;
    QAction* menuAction(VelmoraCommand command) const;

    // The one scanner, created by the constructor once the form is built.
    std::unique_ptr<TRKCScanTarvikDevice> Scanner;
    // What the window decides, over the scanner.
    std::unique_ptr<VelmoraFlow> Flow;

    // Asks the address-in-use (or not-checked) question; gives the button pressed. A
    // modal warning box with No as its default button; tests put their own answer here.
    std::function<QMessageBox::StandardButton(const QString& text, const QString& caption)>
        AskYesNo;
    // Asks where to export the device list; an empty text: nowhere. A file dialog by
    // default; tests put their own answer here.
    std::function<QString()> AskExportFile;
    // Opens a folder in the desktop's file manager (the journal's, from the Help menu);
    // tests put their own here.
    std::function<void(const QString& folder)> OpenFolder;
    // Asks where to save the site report; an empty text: nowhere. A file dialog by
    // default; tests put their own answer here.
    std::function<QString()> AskSiteReportFile;

    // Event handlers.
    void FormShow(QObject* Sender = nullptr);
    void BScanClick(QObject* Sender = nullptr);
    void ScanTarvikDevicesListVClick(QObject* Sender = nullptr);
    void ScanNetworkBoardListVClick(QObject* Sender = nullptr);
    void BackBClick(QObject* Sender = nullptr);
    void VelmoraDeviceBClick(QObject* Sender = nullptr);
    // The order of the rows, the command line's too (DeviceOrder.h): devices by MAC
    // text, adapters by name, compared as UTF-16 code units one by one, no case
    // folding, no locale; a text that begins the other comes first.
    int ScanTarvikDevicesListVCompare(const QTreeWidgetItem* item1,
                                      const QTreeWidgetItem* item2) const;
    int ScanNetworkBoardListVCompare(const QTreeWidgetItem* item1,
                                     const QTreeWidgetItem* item2) const;
    // A click on a header of the device list: sorted by that column, or in reverse (the
    // flow's order, DeviceListOrder.h), which is kept for the user (ORDER_SETTING).
    void ScanTarvikDevicesListVColumnClick(int column);

    // Copy and export of the device list.
    void CopyActionExecute();
    void CopyAllActionExecute();
    void ExportCsvActionExecute();
    // Opens the plan dialog, window-modal; the dialog deletes itself when closed.
    void ApplyPlanActionExecute();
    // Asks for the pool of the selected rows (TAssignDialog, window-modal), then opens
    // the plan dialog on their "auto" plan, previewed.
    void AssignAddressesActionExecute();
    // Writes the as-found report of the listed devices where the user says.
    void SaveSiteReportActionExecute();
    // Shows the change log's entries (TChangesDialog, window-modal).
    void ChangesActionExecute();
    // The device list's context menu, its actions enabled for the list as it is.
    void fillDeviceMenu(QMenu& menu);
    // The context menu from the keyboard (the Menu key, Shift+F10), at the current row.
    void showDeviceMenuFromKeyboard();
    // The menu bar's commands: runVelmoraCommand.
    void runCommand(VelmoraCommand command);
    void AboutActionExecute();
    void ExitActionExecute();
    // The journal's folder in the desktop's file manager (OpenFolder).
    void JournalFolderActionExecute();

    // True while a piece of work runs on the worker thread.
    bool isWorking() const { return working_.load(); }
    // True while a handler is at work: the window takes no input meanwhile.
    bool isBusy() const { return Flow->isBusy(); }
    // True once the first scan after showing the window has run.
    bool startScanDone() const { return Flow->startScanDone(); }

    // The record behind the selected row (the current one when several are), or none.
    const TRKCTarvikDevice* selectedDevice() const;
    const TRKCNetBoard* selectedNetBoard() const;

    // The window's outer size when first shown, frame and caption included, is the form's
    // (VelmoraFormLayout.h), grown by the menu bar's height: also its least size. The user
    // may make it larger; the size is kept per user (QSettings, SIZE_SETTING) for the next
    // start.
    static constexpr const char* SIZE_SETTING = "window/size";
    // The device list's order, as DeviceListOrder's text.
    static constexpr const char* ORDER_SETTING = "window/order";

  protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The form from its resource and the form description (VelmoraFormGeometry.cpp); the
    // controls' input passed on (VelmoraFormInput.cpp); the menus' actions and the
    // questions' and file dialogs' defaults (VelmoraFormCommands.cpp).
    void buildForm();
    void connectInput();
    void buildActions();
    void setDefaultAnswers();
    // What drops the input meant for the window while it is at work (VelmoraFormWork.cpp).
    static std::unique_ptr<QObject> makeInputBlocker(QWidget* form);

    // Draws the parts of the screen that the flow changed (VelmoraScreenPart values).
    void drawScreen(unsigned parts);
    void showOnlyPane(QGroupBox* pane);
    QGroupBox* shownPane() const;
    void fitOuterSize();
    // The panes fill the window's client area, the lists grow with them.
    void layOutPanes();
    // Selects the device's row and brings it into view (none: nothing).
    void selectDeviceRow(const TRKCTarvikDevice* device);
    // Selects the rows of the flow's selection, current the first of them or current.
    void selectFlowRows(const TRKCTarvikDevice* current);
    // Column widths that hold their titles (and the sort mark) in the list's font; the
    // device list's Name takes the width left.
    void fitColumns();
    // The Network column as wide as its title and the networks listed.
    void fitNetworkColumn();
    void buildMenuBar();
    // The menu bar's entries enabled and checked as the flow says.
    void updateMenuBar();
    // Type-ahead in the device list: true when the key was taken.
    bool typeAheadKey(QKeyEvent* key);
    void startScan();
    void setStatus(const QString& text);
    // The plan dialog, shown window-modal over the window.
    TPlanDialog* openPlanDialog();
    // The action of an entry of the device list's menu.
    QAction* deviceMenuAction(VelmoraCommand command) const;
    bool listViewMouse(QTreeWidget* view, QMouseEvent* mouse);
    bool listViewKey(QTreeWidget* view, QKeyEvent* key);
    void showDeviceMenu(const QPoint& position);
    // The refresh's marks on the device rows: new rows and changed cells tinted,
    // vanished devices greyed with the time they were last seen.
    void markDeviceRows();

    // Runs work on a worker thread and returns once it has returned; meanwhile this
    // thread keeps painting and serving the journal's boxes.
    void runWork(const std::function<void()>& work);
    // The window begins or ends a stretch of work: input dropped, a busy cursor.
    void beginBusy();
    void endBusy();

    std::unique_ptr<Ui::TFormVelmora> ui_;
    std::unique_ptr<QObject> inputBlocker_;
    bool shown_ = false;
    // The client area's size when the window had its first size (none before).
    QSize firstClientSize_;
    // The device list's scroll position, kept across a redraw (keepListPlace).
    int keptScroll_ = 0;
    // What has been typed into the device list, and when its latest key came.
    QString typed_;
    quint64 typedAt_ = 0;
    bool firstExposurePending_ = false;
    bool blocking_ = false;
    std::atomic<bool> working_{false};

    // The press that began the click under way in a list view: the view, the row
    // under the press (none on empty space) and the pane shown then.
    QTreeWidget* pressView_ = nullptr;
    QTreeWidgetItem* pressItem_ = nullptr;
    QGroupBox* pressPane_ = nullptr;
    // The latest press in a list view, for telling the second press of a double-click.
    quint64 lastPressTime_ = 0;
    QGroupBox* lastPressPane_ = nullptr;
    QTreeWidget* lastPressView_ = nullptr;
    bool swallowRelease_ = false;
    // The rows are being drawn: their selection is the flow's, not the user's.
    bool drawingRows_ = false;
    std::map<VelmoraCommand, QAction*> menuActions_;
    // When the menu key last opened the device list's menu (the window system's own
    // context-menu event for the same key is passed over).
    quint64 menuKeyAt_ = 0;
};

template <typename Record>
bool TVelmoraListItem<Record>::operator<(const QTreeWidgetItem& other) const {
    return (form_->*compare_)(this, &other) < 0;
}
