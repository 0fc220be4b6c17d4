// Pictures of the window for the documentation: the window over the scripted
// network with a few made-up devices, rendered offscreen. Nothing here touches
// a real network.
//
//   velmora_window_shot <scan pane.png> [<change pane.png> [<device menu.png>
//                       [<refresh.png> [<a site of two networks, the window made larger.png>
//                       [<the same site at the window's first size.png>
//                       [<the plan editor on a plan made by Assign addresses….png>]]]]]]
//
// A picture named "-" is not taken. With QT_SCALE_FACTOR=1.5 the pictures show the
// window at 144 dpi.
#include <QApplication>
#include <QLabel>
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

#include "AssignDialog.h"
#include "FakeSite.h"
#include "PlanDialog.h"
#include "WindowProgram.h"
#include "WindowShotSites.h"

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s SCAN.png [CHANGE.png [MENU.png [REFRESH.png [SITE.png "
                     "[SITE-FIRST-SIZE.png [PLAN-EDITOR.png]]]]]]\n",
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

    // Saves a picture unless its name is "-".
    auto save = [&](const QPixmap& picture, int arg) {
        const QString name = QString::fromLocal8Bit(argv[arg]);
        return name == QLatin1String("-") || picture.save(name);
    };

    TFormVelmora form;
    apptest::showScanned(form);
    if (!save(form.grab(), 1)) return 1;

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
        // The menu whole, where it reaches below the window.
        const QPixmap window = form.grab();
        const QPixmap entries = menu.grab();
        const QPoint menuAt = form.mapFromGlobal(menu.pos());
        const QSize whole = window.size().expandedTo(
            QSize(menuAt.x() + entries.width(), menuAt.y() + entries.height()));
        QPixmap picture(whole);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, window);
        painter.drawPixmap(menuAt, entries);
        painter.end();
        menu.hide();
        list->clearSelection();
        if (!save(picture, 3)) return 1;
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
        if (!save(form.grab(), 4)) return 1;
        form.RefreshAction->trigger();
        form.BScan->click();
        QApplication::processEvents();
    }
    if (argc > 2) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(1)).center());
        form.IPAdd3_Edit->setText("50");
        QApplication::processEvents();
        if (!save(form.grab(), 2)) return 1;
    }
    if (argc > 5) {
        // Two halls, each on a network of its own: HallA's devices answer on lab0, HallB's
        // on lab1, and a unit put in at an address that Press-A1 holds. The list sorted by
        // address brings the two together, marked; the window made larger shows them all.
        const windowshot::TwoHalls halls = windowshot::twoHalls();
        windowshot::scriptTwoHalls(halls);
        TFormVelmora site;
        apptest::showScanned(site);
        site.ScanTarvikDevicesListVColumnClick(1);  // by address
        QApplication::processEvents();
        QTreeWidget* rows = site.ScanTarvikDevicesListV;
        auto selectShared = [rows] {
            for (int i = 0; i < rows->topLevelItemCount(); ++i) {
                if (rows->topLevelItem(i)->text(5) == QLatin1String("Fan-A9"))
                    rows->setCurrentItem(rows->topLevelItem(i));
            }
        };
        if (argc > 6) {
            selectShared();
            QApplication::processEvents();
            if (!save(site.grab(), 6)) return 1;
        }
        site.resize(site.size() + QSize(200, 380));
        QApplication::processEvents();
        selectShared();
        QApplication::processEvents();
        if (!save(site.grab(), 5)) return 1;
    }
    if (argc > 7) {
        // A new hall: six units out of the box, all at their factory address, on a network
        // whose own mask is a /23 (the class mask the rows send is wider), and a controller
        // already at 10.40.0.100. Assign addresses… from .100: the preview passes over the
        // controller's address and one that answers the probe.
        const std::vector<testsupport::FakeDevice> hall = windowshot::newHall();
        windowshot::scriptNewHall(hall);
        TFormVelmora form7;
        apptest::showScanned(form7);
        std::vector<const TRKCTarvikDevice*> units;
        for (const TRKCTarvikDevice* device : form7.Flow->devices()) {
            if (device->shownName() == "Unit") units.push_back(device);
        }
        form7.Flow->selectionChanged(units);
        form7.AssignAddressesActionExecute();
        auto* ask = form7.findChild<TAssignDialog*>();
        if (ask == nullptr) return 1;
        ask->FirstAddressEdit->setText("10.40.0.100");
        ask->OkB->click();
        QApplication::processEvents();
        auto* editor = form7.findChild<TPlanDialog*>();
        if (editor == nullptr) return 1;
        editor->resize(1100, 360);
        QTreeWidget* rows = editor->PlanRowsListV;
        for (int c = 0; c < rows->columnCount() - 1; ++c) rows->resizeColumnToContents(c);
        rows->setCurrentItem(rows->topLevelItem(0));
        QApplication::processEvents();
        if (!save(editor->grab(), 7)) return 1;
    }
    return 0;
}
