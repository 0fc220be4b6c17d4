// Pictures of the window for the documentation: the window over the scripted
// network with a few made-up devices, rendered offscreen. Nothing here touches
// a real network.
//
//   velmora_window_shot <scan pane.png> [<change pane.png> [<device menu.png>
//                       [<refresh.png>]]]
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "FakeDevices.h"
#include "WindowProgram.h"

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCAN.png [CHANGE.png [MENU.png [REFRESH.png]]]\n", argv[0]);
        return 2;
    }
    apptest::prepareWindowProgram("/tmp");
    QApplication application(argc, argv);

    std::vector<apptest::FakeDevice> devices = {
        {{0x00, 0x50, 0xC2, 0x8E, 0x10, 0x2A}, "192.168.1.23", "Motor-A", 5, 2},
        {{0x00, 0x50, 0xC2, 0x8E, 0x0F, 0x11}, "192.168.1.21", "Pump-North", 3, 1},
        {{0x00, 0x50, 0xC2, 0x8E, 0x10, 0x07}, "192.168.1.22", "Valve-7", 5, 4},
    };
    apptest::scriptOneNetwork(
        "192.168.1.10",
        netfake::adapter("enp3s0", {"192.168.1.10"}, {0x3C, 0x52, 0x82, 0x11, 0x6E, 0x04}, true,
                         "Intel Corporation Ethernet (e1000e)"),
        [&](const netfake::SentDatagram&) { return apptest::answerScan(devices); });

    TFormVelmora form;
    apptest::showScanned(form);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;

    QTreeWidget* list = form.ScanTarvikDevicesListV;
    if (argc > 3) {
        // The device list's menu over the second row, drawn where it opens.
        QTreeWidgetItem* row = list->topLevelItem(1);
        list->setCurrentItem(row);
        QMenu menu(&form);
        form.fillDeviceMenu(menu);
        const QPoint at = list->viewport()->mapTo(&form, list->visualItemRect(row).center());
        menu.popup(form.mapToGlobal(at));
        QApplication::processEvents();
        QPixmap picture = form.grab();
        QPainter painter(&picture);
        painter.drawPixmap(form.mapFromGlobal(menu.pos()), menu.grab());
        painter.end();
        menu.hide();
        list->clearSelection();
        if (!picture.save(QString::fromLocal8Bit(argv[3]))) return 1;
    }
    if (argc > 4) {
        // The refresh after a while: a unit replaced (new), one readdressed (changed),
        // one gone quiet (vanished, after three refreshes without it).
        form.RefreshAction->trigger();
        devices = {
            {{0x00, 0x50, 0xC2, 0x8E, 0x10, 0x2A}, "192.168.1.23", "Motor-A", 5, 2},
            {{0x00, 0x50, 0xC2, 0x8E, 0x0F, 0x11}, "192.168.1.31", "Pump-North", 3, 1},
            {{0x00, 0x50, 0xC2, 0x8E, 0x11, 0x40}, "192.168.1.24", "Valve-8", 5, 4},
        };
        for (int tick = 0; tick < 3; ++tick) form.Flow->refreshTick();
        QApplication::processEvents();
        if (!form.grab().save(QString::fromLocal8Bit(argv[4]))) return 1;
        form.RefreshAction->trigger();
        form.BScan->click();
        QApplication::processEvents();
    }
    if (argc > 2) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(1)).center());
        form.IPAdd3_Edit->setText("50");
        QApplication::processEvents();
        if (!form.grab().save(QString::fromLocal8Bit(argv[2]))) return 1;
    }
    return 0;
}
