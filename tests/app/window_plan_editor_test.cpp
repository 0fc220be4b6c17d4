// The main window over the scripted network (WindowTestFixture.h). A plan made in the
// window: the keyboard road of Assign addresses… (Ctrl+A, the Menu key, A, the first
// address, Enter, Enter), the plan editor (To typed anew, Save plan…, Save report…), the
// plan dialog closed during Apply, Save site report… and Changes….
#include "AddressPlan.h"
#include "AssignDialog.h"
#include "ChangeLog.h"
#include "ChangesDialog.h"
#include "TextHelpers.h"
#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

// Presses key in the next popup menu, once it shows (the caller then opens the menu,
// whose loop runs the timer).
void pressInNextMenu(Qt::Key key) {
    // Owned by the application and not by a test's window, as the helper returns long before the
    // timer fires; it deletes itself once used.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, key] {
        // Null both when nothing has popped up and when the popup is not a menu; either way the
        // next tick tries again.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        // Stopped before the key goes out: what the key sets off may run an event loop, in which a
        // live timer would fire again. Deletion is deferred because the timer is still sending its
        // own signal.
        timer->stop();
        timer->deleteLater();
        QTest::keyClick(menu, key);
    });
    timer->start(5);
}

std::vector<std::string> rowsOf(const AddressPlan& plan) {
    std::vector<std::string> out;
    for (const PlanRow& r : plan.rows) {
        out.push_back(r.mac + " " + (r.fromPool() ? std::string("auto") : r.address) + " " +
                      (r.pool ? r.pool->text() : std::string("-")));
    }
    return out;
}

// Gives one column's cells from top to bottom as they stand at the time of the call.
QStringList column(QTreeWidget* rows, int c) {
    QStringList texts;
    for (int i = 0; i < rows->topLevelItemCount(); ++i) texts << rows->topLevelItem(i)->text(c);
    return texts;
}

TEST_F(WindowTest, TheKeyboardRoadAssignsAddressesToTheSelectedDevices) {
    devices_ = {motor, pump};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    // Both rows have to be selected, or the assignment below would concern fewer devices.
    ASSERT_EQ(list->selectedItems().size(), 2);

    // The Menu key opens the list's menu; A picks Assign addresses….
    bool menuShown = false;
    // Ticks each millisecond against the other timer's five, to note the popup before the key can
    // dismiss it. It refers to menuShown, a local of this test, and is stopped after each use.
    auto* watch = new QTimer(form_.get());
    QObject::connect(watch, &QTimer::timeout, watch, [&] {
        if (qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr) menuShown = true;
    });
    watch->start(1);
    // Goes before the Menu key, because that key press returns only after the menu has closed.
    pressInNextMenu(Qt::Key_A);
    QTest::keyClick(list, Qt::Key_Menu);
    watch->stop();
    EXPECT_TRUE(menuShown);
    auto* ask = form_->findChild<TAssignDialog*>();
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->isVisible());
    EXPECT_EQ(ask->DevicesLabel->text(),
              "Give 2 devices on eth0 (192.168.1.0/24) the lowest free addresses from:");
    // The devices' network proposed, the cursor after it.
    EXPECT_EQ(ask->FirstAddressEdit->text(), "192.168.1.");
    EXPECT_EQ(ask->FirstAddressEdit->cursorPosition(), 10);
    EXPECT_FALSE(ask->FirstAddressEdit->hasSelectedText());
    EXPECT_TRUE(ask->OkB->isDefault());

    QTest::keyClicks(ask->FirstAddressEdit, "100");
    // Return reaches OK through its being the default button, checked above.
    QTest::keyClick(ask->FirstAddressEdit, Qt::Key_Return);
    auto* dialog = form_->findChild<TPlanDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The first dialog goes away on its own time, after the plan dialog has already appeared.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->findChild<TAssignDialog*>() == nullptr; }));
    // The preview: what each row will get.
    EXPECT_EQ(dialog->PlanFileEdit->text(),
              "2 devices on eth0 (192.168.1.0/24) from the pool 192.168.1.100-192.168.1.254");
    QTreeWidget* rows = dialog->PlanRowsListV;
    EXPECT_EQ(column(rows, 1), QStringList({"00-0A-0B-0C-0D-0E", "00-11-22-33-44-55"}));
    // The lowest free addresses are dealt out in MAC order: the pump gets .100, the motor .101.
    EXPECT_EQ(column(rows, 4), QStringList({"192.168.1.100", "192.168.1.101"}));
    EXPECT_EQ(column(rows, 7), QStringList({"planned", "planned"}));
    // Up to here there is only a preview, with nothing sent.
    EXPECT_TRUE(changes_.empty());
    EXPECT_TRUE(dialog->ApplyB->isDefault());

    // Enter applies.
    QTest::keyClick(rows, Qt::Key_Return);
    EXPECT_EQ(column(rows, 7), QStringList({"changed", "changed"}));
    // One change for each device, with no detour, as neither target was in use.
    EXPECT_EQ(changes_.size(), 2u);
    // The window's own list follows the plan dialog's changes.
    EXPECT_EQ(list->topLevelItem(0)->text(1), "192.168.1.100");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "192.168.1.101");
    dialog->close();
    EXPECT_TRUE(QTest::qWaitFor([this] { return form_->findChild<TPlanDialog*>() == nullptr; }));

    // Shift+F10 opens the menu too; Escape closes it, nothing done.
    menuShown = false;
    watch->start(1);
    pressInNextMenu(Qt::Key_Escape);
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    watch->stop();
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(form_->findChild<TAssignDialog*>(), nullptr);
}

