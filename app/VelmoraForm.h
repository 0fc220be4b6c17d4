// The main window: three panes on one rectangle (scan, adapter, change), the
// scanner it owns, and the handlers that lead the user from a device to its new
// address.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QTreeWidgetItem>
#include <functional>
#include <memory>

#include "ScanTarvikModule.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;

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

    TVelmoraListItem(QTreeWidget* view, const TFormVelmora* form, TListCompareHandler compare,
                     Record* data)
        : QTreeWidgetItem(view, ItemType), Data(data), form_(form), compare_(compare) {}

    bool operator<(const QTreeWidgetItem& other) const override;

    Record* Data;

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

    // The controls of the form, by their names in the form.
    QGroupBox* ScanNetBoardGB;
    QGroupBox* ScanDeviceGB;
    QGroupBox* VelmoraDeviceGB;
    QPushButton* VelmoraDeviceB;
    QLineEdit* IPAdd0_Edit;
    QLineEdit* IPAdd1_Edit;
    QLineEdit* IPAdd2_Edit;
    QLineEdit* IPAdd3_Edit;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* MACAddress_Label;
    QPushButton* BackB;
    QPushButton* BScan;
    QTreeWidget* ScanTarvikDevicesListV;
    QTreeWidget* ScanNetworkBoardListV;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QStatusBar* StatusBar1;

    // The one scanner, created by the constructor once the form is built.
    std::unique_ptr<TRKCScanTarvikDevice> Scanner;

    // Asks the address-in-use question; gives the button pressed. A modal
    // warning box by default; tests put their own answer here.
    std::function<QMessageBox::StandardButton(const QString& text, const QString& caption)>
        AskYesNo;

    // Event handlers.
    void FormShow(QObject* Sender = nullptr);
    void BScanClick(QObject* Sender = nullptr);
    void ScanTarvikDevicesListVClick(QObject* Sender = nullptr);
    void ScanNetworkBoardListVClick(QObject* Sender = nullptr);
    void BackBClick(QObject* Sender = nullptr);
    void VelmoraDeviceBClick(QObject* Sender = nullptr);
    int ScanTarvikDevicesListVCompare(const QTreeWidgetItem* item1,
                                      const QTreeWidgetItem* item2) const;
    int ScanNetworkBoardListVCompare(const QTreeWidgetItem* item1,
                                     const QTreeWidgetItem* item2) const;

    // The order rule of both lists: code unit by code unit, no case folding, no
    // locale; a caption that begins the other is the smaller one.
    static int compareCaptions(const QString& caption1, const QString& caption2);

    // The record behind the selected row, or none.
    TRKCTarvikDevice* selectedDevice() const;
    TRKCNetBoard* selectedNetBoard() const;

    // Outer size of the window once shown, frame and caption included.
    static constexpr int OUTER_WIDTH = 600;
    static constexpr int OUTER_HEIGHT = 220;

  protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void openChangePane(const TRKCTarvikDevice& device, const TRKCNetBoard& netBoard);
    void showOnlyPane(QGroupBox* pane);
    void fitOuterSize();

    std::unique_ptr<Ui::TFormVelmora> ui_;
    bool shown_ = false;
};

template <typename Record>
bool TVelmoraListItem<Record>::operator<(const QTreeWidgetItem& other) const {
    return (form_->*compare_)(this, &other) < 0;
}
