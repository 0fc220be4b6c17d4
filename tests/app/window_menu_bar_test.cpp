// The main window over the scripted network (WindowTestFixture.h). Everything within reach: the
// menu bar's entries, letters and shortcuts, the adapter pane's Back button, the Tab order.
#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

// Flattens a menu into strings in display order, so one list comparison pins the text, the letter,
// the shortcut, the order and the separators together. An action "&Scan" with F5 becomes "&Scan
// [F5]"; one without a shortcut gives its bare text; a separator becomes "|".
QStringList entries(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            texts << "|";
            continue;
        }
        QString text = action->text();
        // Portable text keeps the key names alike on each platform; native text would follow the
        // system's own style and break the comparisons.
        if (!action->shortcut().isEmpty())
            text += " [" + action->shortcut().toString(QKeySequence::PortableText) + "]";
        texts << text;
    }
    return texts;
}

TEST_F(WindowTest, TheMenuBarHoldsFileViewAndHelpWithTheirLettersAndShortcuts) {
    devices_ = {motor};
    open();
    QStringList titles;
    std::vector<QMenu*> menus;
    // Both lists grow in step, so menus[i] belongs to titles[i].
    for (QAction* action : form_->MainMenuBar->actions()) {
        titles << action->text();
        menus.push_back(action->menu());
    }
    EXPECT_EQ(titles, QStringList({"&File", "&View", "&Help"}));
    // An assertion that ends the test, since the indexes 0 to 2 are used right below.
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(entries(menus[0]),
              QStringList({"&Apply address plan\u2026 [Ctrl+O]", "&Export CSV\u2026 [Ctrl+E]",
                           "&Save site report\u2026", "&Changes\u2026", "|", "E&xit"}));
    EXPECT_EQ(entries(menus[1]), QStringList({"&Refresh every 5 s", "&Scan [F5]"}));
    EXPECT_EQ(entries(menus[2]), QStringList({"Open the &journal folder", "&About Velmora"}));
    EXPECT_TRUE(form_->menuAction(VelmoraCommand::Refresh)->isCheckable());
    // The form keeps its layout below the menu bar.
    EXPECT_EQ(form_->centralWidget()->y(), form_->MainMenuBar->height());
    // Without this, a bar of height 0 over a form starting at 0 would satisfy the line above.
    EXPECT_GT(form_->MainMenuBar->height(), 0);
}

