// The main window over the scripted network (WindowTestFixture.h). The change pane: the address
// change, its checks and questions, Back and Escape.
#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

// Back scans again, unlike Escape, which returns to the list as it was. The second device is added
// only after the first scan, so two rows can come from nothing but a new one.
TEST_F(WindowTest, BackReturnsToTheScanPaneWithANewScan) {
    devices_ = {motor};
    openChangePaneFor(0);
    devices_ = {motor, pump};
    QTest::mouseClick(form_->BackB, Qt::LeftButton);
    expectPane(Pane::Scan);
    EXPECT_EQ(scans_, 2);
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 2);
}

// The question mark means that no number has been typed yet, so the click is passed over in
// silence, with nothing in the journal. Other text that is no number, such as x, is refused with a
// message and journaled.
TEST_F(WindowTest, AQuestionMarkInTheLastEditMakesTheChangeButtonDoNothing) {
    devices_ = {motor};
    openChangePaneFor(0);
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    EXPECT_TRUE(probes_.empty());
    EXPECT_TRUE(changes_.empty());
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(scans_, 1);
    expectPane(Pane::Change);
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    EXPECT_EQ(errorFile(), "");
}

TEST_F(WindowTest, AnAddressInUseWithNoLeavesThePaneAsItWas) {
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("77");
    // This address answers the probe, though the scan listed just the motor, at another address.
    // That is why the question's last sentence says the scan listed no device there.
    inUse_ = "192.168.1.77";
    answer_ = QMessageBox::No;
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    // The probe comes before the question and the question before the change, so a No stops the
    // work with one probe made and no change sent.
    EXPECT_EQ(probes_, std::vector<std::string>{"192.168.1.77"});
    // This is the buttons' state while the probe ran. The checks further down see them enabled
    // again, so a No must also take the path that enables them.
    EXPECT_FALSE(buttonsDuringProbe_);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].first,
              "This IP Address is already used in your network. Do you really want to change it?"
              "\n\n192.168.1.77 answers; the scan listed no device there.");
    EXPECT_EQ(questions_[0].second, "Warning");
    EXPECT_TRUE(changes_.empty());
    expectPane(Pane::Change);
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "77");
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    EXPECT_EQ(scans_, 1);
}

// The same start as the test before, with the other answer: Yes overrides the probe's finding and
// the change goes out.
TEST_F(WindowTest, AnAddressInUseWithYesSendsTheChange) {
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("77");
    inUse_ = "192.168.1.77";
    answer_ = QMessageBox::Yes;
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    EXPECT_EQ(questions_.size(), 1u);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0],
              buildSetAddressCommand(motor.mac, {192, 168, 1, 77}, {255, 255, 255, 0}));
    expectPane(Pane::Scan);
}

TEST_F(WindowTest, AMalformedAddressIsRefusedBeforeAnythingIsSentAndKeepsThePane) {
    devices_ = {motor};
    openChangePaneFor(0);
    // Two faults at once, an empty third box and a number above 255. The message joins the four
    // boxes with dots as they stand, which gives 192.168..256.
    form_->IPAdd2_Edit->setText("");
    form_->IPAdd3_Edit->setText("256");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    // The address is checked before the probe, so a malformed one causes no traffic and no
    // question.
    EXPECT_TRUE(probes_.empty());
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(form_->StatusLine->text(), "The address 192.168..256 is not valid");
    const std::string journal = errorFile();
    // The journal must name both the handler that failed and the reason. The whole journal is
    // printed if either is not found.
    EXPECT_NE(journal.find("TFormVelmora::VelmoraDeviceBClick"), std::string::npos) << journal;
    EXPECT_NE(journal.find("The address 192.168..256 is not valid"), std::string::npos) << journal;
    expectPane(Pane::Change);
    // The boxes keep what was typed, faults included, so that the user can correct it.
    EXPECT_EQ(form_->IPAdd2_Edit->text(), "");
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "256");
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    EXPECT_EQ(scans_, 1);
}

TEST_F(WindowTest, AddressesNoDeviceMayHaveAreRefusedWithTheirReason) {
    const struct {
        const char* last;
        const char* status;
    } cases[] = {
        {"0", "The address 192.168.1.0 is the network address of its network"},
        {"255", "The address 192.168.1.255 is the broadcast address of its network"},
        {"x", "The address 192.168.1.x is not valid"},
    };
    devices_ = {motor};
    openChangePaneFor(0);
    // The cases share one open pane, so they also show that a refusal leaves the pane ready for
    // the next try.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        form_->IPAdd3_Edit->setText(c.last);
        QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
        EXPECT_EQ(form_->StatusLine->text(), c.status);
        // The journal grows from case to case. The three texts differ, so an earlier entry cannot
        // satisfy a later check.
        EXPECT_NE(errorFile().find(c.status), std::string::npos);
        expectPane(Pane::Change);
    }
    EXPECT_TRUE(probes_.empty());
    EXPECT_TRUE(changes_.empty());
}