TEST_F(WindowTest, AShiftClickTakesTheRowsBetweenAndAssignAddressesActsOnThem) {
    devices_ = {motor, pump, valve};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    // Sets the row from which the Shift+click stretches the selection.
    list->setCurrentItem(list->topLevelItem(0));
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      list->visualItemRect(list->topLevelItem(2)).center());
    // A click with Shift extends the selection and must not open the change pane.
    expectPane(Pane::Scan);
    EXPECT_EQ(list->selectedItems().size(), 3);
    // The flow has to know all three devices, not only the list widget, since it is asked for the
    // selection as well.
    EXPECT_EQ(form_->Flow->selectedDevices().size(), 3u);
    form_->AssignAddressesAction->trigger();
    auto* ask = form_->findChild<TAssignDialog*>();
    ASSERT_NE(ask, nullptr);
    // The MACs come in the list's order, which differs from the order in devices_: the pump stands
    // before the motor.
    EXPECT_EQ(
        ask->request().macs,
        (std::vector<std::string>{"00-0A-0B-0C-0D-0E", "00-11-22-33-44-55", "A0-00-00-00-00-01"}));
    ask->close();
}

TEST_F(WindowTest, AssignAddressesSaysWhyAPoolIsNoneAndStays) {
    devices_ = {motor};
    open();
    form_->ScanTarvikDevicesListV->setCurrentItem(form_->ScanTarvikDevicesListV->topLevelItem(0));
    form_->AssignAddressesAction->trigger();
    auto* ask = form_->findChild<TAssignDialog*>();
    ASSERT_NE(ask, nullptr);
    QTest::keyClicks(ask->FirstAddressEdit, "100");
    ask->LastAddressEdit->setText("192.168.1.50");
    QTest::mouseClick(ask->OkB, Qt::LeftButton);
    EXPECT_EQ(ask->ReasonLabel->text(), "the pool 192.168.1.100-192.168.1.50 begins after it ends");
    EXPECT_TRUE(ask->isVisible());
    // The refused pool must not get as far as a preview.
    EXPECT_EQ(form_->findChild<TPlanDialog*>(), nullptr);
    QTest::mouseClick(ask->CancelB, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->findChild<TAssignDialog*>() == nullptr; }));
    // The single scan is the one made by open().
    EXPECT_EQ(scans_, 1) << "nothing scanned, nothing sent";
}

