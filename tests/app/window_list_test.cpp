// The main window over the scripted network (WindowTestFixture.h). The device list: a click on
// a header sorts, the order kept for the next start, the Name column taking the width left,
// several rows selected and copied, shared addresses marked.
#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

void clickHeader(QTreeWidget* list, int column) {
    QHeaderView* header = list->header();
    const QPoint point(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
}

QStringList column(const QTreeWidget* view, int c) {
    QStringList texts;
    for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(c);
    return texts;
}

TEST_F(WindowTest, AHeaderClickSortsTheListAndTheOrderIsKeptForTheNextStart) {
    devices_ = {{motor.mac, "192.168.1.100", "Motor-A"}, pump, {valve.mac, "192.168.1.9", "V"}};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    EXPECT_EQ(captions(list),
              QStringList({"00-0A-0B-0C-0D-0E", "00-11-22-33-44-55", "A0-00-00-00-00-01"}));
    list->setCurrentItem(list->topLevelItem(1));  // Motor-A

    clickHeader(list, 1);
    EXPECT_EQ(column(list, 1), QStringList({"192.168.1.9", "192.168.1.21", "192.168.1.100"}));
    EXPECT_EQ(list->header()->sortIndicatorSection(), 1);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // The device selected stays selected; no scan.
    EXPECT_EQ(form_->selectedDevice()->name.substr(0, 7), "Motor-A");
    EXPECT_EQ(scans_, 1);
    expectPane(Pane::Scan);

    clickHeader(list, 1);
    EXPECT_EQ(column(list, 1), QStringList({"192.168.1.100", "192.168.1.21", "192.168.1.9"}));
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
                  .value(TFormVelmora::ORDER_SETTING)
                  .toString(),
              "ip descending");
    // The sorted column holds its title and its sort mark.
    EXPECT_GE(list->columnWidth(1), 100);

    // Scan keeps the order; so does the next start.
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(column(list, 1).front(), "192.168.1.100");
    form_->close();
    form_.reset();
    open();
    EXPECT_EQ(column(form_->ScanTarvikDevicesListV, 1),
              QStringList({"192.168.1.100", "192.168.1.21", "192.168.1.9"}));
    EXPECT_EQ(form_->ScanTarvikDevicesListV->header()->sortIndicatorSection(), 1);
}

TEST_F(WindowTest, TheNameColumnTakesTheWidthLeft) {
    devices_ = {motor};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    const int name = 5;
    const int network = 6;
    int others = 0;
    for (int c = 0; c < list->columnCount(); ++c) {
        if (c != name) others += list->columnWidth(c);
    }
    EXPECT_EQ(list->columnWidth(name), list->viewport()->width() - others);
    const int first = list->columnWidth(name);
    const int networkWidth = list->columnWidth(network);

    form_->resize(form_->size() + QSize(400, 0));
    QApplication::processEvents();
    EXPECT_EQ(list->columnWidth(name), first + 400);
    EXPECT_EQ(list->columnWidth(network), networkWidth);
}

TEST_F(WindowTest, CtrlClicksAndCtrlATakeSeveralRowsAndCtrlCCopiesThemInTheirOrder) {
    devices_ = {{motor.mac, "192.168.1.30", "Motor-A"}, pump, valve};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    const QString header = "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\n";
    const QString pumpLine = "00-0A-0B-0C-0D-0E\t192.168.1.21\t5.2\t2.3\t1.0\tPump\teth0\n";
    const QString motorLine = "00-11-22-33-44-55\t192.168.1.30\t5.2\t2.3\t1.0\tMotor-A\teth0\n";
    const QString valveLine = "A0-00-00-00-00-01\t192.168.1.22\t5.2\t2.3\t1.0\tValve-7\teth0\n";

    // A Ctrl click takes a row, and opens nothing.
    list->setCurrentItem(list->topLevelItem(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(list, 0));
    expectPane(Pane::Scan);
    EXPECT_EQ(list->selectedItems().size(), 2);
    EXPECT_EQ(steps(netfake::Step::Adapters), 0);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), header + pumpLine + valveLine);

    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectedItems().size(), 3);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), header + pumpLine + motorLine + valveLine);

    // In the order shown.
    clickHeader(list, 1);
    EXPECT_EQ(list->selectedItems().size(), 3);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), header + pumpLine + valveLine + motorLine);

    // A plain click still opens the device.
    clickRow(list, 0);
    expectPane(Pane::Change);
    EXPECT_EQ(form_->MACAddress_Label->text(), "00-0A-0B-0C-0D-0E");
}

TEST_F(WindowTest, RowsOfDevicesAtOneAddressAreTintedAndNameEachOther) {
    devices_ = {motor, {pump.mac, motor.address, "Pump"}, valve};
    open();
    EXPECT_EQ(form_->StatusLine->text(),
              "2 devices answer at 192.168.1.20; 3 devices on 1 network");
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    const QTreeWidgetItem* pumpRow = list->topLevelItem(0);
    const QTreeWidgetItem* motorRow = list->topLevelItem(1);
    const QTreeWidgetItem* valveRow = list->topLevelItem(2);
    ASSERT_EQ(motorRow->text(5), "Motor-A");
    EXPECT_EQ(motorRow->toolTip(0), "Pump (00-0A-0B-0C-0D-0E) answers at 192.168.1.20 too");
    EXPECT_EQ(pumpRow->toolTip(5), "Motor-A (00-11-22-33-44-55) answers at 192.168.1.20 too");
    EXPECT_EQ(motorRow->background(3), pumpRow->background(0));
    EXPECT_NE(motorRow->background(0), valveRow->background(0));
    EXPECT_EQ(valveRow->toolTip(0), "");

    // The refresh keeps them.
    form_->RefreshAction->trigger();
    form_->Flow->refreshTick();
    EXPECT_TRUE(form_->StatusLine->text().startsWith("2 devices answer at 192.168.1.20; "))
        << form_->StatusLine->text().toStdString();
    EXPECT_EQ(list->topLevelItem(1)->toolTip(0),
              "Pump (00-0A-0B-0C-0D-0E) answers at 192.168.1.20 too");
}

}  // namespace