TEST_F(WindowTest, AFailedChangeIsJournaledAndKeepsThePane) {
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("50");
    netfake::script().sendError = 101;
    // Failures start after the exchanges logged so far. The scan that led here has gone through,
    // and the next exchange, the change, is the one that fails.
    netfake::script().failFromExchange = netfake::log().exchanges;
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    // The probe has run and found no one at the address, so no question is asked and the failure
    // comes from sending the change.
    EXPECT_EQ(probes_, std::vector<std::string>{"192.168.1.50"});
    EXPECT_TRUE(questions_.empty());
    const std::string journal = errorFile();
    // The journal must hold three things: the call that failed with its error code, the handler it
    // happened in and the message for the operation as a whole.
    EXPECT_NE(journal.find("WSASendTo failed, Error Code = 101"), std::string::npos) << journal;
    EXPECT_NE(journal.find("TFormVelmora::VelmoraDeviceBClick"), std::string::npos) << journal;
    EXPECT_NE(journal.find("velmora failed"), std::string::npos) << journal;
    expectPane(Pane::Change);
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "50");
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    // Only the opening scan has run: a failed change does not lead to the new scan that follows a
    // successful one.
    EXPECT_EQ(scans_, 1);
}

// After a successful change the window goes back to the scan pane and scans by itself. The new
// address in the list comes from that second scan, in which the device answers from 192.168.1.50.
TEST_F(WindowTest, ASuccessfulChangeScansAgainAndListsTheDeviceAtItsNewAddress) {
    devices_ = {motor, pump};
    // The argument is a row of the list and not an index into devices_: the motor is first in
    // devices_ but stands in row 1.
    openChangePaneFor(1);  // 00-11-22-33-44-55
    form_->IPAdd3_Edit->setText("50");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

    EXPECT_TRUE(questions_.empty());
    EXPECT_FALSE(buttonsDuringChange_);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0],
              buildSetAddressCommand(motor.mac, {192, 168, 1, 50}, {255, 255, 255, 0}));
    expectPane(Pane::Scan);
    EXPECT_EQ(scans_, 2);
    EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
    EXPECT_TRUE(form_->BackB->isEnabled());
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "00-11-22-33-44-55");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "192.168.1.50");
    EXPECT_EQ(errorFile(), "");
}

TEST_F(WindowTest, TheKeyboardLeadsFromADeviceToItsNewAddress) {
    devices_ = {motor};
    // The device is reached through eth1 alone, so eth1 is preselected and Enter in the adapter
    // pane picks it, although eth0 stands first.
    netfake::script().forwardRows = {netfake::broadcastRow("10.9.9.9")};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.9.9.9"})};
    open();
    // QApplication::focusWidget() gives a widget only while a window of the application is active,
    // so the focus checks have to wait for that.
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QTreeWidget* devices = form_->ScanTarvikDevicesListV;
    EXPECT_EQ(QApplication::focusWidget(), devices);

    // Enter with no row chosen does nothing.
    QTest::keyClick(devices, Qt::Key_Return);
    expectPane(Pane::Scan);
    EXPECT_EQ(steps(netfake::Step::Adapters), 0);

    // Makes the row current without a mouse click, as the arrow keys would, so Enter now has a row
    // to act on.
    devices->setCurrentItem(devices->topLevelItem(0));
    QTest::keyClick(devices, Qt::Key_Return);
    expectPane(Pane::Adapter);
    EXPECT_EQ(QApplication::focusWidget(), form_->ScanNetworkBoardListV);

    QTest::keyClick(form_->ScanNetworkBoardListV, Qt::Key_Return);  // the preselected eth1
    expectPane(Pane::Change);
    EXPECT_EQ(form_->IPAdd0_Edit->text(), "10");
    EXPECT_EQ(QApplication::focusWidget(), form_->IPAdd3_Edit);
    // The question mark is selected, so typing replaces it. Without the selection the 50 typed
    // below would be added to it.
    EXPECT_EQ(form_->IPAdd3_Edit->selectedText(), "?");

    // The keys go to whatever has the focus, not to a named box, which shows that the user can
    // type at once.
    QTest::keyClicks(QApplication::focusWidget(), "50");
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "50");
    // Enter in the last box does the same as a click on the change button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(changes_.size(), 1u);
    // The address starts with 10, so the mask sent is the class A one, 255.0.0.0.
    EXPECT_EQ(changes_[0], buildSetAddressCommand(motor.mac, {10, 9, 9, 50}, {255, 0, 0, 0}));
    expectPane(Pane::Scan);
}