TEST_F(WindowTest, TheShortcutsScanExportAndOpenThePlanDialog) {
    devices_ = {motor, pump};
    open();
    form_->activateWindow();
    // Shortcuts fire only in an active window, so the key presses below would be lost without this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));

    QTest::keyClick(form_.get(), Qt::Key_F5);
    // One scan came from open(), the second from F5.
    EXPECT_EQ(scans_, 2);

    const std::filesystem::path typed = journalFolder_.path() / "site";
    // Answers in place of the file dialog. The lambda holds typed by reference, so typed has to
    // live as long as the export may ask.
    form_->AskExportFile = [&] { return QString::fromStdString(typed.string()); };
    QTest::keyClick(form_.get(), Qt::Key_E, Qt::ControlModifier);
    // ".csv" added to a name typed without it.
    EXPECT_EQ(readFile(journalFolder_.path() / "site.csv").rfind("mac,ip,", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(typed));

    QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
    auto* dialog = form_->findChild<TPlanDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
    // Runs what the close has queued before the row is clicked.
    QApplication::processEvents();

    // Scan is for the scan pane, as its button.
    clickRow(form_->ScanTarvikDevicesListV, 0);
    expectPane(Pane::Change);
    // Checked before F5 is pressed again: the disabled action is what keeps scans_ at 2 below.
    EXPECT_FALSE(form_->menuAction(VelmoraCommand::Scan)->isEnabled());
    QTest::keyClick(form_.get(), Qt::Key_F5);
    EXPECT_EQ(scans_, 2);
    expectPane(Pane::Change);
}

TEST_F(WindowTest, TheMenuBarsEntriesRefreshTellAboutOpenTheJournalsFolderAndExit) {
    // The test closes the window through Exit. With the default setting, that would ask the whole
    // application to quit, which the other tests in this process share; the setting is put back at
    // the end.
    QApplication::setQuitOnLastWindowClosed(false);
    devices_ = {motor};
    open();
    QAction* refresh = form_->menuAction(VelmoraCommand::Refresh);
    // The menu bar's entry and RefreshAction have to mirror each other. Switching on goes through
    // the first and is read from the second; switching off goes the other way round.
    refresh->trigger();
    EXPECT_TRUE(form_->Flow->refreshOn());
    EXPECT_TRUE(refresh->isChecked());
    EXPECT_TRUE(form_->RefreshAction->isChecked());
    form_->RefreshAction->trigger();
    EXPECT_FALSE(refresh->isChecked());

    QString about;
    // Set up before About is triggered, because the title and text can be read only while the box
    // is up.
    answerBox(Qt::Key_Return,
              [&](QMessageBox& box) { about = box.windowTitle() + "|" + box.text(); });
    form_->menuAction(VelmoraCommand::About)->trigger();
    // Only the beginning is pinned; the rest of the text may vary.
    EXPECT_TRUE(about.startsWith("About Velmora|Velmora 1.2 (v1.2 15/02/2012)"))
        << about.toStdString();

    QString opened;
    // Takes the folder's name instead of having the system open it.
    form_->OpenFolder = [&](const QString& folder) { opened = folder; };
    form_->menuAction(VelmoraCommand::JournalFolder)->trigger();
    EXPECT_EQ(opened.toStdString(), journalFolder_.text());

    form_->menuAction(VelmoraCommand::Exit)->trigger();
    // Polls for up to two seconds, so the window need not be hidden by the time trigger() returns.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form_->isVisible(); }, 2000));
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(WindowTest, TheAdapterPanesBackButtonReturnsToTheScanPaneAndScans) {
    devices_ = {pump, motor};
    // Two adapters make the click on a device lead to the adapter pane; with the fixture's own
    // script the same click goes to the change pane. The script has to be in place before open()
    // scans.
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.0.0.1"})};
    open();
    clickRow(form_->ScanTarvikDevicesListV, 1);
    expectPane(Pane::Adapter);
    ASSERT_TRUE(form_->NetBoardBackB->isVisible());
    EXPECT_EQ(form_->NetBoardBackB->text(), "Back");
    EXPECT_EQ(form_->NetBoardBackB->geometry(), QRect(495, 12, 75, 25));

    QTest::mouseClick(form_->NetBoardBackB, Qt::LeftButton);
    expectPane(Pane::Scan);
    // The first scan is open()'s, the second comes from going Back.
    EXPECT_EQ(scans_, 2);
    // The device picked stays selected.
    ASSERT_NE(form_->selectedDevice(), nullptr);
    // This is the MAC of row 1, so the choice outlived the new scan.
    EXPECT_EQ(form_->selectedDevice()->macAddressText, "00-11-22-33-44-55");
}

TEST_F(WindowTest, TabGoesThroughEachPaneInTheOrderOfReading) {
    devices_ = {motor};
    open();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    // Returns count + 1 names, beginning with the starting widget. The focus widget is asked for
    // anew at each step because the previous Tab moved it, and it would be null in an inactive
    // window, hence the wait above.
    auto tabs = [](QWidget* from, int count) {
        from->setFocus();
        QStringList names{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            names << QApplication::focusWidget()->objectName();
        }
        return names;
    };
    // Two stops and two Tabs: ending on the starting name shows that the circle closes with
    // nothing else in it.
    EXPECT_EQ(tabs(form_->BScan, 2), QStringList({"BScan", "ScanTarvikDevicesListV", "BScan"}));
    clickRow(form_->ScanTarvikDevicesListV, 0);
    expectPane(Pane::Change);
    // Seven stops and seven Tabs, so eight names with the first one repeated at the end.
    EXPECT_EQ(tabs(form_->IPAdd0_Edit, 7),
              QStringList({"IPAdd0_Edit", "IPAdd1_Edit", "IPAdd2_Edit", "IPAdd3_Edit", "Mask_Combo",
                           "BackB", "VelmoraDeviceB", "IPAdd0_Edit"}));
}

}  // namespace