TEST_F(WindowTest, ThePlanEditorTakesANewTargetAndSavesThePlanAndTheReport) {
    auto* dialog = openPlanDialogOverMotorAndPump();
    ASSERT_NE(dialog, nullptr);
    // The plan's file is chosen, not typed: its field does not look like a box.
    EXPECT_TRUE(dialog->PlanFileEdit->isReadOnly());
    EXPECT_FALSE(dialog->PlanFileEdit->hasFrame());
    // The field's background is the window's own colour, so that with the frame gone it reads as a
    // label.
    EXPECT_EQ(dialog->PlanFileEdit->palette().color(QPalette::Base),
              dialog->PlanFileEdit->palette().color(QPalette::Window));
    // With no plan loaded there is nothing to save or report.
    EXPECT_FALSE(dialog->SavePlanB->isEnabled());
    EXPECT_FALSE(dialog->SaveReportB->isEnabled());

    const std::filesystem::path plan = journalFolder_.path() / "plan.csv";
    // Has no name column, and both targets are free addresses. The names checked below therefore
    // have to come from the scan.
    std::ofstream(plan, std::ios::binary)
        << "mac,ip\r\n00-11-22-33-44-55,192.168.1.30\r\n00-0A-0B-0C-0D-0E,192.168.1.31\r\n";
    // Goes straight to the file, without the button and its file dialog.
    dialog->openPlan(QString::fromStdString(plan.string()));
    QTreeWidget* rows = dialog->PlanRowsListV;
    QStringList titles;
    for (int c = 0; c < rows->columnCount(); ++c) titles << rows->headerItem()->text(c);
    EXPECT_EQ(titles, QStringList({"Line", "MAC", "Name", "From", "To", "Mask", "Network", "Result",
                                   "Detail"}));
    // Filled from the devices that answered, in the order of the plan's lines and not by MAC.
    EXPECT_EQ(column(rows, 2), QStringList({"Motor-A", "Pump"}));
    EXPECT_EQ(column(rows, 5), QStringList({"255.255.255.0", "255.255.255.0"}));
    EXPECT_EQ(column(rows, 6), QStringList({"192.168.1.0/24", "192.168.1.0/24"}));
    EXPECT_TRUE(rows->topLevelItem(0)->flags() & Qt::ItemIsEditable);
    // The preview can be exported too.
    EXPECT_TRUE(dialog->ExportCsvB->isEnabled());

    // F2 opens the first row's To for typing; Enter takes it and previews again.
    rows->setCurrentItem(rows->topLevelItem(0));
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_F2);
    // The line edit exists only while a cell is being edited, so it is looked up after F2.
    auto* editor = rows->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The text shows that the To cell was opened, and not another one of the row.
    EXPECT_EQ(editor->text(), "192.168.1.30");
    // The whole address is selected so that typing replaces it instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, "192.168.1.40");
    QTest::keyClick(editor, Qt::Key_Return);
    // The new preview may come after the key press has returned. value(0) gives an empty string
    // while the list has no rows, where indexing would fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(rows, 4).value(0) == "192.168.1.40"; }));
    EXPECT_EQ(column(rows, 7), QStringList({"planned", "planned"}));
    // The path stays, with a note that the rows no longer match the file.
    EXPECT_EQ(dialog->PlanFileEdit->text().toStdString(), plan.string() + " (changed, not saved)");
    EXPECT_TRUE(changes_.empty());

    // Save plan…: a file that the plan reader reads back into the same rows.
    const std::filesystem::path saved = journalFolder_.path() / "edited";
    dialog->AskPlanSaveFile = [&] { return QString::fromStdString(saved.string()); };
    QTest::mouseClick(dialog->SavePlanB, Qt::LeftButton);
    const std::string savedText = readFile(journalFolder_.path() / "edited.csv");
    // Reading the file with the plan reader itself checks the round trip, so the test does not
    // depend on the file's exact layout.
    const AddressPlan back = readAddressPlan(savedText, macFromText);
    EXPECT_TRUE(back.problems.empty());
    // The edited .40 and the untouched .31 both come back, with no pool on either row.
    EXPECT_EQ(rowsOf(back), (std::vector<std::string>{"00-11-22-33-44-55 192.168.1.40 -",
                                                      "00-0A-0B-0C-0D-0E 192.168.1.31 -"}));
    // The summary stays, with the file's outcome.
    EXPECT_EQ(dialog->PlanStatusLabel->text().toStdString(),
              "2 rows: 2 planned; 2 changes to send; the plan was saved to " +
                  (journalFolder_.path() / "edited.csv").string());

    QTest::mouseClick(dialog->ApplyB, Qt::LeftButton);
    EXPECT_EQ(column(rows, 7), QStringList({"changed", "changed"}));
    // Save report…: the handover report of the run.
    const std::filesystem::path report = journalFolder_.path() / "handover.html";
    dialog->AskHandoverFile = [&] { return QString::fromStdString(report.string()); };
    // Saving the report becomes possible once the plan has run.
    ASSERT_TRUE(dialog->SaveReportB->isEnabled());
    QTest::mouseClick(dialog->SaveReportB, Qt::LeftButton);
    const std::string html = readFile(report);
    // The plan's name in the report is the saved file's, not plan.csv, from which it was opened.
    for (const char* shown : {"Handover report", "edited.csv", "00-11-22-33-44-55", "192.168.1.40"})
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    // A report that cannot be written: the system's reason, and the journal.
    dialog->AskHandoverFile = [] { return QStringLiteral("/nonexistent/folder/handover.html"); };
    QTest::mouseClick(dialog->SaveReportB, Qt::LeftButton);
    // The summary of the run stays in front, so a failed save does not hide what was changed.
    const QString failed =
        "2 rows: 2 changed; the file /nonexistent/folder/handover.html could not "
        "be written: ";
    EXPECT_TRUE(dialog->PlanStatusLabel->text().startsWith(failed))
        << dialog->PlanStatusLabel->text().toStdString();
    // Something has to follow the fixed part: the reason, whose wording is left open.
    EXPECT_GT(dialog->PlanStatusLabel->text().size(), failed.size());
    EXPECT_NE(errorFile().find("Report not saved : /nonexistent/folder/handover.html: "),
              std::string::npos);
}