TEST_F(WindowTest, TheQuestionsDefaultToNoAndNoLeavesTheLastBoxSelected) {
    const struct {
        const char* name;
        bool inUse;
        QString text;
    } cases[] = {
        {"in use", true,
         "This IP Address is already used in your network. Do you really want to change it?"
         "\n\n192.168.1.77 answers; the scan listed no device there."},
        {"not checked", false,
         "The address 192.168.1.77 could not be checked (no ICMP socket could be opened (system "
         "error 24: " +
             QString::fromStdString(std::system_category().message(24)) +
             ")). "
             "Change the IP address all the same?"},
    };
    devices_ = {motor};
    openChangePaneFor(0);
    // The other tests answer through the fixture's AskYesNo, which records the question in
    // questions_. With the form's own function back in place a real message box opens, and
    // answerBox() has to deal with it.
    form_->AskYesNo = formAskYesNo_;  // the window's own box
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inUse_ = c.inUse ? "192.168.1.77" : "";
        // Set in both passes, so the failure belongs to the second case alone: there the probe
        // cannot even start, while in the first it runs and gets an answer.
        netfake::script().echo.openFails = !c.inUse;
        form_->IPAdd3_Edit->setText("77");
        QString text;
        QString caption;
        bool defaultNo = false;
        // Set up before the click, because the box holds up the click's work until it is answered.
        // Return presses the default button, so an empty changes_ afterwards shows that the
        // default really is No.
        answerBox(Qt::Key_Return, [&](QMessageBox& box) {
            text = box.text();
            caption = box.windowTitle();
            defaultNo = box.defaultButton() == box.button(QMessageBox::No);
        });
        QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);

        EXPECT_EQ(text, c.text);
        EXPECT_EQ(caption, "Warning");
        EXPECT_TRUE(defaultNo);
        EXPECT_TRUE(changes_.empty());
        expectPane(Pane::Change);
        EXPECT_TRUE(form_->VelmoraDeviceB->isEnabled());
        EXPECT_TRUE(form_->BackB->isEnabled());
        // This asks the window for its own focus widget, which does not depend on the window being
        // active again after the box has closed.
        EXPECT_EQ(form_->focusWidget(), form_->IPAdd3_Edit);
        // The refused number is selected, so the next one typed replaces it.
        EXPECT_EQ(form_->IPAdd3_Edit->selectedText(), "77");
    }
}

TEST_F(WindowTest, AnAddressThatCouldNotBeCheckedAsksAndYesSendsTheChange) {
    devices_ = {motor};
    openChangePaneFor(0);
    // The probe fails before it can ask, so whether the address is in use stays unknown. The
    // window takes it neither as free nor as used, but leaves the decision to the user.
    netfake::script().echo.openFails = true;
    answer_ = QMessageBox::Yes;
    form_->IPAdd3_Edit->setText("77");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    ASSERT_EQ(questions_.size(), 1u);
    // The wording of a system error depends on the platform, so the expected text takes it from
    // std::system_category instead of spelling it out.
    EXPECT_EQ(questions_[0].first,
              "The address 192.168.1.77 could not be checked (no ICMP socket could be opened "
              "(system error 24: " +
                  QString::fromStdString(std::system_category().message(24)) +
                  ")). "
                  "Change the IP address all the same?");
    EXPECT_EQ(changes_.size(), 1u);
    expectPane(Pane::Scan);
}

TEST_F(WindowTest, DuringAProbeAndAChangeTheScreenShowsBothButtonsDisabled) {
    devices_ = {motor};
    openChangePaneFor(0);
    form_->IPAdd3_Edit->setText("50");
    int looked = 0;
    auto expectDisabled = [&](TFormVelmora& form, const QString& status) {
        ++looked;
        EXPECT_FALSE(form.VelmoraDeviceB->isEnabled());
        EXPECT_FALSE(form.BackB->isEnabled());
        EXPECT_TRUE(onScreen(form.VelmoraDeviceB));
        EXPECT_TRUE(onScreen(form.BackB));
        EXPECT_EQ(form.StatusLine->text(), status);
        EXPECT_TRUE(onScreen(form.StatusLine));
    };
    holdNext(netfake::Step::Echo, [&](TFormVelmora& form) {
        expectDisabled(form, "Checking whether 192.168.1.50 is in use\u2026");
        // Typing meanwhile reaches nothing.
        QTest::keyClicks(form.IPAdd3_Edit, "9");
        postKey(Qt::Key_9);
        holdNext(netfake::Step::Exchange, [&](TFormVelmora& sending) {
            expectDisabled(sending,
                           "Sending the new address 192.168.1.50 to 00-11-22-33-44-55\u2026");
        });
    });
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    EXPECT_EQ(looked, 2);
    EXPECT_EQ(changes_.size(), 1u);
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "50");
}

