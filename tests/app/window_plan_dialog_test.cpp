// The main window over the scripted network (WindowTestFixture.h). The address plan dialog opened
// from the window.
#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

TEST_F(WindowTest, ThePlanDialogPreviewsAppliesAndExportsAPlan) {
    auto* dialog = openPlanDialogOverMotorAndPump();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->ApplyB->isEnabled());
    EXPECT_FALSE(dialog->ExportCsvB->isEnabled());

    const std::filesystem::path plan = journalFolder_.path() / "plan.csv";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the dialog reads it. The first two rows swap the addresses of motor and pump; the
    // third names a MAC that no device has.
    std::ofstream(plan, std::ios::binary)
        << "mac,ip,name\r\n00-11-22-33-44-55,192.168.1.21,Motor-A\r\n"
           "00-0A-0B-0C-0D-0E,192.168.1.20,\r\n00-11-22-33-44-66,192.168.1.30,\r\n";
    dialog->AskPlanFile = [&] { return QString::fromStdString(plan.string()); };
    QTest::mouseClick(dialog->ChooseFileB, Qt::LeftButton);
    QTreeWidget* rows = dialog->PlanRowsListV;
    // Reads the cells afresh at each call, so the same helper serves before and after Apply.
    auto column = [rows](int c) {
        QStringList texts;
        for (int i = 0; i < rows->topLevelItemCount(); ++i) texts << rows->topLevelItem(i)->text(c);
        return texts;
    };
    EXPECT_EQ(column(7), QStringList({"planned", "planned", "not-found"}));
    // Each target is still held by the other device, so the swap needs a spare address: step 1
    // moves the motor from .20 to .254, step 2 the pump from .21 to .20, step 3 the motor from
    // .254 to .21.
    EXPECT_EQ(column(8), QStringList({"steps 1 and 3, via 192.168.1.254", "step 2",
                                      "no device with this MAC answered the scan"}));
    EXPECT_EQ(dialog->PlanFileEdit->text().toStdString(), plan.string());
    EXPECT_TRUE(dialog->ApplyB->isEnabled());
    EXPECT_TRUE(changes_.empty()) << "the preview sends nothing";

    // While the changes go out, the dialog shows its progress and takes no input, and the
    // window stays alive.
    bool applyDisabled = false;
    bool closeDisabled = false;
    QString during;
    // Has to be set before the click: the callback runs in the middle of the first exchange, while
    // the click on Apply is still being handled.
    holdNext(netfake::Step::Exchange, [&](TFormVelmora& form) {
        applyDisabled = !dialog->ApplyB->isEnabled();
        closeDisabled = !dialog->CloseB->isEnabled();
        during = dialog->PlanStatusLabel->text();
        EXPECT_TRUE(form.isBusy());
    });
    QTest::mouseClick(dialog->ApplyB, Qt::LeftButton);
    EXPECT_TRUE(applyDisabled);
    EXPECT_TRUE(closeDisabled);
    // All three rows count, the one that was not found included.
    EXPECT_EQ(during, "Applying: 0 of 3 rows done");
    EXPECT_EQ(column(7), QStringList({"changed", "changed", "not-found"}));
    EXPECT_EQ(dialog->PlanStatusLabel->text(), "3 rows: 2 changed, 1 not-found");
    // The row without a device counts as done too, so the bar reaches its end.
    EXPECT_EQ(dialog->PlanProgressBar->value(), 3);
    // The bar says how far, and each row's detail shows whole in its tooltip.
    EXPECT_TRUE(dialog->PlanProgressBar->isTextVisible());
    EXPECT_EQ(dialog->PlanProgressBar->text(), "3 of 3 rows");
    EXPECT_EQ(rows->topLevelItem(2)->toolTip(0), "no device with this MAC answered the scan");
    EXPECT_TRUE(rows->wordWrap());
    // Three changes for two devices, as the motor moves twice.
    EXPECT_EQ(changes_.size(), 3u);
    EXPECT_TRUE(questions_.empty()) << "no question per row";
    // The window lists the devices where they are now.
    EXPECT_EQ(captions(form_->ScanTarvikDevicesListV),
              QStringList({"00-0A-0B-0C-0D-0E", "00-11-22-33-44-55"}));
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItem(0)->text(1), "192.168.1.20");
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItem(1)->text(1), "192.168.1.21");

    const std::filesystem::path report = journalFolder_.path() / "report.csv";
    dialog->AskReportFile = [&] { return QString::fromStdString(report.string()); };
    ASSERT_TRUE(dialog->ExportCsvB->isEnabled());
    QTest::mouseClick(dialog->ExportCsvB, Qt::LeftButton);
    EXPECT_EQ(readFile(report), testsupport::kSwapReportCsv);

    QTest::mouseClick(dialog->CloseB, Qt::LeftButton);
    // Closing does not destroy the dialog at once, so its disappearance from the form is waited
    // for.
    EXPECT_TRUE(QTest::qWaitFor([this] { return form_->findChild<TPlanDialog*>() == nullptr; }));
}

}  // namespace
