// The window in the lab: over the real core, in the PC namespace of a private lab,
// against the simulator, on the offscreen platform. A device is moved through the
// window's own controls and then listed at its new address by the following scan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "Globalfunctions.h"
#include "LabFixture.h"
#include "NetPlatform.h"
#include "VelmoraForm.h"

namespace {

QTreeWidgetItem* rowOf(QTreeWidget* view, const QString& caption) {
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        if (view->topLevelItem(i)->text(0) == caption) return view->topLevelItem(i);
    }
    return nullptr;
}

void click(QTreeWidget* view, QTreeWidgetItem* row) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(row).center());
}

TEST(WindowLab, ADeviceMovedThroughTheWindowIsListedAtItsNewAddress) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabOptions options;
    options.segments = 1;
    options.devicesPerSegment = 3;
    lab::LabFixture lab(options);
    ASSERT_TRUE(lab.ok()) << lab.error();

    char pattern[] = "/tmp/velmora_window_lab_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path journalFolder = pattern;
    journalSetFolder(JOURNAL_OUTPUT_FILE, journalFolder.string(), "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");

    lab::NetnsGuard inPc(lab.pcNamespace());
    ASSERT_TRUE(inPc.ok());
    // The window scans as soon as it shows: make sure this thread sees only the lab.
    std::vector<netplat::Adapter> adapters;
    ASSERT_EQ(netplat::readAdapters(adapters), 0);
    for (const auto& adapter : adapters) {
        ASSERT_TRUE(adapter.friendlyName == "lo" || adapter.friendlyName.rfind("lab", 0) == 0)
            << "not in the lab: " << adapter.friendlyName;
    }

    const std::string pc = lab.pcAddress(0);  // x.y.z.1
    const QString prefix = QString::fromStdString(pc.substr(0, pc.rfind('.') + 1));
    {
        TFormVelmora form;
        int questions = 0;
        form.AskYesNo = [&](const QString&, const QString&) {
            ++questions;
            return QMessageBox::No;
        };
        form.show();

        QTreeWidget* devices = form.ScanTarvikDevicesListV;
        ASSERT_EQ(devices->topLevelItemCount(), 3);
        QTreeWidgetItem* moved = rowOf(devices, "02-56-4C-00-00-01");
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->text(1), prefix + "3");
        EXPECT_EQ(moved->text(5), "Sim-1");

        // One adapter in the PC namespace: straight to the change pane.
        click(devices, moved);
        ASSERT_TRUE(form.VelmoraDeviceGB->isVisible());
        EXPECT_EQ(form.IPAdd0_Edit->text() + '.' + form.IPAdd1_Edit->text() + '.' +
                      form.IPAdd2_Edit->text() + '.',
                  prefix);
        EXPECT_EQ(form.IPAdd3_Edit->text(), "?");

        // The address of another device answers: the question comes, No stops.
        form.IPAdd3_Edit->setText("2");
        QTest::mouseClick(form.VelmoraDeviceB, Qt::LeftButton);
        EXPECT_EQ(questions, 1);
        EXPECT_TRUE(form.VelmoraDeviceGB->isVisible());
        EXPECT_TRUE(lab.recordLines(0, "set-address").empty());

        // A free address: no question, the change goes out, the next scan lists it.
        form.IPAdd3_Edit->setText("200");
        QTest::mouseClick(form.VelmoraDeviceB, Qt::LeftButton);
        EXPECT_EQ(questions, 1);
        EXPECT_TRUE(form.ScanDeviceGB->isVisible());
        EXPECT_EQ(lab.recordLines(0, "set-address mac=02-56-4C-00-00-01").size(), 1u);

        ASSERT_EQ(devices->topLevelItemCount(), 3);
        moved = rowOf(devices, "02-56-4C-00-00-01");
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->text(1), prefix + "200");
        EXPECT_EQ(rowOf(devices, "02-56-4C-00-00-00")->text(1), prefix + "2");
    }
    EXPECT_FALSE(std::filesystem::exists(journalFolder / "Error_Velmora.log"));
    std::filesystem::remove_all(journalFolder);
}

}  // namespace