TEST_F(WindowTest, EscapeLeavesTheAdapterPaneAndTheChangePaneWithoutANewScan) {
    devices_ = {motor, pump};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.9.9.9"})};
    open();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    // Kept for comparison, because the adapter pane replaces the status line with the device's
    // name and Escape has to bring the scan's text back.
    const QString scanned = form_->StatusLine->text();
    clickRow(form_->ScanTarvikDevicesListV, 1);
    expectPane(Pane::Adapter);
    // The adapter pane names the device picked.
    EXPECT_EQ(form_->StatusLine->text(),
              "Device: Motor-A (00-11-22-33-44-55), now at 192.168.1.20 on eth0");
    QTest::keyClick(form_->ScanNetworkBoardListV, Qt::Key_Escape);
    expectPane(Pane::Scan);
    EXPECT_EQ(form_->StatusLine->text(), scanned);
    EXPECT_EQ(QApplication::focusWidget(), form_->ScanTarvikDevicesListV);
    // Escape leaves the device selected, and a second click on the same row must still lead on.
    ASSERT_NE(form_->selectedDevice(), nullptr);
    EXPECT_EQ(form_->selectedDevice()->macAddressText, "00-11-22-33-44-55");

    clickRow(form_->ScanTarvikDevicesListV, 1);
    QTest::keyClick(form_->ScanNetworkBoardListV, Qt::Key_Return);  // eth0, preselected
    expectPane(Pane::Change);
    QTest::keyClick(form_->IPAdd3_Edit, Qt::Key_Escape);
    expectPane(Pane::Scan);
    // Two Escapes and still just the opening scan, where Back would have added another. There was
    // no question either, since eth0 is the adapter the device answered on.
    EXPECT_EQ(scans_, 1);
    EXPECT_TRUE(questions_.empty());
}

TEST_F(WindowTest, TheChangePaneNamesTheDeviceAndOffersTheMasks) {
    devices_ = {{motor.mac, "10.20.30.20", "Motor-A"}};
    testsupport::scriptOneNetwork(
        "10.20.30.1", netfake::adapter("lab0", {"10.20.30.1/24"}),
        [this](const netfake::SentDatagram& sent) { return respond(sent); });
    openChangePaneFor(0);
    EXPECT_EQ(form_->DeviceText_Label->text(), "Motor-A, now at 10.20.30.20 on lab0");
    EXPECT_EQ(form_->Mask_Label->text(), "Subnet mask:");
    ASSERT_EQ(form_->Mask_Combo->count(), 2);
    EXPECT_EQ(form_->Mask_Combo->itemText(0), "255.0.0.0 (class)");
    EXPECT_EQ(form_->Mask_Combo->itemText(1), "255.255.255.0 (lab0)");
    // The class mask is the one set at first, even though the adapter's own mask is known.
    EXPECT_EQ(form_->Mask_Combo->currentIndex(), 0);
    EXPECT_EQ(form_->MaskNote_Label->text(),
              "The mask sent, 255.0.0.0, is wider than lab0's network 10.20.30.0/24");
    for (QWidget* shown :
         {static_cast<QWidget*>(form_->DeviceText_Label), static_cast<QWidget*>(form_->Mask_Combo),
          static_cast<QWidget*>(form_->MaskNote_Label)})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();

    form_->Mask_Combo->setCurrentIndex(1);
    // QComboBox emits activated() only when the user picks an entry, not on setCurrentIndex(), so
    // the test emits it to let the window react.
    emit form_->Mask_Combo->activated(1);
    EXPECT_EQ(form_->MaskNote_Label->text(), "");
    // The network's own broadcast address is refused on the status line.
    form_->IPAdd3_Edit->setText("255");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    EXPECT_EQ(form_->StatusLine->text(),
              "The address 10.20.30.255 is the broadcast address of its network");
    form_->IPAdd3_Edit->setText("50");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    ASSERT_EQ(changes_.size(), 1u);
    // The mask chosen is also the one sent, in place of the class mask.
    EXPECT_EQ(changes_[0], buildSetAddressCommand(motor.mac, {10, 20, 30, 50}, {255, 255, 255, 0}));
}

}  // namespace
