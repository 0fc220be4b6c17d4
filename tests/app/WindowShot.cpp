// Pictures of the window for the documentation: the window over the scripted
// network with a few made-up devices, rendered offscreen. Nothing here touches
// a real network.
//
//   velmora_window_shot <scan pane.png> [<change pane.png> [<device menu.png>
//                       [<refresh.png> [<a site of two networks, the window made larger.png>]]]]
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "FakeSite.h"
#include "WindowProgram.h"

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s SCAN.png [CHANGE.png [MENU.png [REFRESH.png [SITE.png]]]]\n",
                     argv[0]);
        return 2;
    }
    apptest::prepareWindowProgram("/tmp");
    QApplication application(argc, argv);
    // No window size kept by the user who takes the pictures.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    std::vector<testsupport::FakeDevice> devices = {
        {{0x00, 0x50, 0xC2, 0x8E, 0x10, 0x2A}, "192.168.1.23", "Motor-A", 5, 2},
        {{0x00, 0x50, 0xC2, 0x8E, 0x0F, 0x11}, "192.168.1.21", "Pump-North", 3, 1},
        {{0x00, 0x50, 0xC2, 0x8E, 0x10, 0x07}, "192.168.1.22", "Valve-7", 5, 4},
    };
    testsupport::scriptOneNetwork(
        "192.168.1.10",
        netfake::adapter("enp3s0", {"192.168.1.10"}, {0x3C, 0x52, 0x82, 0x11, 0x6E, 0x04}, true,
                         "Intel Corporation Ethernet (e1000e)"),
        [&](const netfake::SentDatagram&) { return testsupport::answerScan(devices); });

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
    if (argc > 5) {
        // Two halls: HallA's devices answer on lab0, HallB's on lab1 are silent; the
        // window made larger shows them all with their network.
        std::vector<testsupport::FakeDevice> hallA;
        const char* const names[] = {"Conveyor", "Door",  "Fan",  "Lift",  "Light",
                                     "Motor",    "Press", "Pump", "Valve", "Weigher"};
        for (int n = 0; n < 20; ++n) {
            hallA.push_back({{0x00, 0x50, 0xC2, 0x8E, 0x16, static_cast<uint8_t>(0x20 + n)},
                             "10.20.30." + std::to_string(21 + n),
                             std::string(names[n % 10]) + "-A" + std::to_string(n / 10 + 1),
                             5,
                             2});
        }
        testsupport::scriptOneNetwork(
            "10.20.30.1",
            netfake::adapter("lab0", {"10.20.30.1/24"}, {0x3C, 0x52, 0x82, 0x11, 0x6E, 0x04}, true,
                             "HallA"),
            [&](const netfake::SentDatagram& sent) {
                if (sent.localAddress != "10.20.30.1") return netfake::FakeExchange{};
                return testsupport::answerScan(hallA);
            });
        netfake::script().forwardRows.push_back(netfake::broadcastRow("172.16.5.1"));
        netfake::script().adapters.push_back(netfake::adapter(
            "lab1", {"172.16.5.1/24"}, {0x3C, 0x52, 0x82, 0x11, 0x6E, 0x05}, true, "HallB"));
        TFormVelmora site;
        apptest::showScanned(site);
        site.resize(site.size() + QSize(200, 380));
        QApplication::processEvents();
        site.ScanTarvikDevicesListV->setCurrentItem(site.ScanTarvikDevicesListV->topLevelItem(6));
        QApplication::processEvents();
        if (!site.grab().save(QString::fromLocal8Bit(argv[5]))) return 1;
    }
    return 0;
}
