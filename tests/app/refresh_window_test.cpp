// The device list's refresh in the Qt window, over the scripted network: the checkable
// menu entry, the timer it starts, the marks drawn on the rows, and the change pane
// that stops it. (Its decisions are the flow's, tested in flow/refresh_test.cpp.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "FakeSite.h"
#include "Globalfunctions.h"
#include "ScratchFolder.h"
#include "VelmoraForm.h"
#include "WindowSite.h"

using testsupport::FakeDevice;

namespace {

class RefreshWindowTest : public ::testing::Test, protected windowsite::WindowSite {
  protected:
    RefreshWindowTest() : WindowSite("velmora_refresh_window_test") {}

    void SetUp() override {
        ASSERT_TRUE(scriptSite());
        devices_ = {motor, pump, valve};
        form_ = std::make_unique<TFormVelmora>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return form_->startScanDone(); }, 10000));
    }
    void TearDown() override {
        form_.reset();
        netfake::reset();
    }

    // Column 0 holds the MAC. Gives null for a MAC that is not listed, so check the result before
    // using it.
    QTreeWidgetItem* rowOf(const QString& mac) const {
        QTreeWidget* list = form_->ScanTarvikDevicesListV;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0) == mac) return list->topLevelItem(i);
        }
        return nullptr;
    }

    const FakeDevice valve = testsupport::kValve;
    const FakeDevice fan = testsupport::kFan;
    std::unique_ptr<TFormVelmora> form_;
};

TEST_F(RefreshWindowTest, TheMenuEntryStartsTheTimerAndTheRowsShowTheMarks) {
    QMenu menu;
    form_->fillDeviceMenu(menu);
    QAction* entry = menu.actions().last();
    EXPECT_EQ(entry->text(), QStringLiteral("&Refresh every 5 s"));
    EXPECT_TRUE(entry->isCheckable());
    EXPECT_FALSE(entry->isChecked());
    EXPECT_FALSE(form_->RefreshTimer->isActive());

    entry->trigger();
    EXPECT_TRUE(form_->Flow->refreshOn());
    EXPECT_TRUE(form_->RefreshTimer->isActive());
    EXPECT_EQ(form_->RefreshTimer->interval(), 5000);

    devices_ = {motor, {pump.mac, "192.168.1.31", "Pump"}, fan};  // valve goes quiet
    for (int tick = 0; tick < 3; ++tick) form_->Flow->refreshTick();

    const QTreeWidget* list = form_->ScanTarvikDevicesListV;
    ASSERT_EQ(list->topLevelItemCount(), 4);
    QTreeWidgetItem* fanRow = rowOf(QStringLiteral("00-0C-00-00-00-02"));
    QTreeWidgetItem* pumpRow = rowOf(QStringLiteral("00-0A-0B-0C-0D-0E"));
    QTreeWidgetItem* valveRow = rowOf(QStringLiteral("00-0B-00-00-00-01"));
    QTreeWidgetItem* motorRow = rowOf(QStringLiteral("00-11-22-33-44-55"));
    ASSERT_TRUE(fanRow && pumpRow && valveRow && motorRow);
    EXPECT_NE(fanRow->background(0).style(), Qt::NoBrush);   // a new row
    EXPECT_NE(pumpRow->background(1).style(), Qt::NoBrush);  // its changed address
    EXPECT_EQ(pumpRow->background(0).style(), Qt::NoBrush);  // (its MAC did not change)
    EXPECT_EQ(motorRow->background(1).style(), Qt::NoBrush);
    EXPECT_TRUE(valveRow->text(5).startsWith(QStringLiteral("Valve (last seen ")))
        << valveRow->text(5).toStdString();
    EXPECT_EQ(valveRow->foreground(0).color(),
              form_->palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_TRUE(form_->StatusLine->text().contains(QStringLiteral("1 new, 1 changed, 1 vanished")))
        << form_->StatusLine->text().toStdString();

    // The change pane stops it: the timer, and the entry unchecked.
    form_->Flow->ScanTarvikDevicesListVClick(form_->Flow->devices().front());
    EXPECT_FALSE(form_->RefreshTimer->isActive());
    EXPECT_FALSE(form_->RefreshAction->isChecked());
}

}  // namespace
