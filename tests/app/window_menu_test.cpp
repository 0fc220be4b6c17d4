// The main window over the scripted network (WindowTestFixture.h). The device list's menu: copy,
// copy all and export.
#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

TEST_F(WindowTest, TheDeviceListCopiesAndExportsItsRows) {
    // The comma and the quotes in the name force CSV quoting further down. Its MAC is the highest
    // although it is given first, which shows the list's sorting by MAC.
    const FakeDevice quoted{{0xA0, 0x00, 0x00, 0x00, 0x00, 0x01}, "192.168.1.22", "Valve, \"7\""};
    devices_ = {quoted, motor, pump};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    const QString header = "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\n";
    const QString motorLine = "00-11-22-33-44-55\t192.168.1.20\t5.2\t2.3\t1.0\tMotor-A\teth0\n";

    // Row 1 is the motor, because the pump's 00-0A sorts before 00-11.
    list->setCurrentItem(list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), header + motorLine);
    // Making a row current and copying it must not open the change pane, as a click on the row
    // would.
    expectPane(Pane::Scan);

    form_->CopyAllAction->trigger();
    // Fields are parted by tabs, so the comma and quotes in the name go out unchanged, unlike in
    // the CSV below.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              header + "00-0A-0B-0C-0D-0E\t192.168.1.21\t5.2\t2.3\t1.0\tPump\teth0\n" + motorLine +
                  "A0-00-00-00-00-01\t192.168.1.22\t5.2\t2.3\t1.0\tValve, \"7\"\teth0\n");

    const std::filesystem::path csv = journalFolder_.path() / "devices.csv";
    form_->AskExportFile = [&] { return QString::fromStdString(csv.string()); };
    form_->ExportCsvAction->trigger();
    // Lines end in CR LF, and the adapter column holds the adapter's address where the clipboard
    // had its name, eth0. The name Valve, "7" is put in quotes with its inner quotes doubled,
    // giving "Valve, ""7""".
    EXPECT_EQ(readFile(csv),
              "mac,ip,type,firmware,hardware,name,adapter,state\r\n"
              "00-0A-0B-0C-0D-0E,192.168.1.21,5.2,2.3,1.0,Pump,192.168.1.10,answering\r\n"
              "00-11-22-33-44-55,192.168.1.20,5.2,2.3,1.0,Motor-A,192.168.1.10,answering\r\n"
              "A0-00-00-00-00-01,192.168.1.22,5.2,2.3,1.0,\"Valve, "
              "\"\"7\"\"\",192.168.1.10,answering\r\n");
    // The count is of devices; the header line is left out.
    EXPECT_EQ(form_->StatusLine->text(),
              "3 devices exported to " + QString::fromStdString(csv.string()));

    // The folder does not exist, so opening the file fails.
    form_->AskExportFile = [] { return QStringLiteral("/nonexistent/folder/devices.csv"); };
    form_->ExportCsvAction->trigger();
    // With the system's reason.
    EXPECT_TRUE(form_->StatusLine->text().startsWith(
        "The file /nonexistent/folder/devices.csv could not be written: "))
        << form_->StatusLine->text().toStdString();
    // Being longer than the fixed part proves that a reason follows, without pinning wording that
    // differs between systems.
    EXPECT_GT(form_->StatusLine->text().size(),
              QString("The file /nonexistent/folder/devices.csv could not be written: ").size());
    EXPECT_NE(errorFile().find("Export failed : /nonexistent/folder/devices.csv: "),
              std::string::npos);
}

TEST_F(WindowTest, TheDeviceListsMenuHoldsCopyCopyAllAndExport) {
    devices_ = {motor};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    QStringList texts;
    // Starts as true, so the check for false at the end also proves that the timer's code ran.
    bool copyEnabled = true;
    auto* timer = new QTimer(form_.get());
    // The menu runs its own event loop and holds up sendEvent, so its entries have to be read, and
    // the menu closed, from a timer inside that loop. Ticks before the popup shows find no menu
    // and return.
    QObject::connect(timer, &QTimer::timeout, timer, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        timer->stop();
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) texts << action->text();
        }
        // Read while the menu is up, as that is the state the user would see.
        copyEnabled = form_->CopyAction->isEnabled();
        menu->close();
    });
    timer->start(5);
    // With one device listed, a point three pixels above the viewport's bottom edge lies below its
    // row.
    const QPoint point(5, list->viewport()->height() - 3);  // no row chosen
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, list->viewport()->mapToGlobal(point));
    // Comes back once the timer has closed the menu, so texts is filled by then.
    QApplication::sendEvent(list->viewport(), &event);

    // Each entry with its letter.
    EXPECT_EQ(texts, QStringList({"&Copy", "Copy a&ll", "&Export CSV\u2026",
                                  "&Save site report\u2026", "Apply address &plan\u2026",
                                  "&Assign addresses\u2026", "&Refresh every 5 s"}));
    EXPECT_FALSE(copyEnabled);
    EXPECT_EQ(form_->CopyAction->shortcut(), QKeySequence(QKeySequence::Copy));
}

}  // namespace