TEST_F(WindowTest, ThePlanDialogClosedDuringApplyStopsAndShowsTheRowsAsTheyStand) {
    auto* dialog = openPlanDialogOverMotorAndPump();
    ASSERT_NE(dialog, nullptr);
    const std::filesystem::path plan = journalFolder_.path() / "swap.csv";
    // Another swap of the two addresses, chosen because it takes three waves: motor to .254, pump
    // to .20, motor to .21. There is thus something left to stop after the first.
    std::ofstream(plan, std::ios::binary)
        << "mac,ip\r\n00-11-22-33-44-55,192.168.1.21\r\n00-0A-0B-0C-0D-0E,192.168.1.20\r\n";
    dialog->openPlan(QString::fromStdString(plan.string()));
    QTreeWidget* rows = dialog->PlanRowsListV;
    ASSERT_EQ(column(rows, 7), QStringList({"planned", "planned"}));

    // The window's close button while the first wave (the detour) goes out.
    bool stayed = false;
    // Closes the dialog from within the first exchange and notes at once whether it is still
    // visible, as the state after the click alone would not show that.
    holdNext(netfake::Step::Exchange, [&](TFormVelmora&) {
        dialog->close();
        stayed = dialog->isVisible();
    });
    QTest::mouseClick(dialog->ApplyB, Qt::LeftButton);
    EXPECT_TRUE(stayed);
    // The same dialog object is still there, so the pointers held above remain valid for the
    // checks below.
    ASSERT_EQ(form_->findChild<TPlanDialog*>(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(changes_.size(), 1u) << "no wave after the one under way";
    // The motor counts as not-sent although it has moved once: the address its row asks for was
    // never sent. Its detail therefore names the detour on which it now sits.
    EXPECT_EQ(column(rows, 7), QStringList({"not-sent", "not-sent"}));
    EXPECT_EQ(column(rows, 8), QStringList({"on detour 192.168.1.254; run the plan again",
                                            "stopped before it was sent"}));
    // Only the start and the end are pinned; the summary between them is left open.
    EXPECT_TRUE(dialog->PlanStatusLabel->text().startsWith("Stopped as the dialog was closed: "));
    EXPECT_TRUE(dialog->PlanStatusLabel->text().endsWith(
        "; 00-11-22-33-44-55 is left on detour 192.168.1.254; run the plan again to finish it"))
        << dialog->PlanStatusLabel->text().toStdString();
    EXPECT_TRUE(dialog->CloseB->isEnabled());
    // With the run over, closing now really ends the dialog.
    QTest::mouseClick(dialog->CloseB, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([this] { return form_->findChild<TPlanDialog*>() == nullptr; }));
}

TEST_F(WindowTest, SaveSiteReportWritesTheListedDevicesAndSaysAFailedWrite) {
    devices_ = {motor, pump};
    open();
    QAction* entry = form_->menuAction(VelmoraCommand::SaveSiteReport);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "&Save site report\u2026");
    // The lambda refers to this local, and the path has no ending on purpose.
    const std::filesystem::path typed = journalFolder_.path() / "site";
    form_->AskSiteReportFile = [&] { return QString::fromStdString(typed.string()); };
    entry->trigger();
    // ".html" added to a name typed without it.
    const std::string html = readFile(journalFolder_.path() / "site.html");
    // A few telling pieces are looked for, which leaves the page's markup free to change.
    for (const char* shown : {"Site report (as found)", "00-11-22-33-44-55", "Pump", "eth0"})
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    EXPECT_EQ(
        form_->StatusLine->text().toStdString(),
        "Site report of 2 devices saved to " + (journalFolder_.path() / "site.html").string());

    // Replaces the first answer with a path in a folder that does not exist, so the write has to
    // fail.
    form_->AskSiteReportFile = [] { return QStringLiteral("/nonexistent/folder/site.html"); };
    form_->SaveSiteReportAction->trigger();
    const QString failed = "The file /nonexistent/folder/site.html could not be written: ";
    EXPECT_TRUE(form_->StatusLine->text().startsWith(failed))
        << form_->StatusLine->text().toStdString();
    EXPECT_GT(form_->StatusLine->text().size(), failed.size());
    // The failure is also put in the error file, with the path and the reason.
    EXPECT_NE(errorFile().find("Site report not saved : /nonexistent/folder/site.html: "),
              std::string::npos);
}

TEST_F(WindowTest, ChangesListsTheWindowsChangesAndTheLinesItSkipped) {
    devices_ = {motor};
    openChangePaneFor(0);
    // Only the last part of the address changes, from .20 to .50; the others keep the values the
    // pane was filled with.
    form_->IPAdd3_Edit->setText("50");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    // The change has to have gone out before the log is opened below, or there would be no record
    // to list.
    ASSERT_EQ(changes_.size(), 1u);
    // A line cut short at the end of the log, as power lost mid-write leaves it.
    std::ofstream(changeLogPath(), std::ios::binary | std::ios::app) << "{\"time\":\"2027";

    QAction* entry = form_->menuAction(VelmoraCommand::Changes);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "&Changes\u2026");
    entry->trigger();
    auto* changes = form_->findChild<TChangesDialog*>();
    ASSERT_NE(changes, nullptr);
    EXPECT_TRUE(changes->isVisible());
    QTreeWidget* list = changes->ChangesListV;
    QStringList titles;
    for (int c = 0; c < list->columnCount(); ++c) titles << list->headerItem()->text(c);
    EXPECT_EQ(titles, QStringList({"Time", "MAC", "Name", "From", "To", "Mask", "Network", "Result",
                                   "User"}));
    // The cut line yields no row, and it does not keep the whole record before it from being
    // listed.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QStringList cells;
    // Columns 1 to 7 only: the time in column 0 and the user in column 8 depend on when and by
    // whom the test is run.
    for (int c = 1; c < 8; ++c) cells << list->topLevelItem(0)->text(c);
    EXPECT_EQ(cells, QStringList({"00-11-22-33-44-55", "Motor-A", "192.168.1.20", "192.168.1.50",
                                  "255.255.255.0", "192.168.1.0/24", "verified"}));
    const QString status = changes->ChangesStatusLabel->text();
    // The path is built from changeLogPath(), as the folder differs between runs.
    EXPECT_TRUE(status.startsWith(
        QString::fromStdString("1 change recorded in " + changeLogPath() + "; 1 line skipped")))
        << status.toStdString();
    // The line number counts the lines of the file and not the changes: one change is listed, yet
    // the cut line is the third.
    EXPECT_TRUE(status.contains("line 3 is cut short")) << status.toStdString();
    QTest::mouseClick(changes->CloseB, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([this] { return form_->findChild<TChangesDialog*>() == nullptr; }));
}

}  // namespace
