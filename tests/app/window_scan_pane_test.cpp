// The main window over the scripted network (WindowTestFixture.h). The scan pane: the first scan,
// the device list and its order, clicks and keys in it, and what the screen shows while a scan
// runs.
#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

TEST_F(WindowTest, ShowingTheWindowScansAndListsTheDevices) {
    devices_ = {motor};
    open();

    EXPECT_EQ(scans_, 1);
    expectPane(Pane::Scan);
    // The form's first size, grown by the menu bar's height.
    EXPECT_EQ(form_->frameGeometry().size(), QSize(600, 220 + form_->MainMenuBar->height()));
    EXPECT_TRUE(form_->BScan->isEnabled());
    EXPECT_TRUE(form_->ScanTarvikDevicesListV->isEnabled());
    for (QGroupBox* pane : {form_->ScanDeviceGB, form_->ScanNetBoardGB, form_->VelmoraDeviceGB}) {
        EXPECT_EQ(pane->geometry(), QRect(8, 8, 580, 161)) << pane->objectName().toStdString();
    }

    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    const QStringList texts{"00-11-22-33-44-55", "192.168.1.20", "5.2", "2.3", "1.0",
                            "Motor-A",           "eth0"};
    for (int column = 0; column < texts.size(); ++column) {
        EXPECT_EQ(row->text(column), texts[column]) << "column " << column;
    }
    EXPECT_EQ(static_cast<const TDeviceListItem*>(row)->Data, form_->Scanner->deviceList[0].get());
}

TEST_F(WindowTest, DuringAScanTheListHoldsOnlyTheProcessingRowAndScanIsDisabled) {
    devices_ = {motor, pump};
    int checked = 0;
    onScan_ = [&](TFormVelmora& form) {
        // Counted before the first ASSERT, which would leave just this lambda. The count checked
        // at the end proves that the hook ran at all.
        ++checked;
        QTreeWidget* list = form.ScanTarvikDevicesListV;
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), "Processing...");
        // The placeholder row has no record behind it, so code that follows Data from a row has to
        // expect null.
        EXPECT_EQ(static_cast<const TDeviceListItem*>(list->topLevelItem(0))->Data, nullptr);
        EXPECT_FALSE(form.BScan->isEnabled());
    };
    open();
    QTest::mouseClick(form_->BScan, Qt::LeftButton);

    // One scan from open() and one from the click.
    EXPECT_EQ(checked, 2);
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 2);
    EXPECT_TRUE(form_->BScan->isEnabled());
}

TEST_F(WindowTest, DevicesAreListedByMacTextWhateverOrderTheirRepliesCameIn) {
    devices_ = {valve, motor, pump};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    EXPECT_EQ(captions(list),
              QStringList({"00-0A-0B-0C-0D-0E", "00-11-22-33-44-55", "A0-00-00-00-00-01"}));
    // Each row still leads to its own record.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const auto* row = static_cast<const TDeviceListItem*>(list->topLevelItem(i));
        // An ASSERT, because the next lines read through the pointer.
        ASSERT_NE(row->Data, nullptr);
        EXPECT_EQ(QString::fromStdString(row->Data->macAddressText), row->text(0));
        EXPECT_EQ(QString::fromStdString(row->Data->ipAddressText), row->text(1));
    }
}

TEST_F(WindowTest, AClickWithNoDeviceSelectedRereadsTheAdaptersAndStaysOnTheScanPane) {
    devices_ = {motor};
    open();
    clickEmptySpace(form_->ScanTarvikDevicesListV);
    expectPane(Pane::Scan);
    // With no device selected, the click still fills the adapter list, though its pane is not
    // shown.
    EXPECT_EQ(captions(form_->ScanNetworkBoardListV), QStringList({"eth0"}));

    // A later click reads the adapters afresh.
    netfake::script().adapters = {netfake::adapter("wlan0", {"10.1.1.1"}),
                                  netfake::adapter("eth1", {"10.2.2.2"})};
    // The adapters were scripted as wlan0, eth1 and are listed the other way round, so this list
    // is sorted by name too.
    clickEmptySpace(form_->ScanTarvikDevicesListV);
    expectPane(Pane::Scan);
    EXPECT_EQ(captions(form_->ScanNetworkBoardListV), QStringList({"eth1", "wlan0"}));
    // Both clicks read adapters without asking the network for devices again.
    EXPECT_EQ(scans_, 1);
}

TEST_F(WindowTest, AClickOnEmptySpaceLeavesNoDeviceSelected) {
    devices_ = {motor, pump};
    netfake::script().adapters = {};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    // Selected beforehand, so that the click has a selection to clear.
    list->topLevelItem(0)->setSelected(true);
    clickEmptySpace(list);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    expectPane(Pane::Scan);
}

TEST_F(WindowTest, WithNoDeviceAnsweringTheListIsEmptyAndAClickStaysOnTheScanPane) {
    open();
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 0);
    clickEmptySpace(form_->ScanTarvikDevicesListV);
    expectPane(Pane::Scan);
    // An empty device list does not stop the click from reading the fixture's one adapter.
    EXPECT_EQ(form_->ScanNetworkBoardListV->topLevelItemCount(), 1);
}

TEST_F(WindowTest, WhileAScanRunsTheScreenShowsTheProcessingRowDisabledScanAndABusyCursor) {
    devices_ = {motor, pump};
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10"),
                                     netfake::broadcastRow("10.0.0.10")};
    int looked = 0;
    // Serves both scans below. Each holdNext call arms it for one exchange, and looked tells how
    // often it really ran.
    auto expectScanning = [&](TFormVelmora& form) {
        ++looked;
        EXPECT_TRUE(form.windowHandle()->isExposed());
        EXPECT_TRUE(form.isWorking());
        EXPECT_EQ(captions(form.ScanTarvikDevicesListV), QStringList{"Processing..."});
        EXPECT_FALSE(form.BScan->isEnabled());
        EXPECT_EQ(form.StatusLine->text(), "Scanning 2 networks\u2026");
        // The cursor is dereferenced on the next line, so a missing one has to end the lambda
        // here.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Painted as it is, not only set.
        EXPECT_TRUE(onScreen(form.ScanTarvikDevicesListV));
        EXPECT_TRUE(onScreen(form.BScan));
        EXPECT_TRUE(onScreen(form.StatusLine));
    };
    // The first scan, which showing the window starts.
    holdNext(netfake::Step::Exchange, expectScanning);
    // The hook has to be armed before this call, as the first scan starts when the window is
    // shown.
    open();
    ASSERT_EQ(looked, 1);
    EXPECT_EQ(form_->StatusLine->text(), "2 devices on 2 networks");
    // No override cursor may be left over, or the whole application would go on showing it.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The first click on Scan: the old rows are gone from the screen.
    holdNext(netfake::Step::Exchange, expectScanning);
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(looked, 2);
    EXPECT_EQ(form_->ScanTarvikDevicesListV->topLevelItemCount(), 2);
}

TEST_F(WindowTest, AClickOnARowDuringAScanDoesNothingAfterwards) {
    devices_ = {motor, pump};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    // Taken before the scan, while row 0 exists; during the scan the list holds just the
    // placeholder.
    const QPoint row0 = rowPoint(list, 0);
    holdNext(netfake::Step::Exchange, [&](TFormVelmora&) {
        // Where a device row stood and will stand again: queued, and delivered at once.
        postClick(list->viewport(), row0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row0);
        postKey(Qt::Key_Return);
    });
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    // Runs the event loop after the scan, so a posted click or key that is still queued would take
    // effect before the checks.
    QTest::qWait(50);

    EXPECT_EQ(scans_, 2);
    // A click on the list without a selected device reads the adapters, as the tests above show.
    // Zero reads mean that none of these clicks got through.
    EXPECT_EQ(steps(netfake::Step::Adapters), 0);
    expectPane(Pane::Scan);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

TEST_F(WindowTest, ClicksOnTheGreyedScanButtonRunNoScanAfterwards) {
    devices_ = {motor};
    open();
    holdNext(netfake::Step::Exchange, [&](TFormVelmora& form) {
        const QPoint center = form.BScan->rect().center();
        postClick(form.BScan, center);
        postClick(form.BScan, center);
    });
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    QTest::qWait(50);
    // The scan from open() and the one real click. Had the two posted clicks counted, there would
    // be four.
    EXPECT_EQ(scans_, 2);
    EXPECT_TRUE(form_->BScan->isEnabled());
}

TEST_F(WindowTest, AfterBackOrAChangeTheListKeepsItsPlaceAndSelectsTheDevice) {
    // Forty rows do not fit into the list, which gives it a scroll position to lose.
    for (int n = 1; n <= 40; ++n) devices_.push_back(numbered(n));
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    // Down the list: Dev-30.
    list->scrollToItem(list->topLevelItem(29), QAbstractItemView::PositionAtTop);
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // Index 30 is Dev-31, the row just below the one scrolled to the top.
    clickRow(list, 30);
    expectPane(Pane::Change);
    QTest::mouseClick(form_->BackB, Qt::LeftButton);
    expectPane(Pane::Scan);
    // Going back scans again, so the rows are rebuilt; position and selection have to be restored
    // rather than merely left alone.
    EXPECT_EQ(scans_, 2);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    ASSERT_NE(form_->selectedDevice(), nullptr);
    EXPECT_EQ(form_->selectedDevice()->shownName(), "Dev-31");

    clickRow(list, 31);
    // The fields count from 0, so this is the last octet: Dev-32 moves to 192.168.1.250.
    form_->IPAdd3_Edit->setText("250");
    QTest::mouseClick(form_->VelmoraDeviceB, Qt::LeftButton);
    expectPane(Pane::Scan);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    ASSERT_NE(form_->selectedDevice(), nullptr);
    // The device is found again although its address has changed, so the address cannot be what
    // identifies it.
    EXPECT_EQ(form_->selectedDevice()->shownName(), "Dev-32");
    EXPECT_EQ(form_->selectedDevice()->ipAddressText, "192.168.1.250");

    // The Scan button starts afresh at the top.
    QTest::mouseClick(form_->BScan, Qt::LeftButton);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

TEST_F(WindowTest, TypeAheadFindsADeviceByNameOrByMac) {
    devices_ = {motor, pump, valve};
    open();
    QTreeWidget* list = form_->ScanTarvikDevicesListV;
    QTest::keyClicks(list, "val");
    ASSERT_NE(form_->selectedDevice(), nullptr);
    EXPECT_EQ(form_->selectedDevice()->shownName(), "Valve-7");
    // Qt joins keys typed within this interval into one search text. Without the pause the list
    // would look for "val0011".
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    // The dashes may be left out, and the fourth digit is needed: pump's MAC starts with 000,
    // motor's with 0011.
    QTest::keyClicks(list, "0011");
    ASSERT_NE(form_->selectedDevice(), nullptr);
    EXPECT_EQ(form_->selectedDevice()->shownName(), "Motor-A");
    expectPane(Pane::Scan);
}

// The lists' order (compareText, the command line's order too) is that of the captions
// the window makes of the records' texts, compared as UTF-16 code units: over every
// text of up to two pieces, well-formed or not.
TEST(ListOrder, IsTheCaptionsCodeUnitOrder) {
    // clang-format off
    const std::vector<std::string> pieces = {
        // Well-formed: ASCII, a zero, two and three bytes, both sides of the
        // surrogates, U+FFFD itself, four bytes, a byte-order mark.
        "A", "a", "0", std::string("\0", 1), "\xC3\x84", "\xED\x9F\xBF", "\xEE\x80\x80",
        "\xEF\xBC\xA1", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBB\xBF",
        // Not: cut short (or completed by the next piece), lone continuations, an
        // overlong form, a surrogate, beyond U+10FFFF, a byte never in UTF-8.
        "\xE2\x82", "\xF0\x9F", "\x80", "\xBF", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80", "\xFF"};
    // clang-format on
    std::vector<std::string> texts = {""};
    // Gives the empty text, 20 single pieces and 400 pairs, 421 texts in all. In a pair a cut
    // piece can be completed: E2 82 followed by 80 is a well-formed character.
    for (const auto& first : pieces) {
        texts.push_back(first);
        for (const auto& second : pieces) texts.push_back(first + second);
    }
    std::vector<QString> captions;
    // fromStdString goes by the length, so an embedded zero is kept, and malformed bytes turn into
    // U+FFFD. Different texts can thus have equal captions: the byte 80 and U+FFFD itself must
    // compare as equal.
    for (const auto& text : texts) captions.push_back(QString::fromStdString(text));
    int wrong = 0;
    for (size_t i = 0; i < texts.size() && wrong < 10; ++i) {
        // Code unit order is not byte order. U+1F600 starts with the unit D83D and so sorts before
        // U+E000, although its first UTF-8 byte, F0, is greater than EE.
        const std::u16string_view units1(QStringView(captions[i]).utf16(), captions[i].size());
        for (size_t j = 0; j < texts.size(); ++j) {
            const std::u16string_view units2(QStringView(captions[j]).utf16(), captions[j].size());
            const int byUnits = units1.compare(units2);
            // compare() promises just a sign, so the result is brought to -1, 0 or 1, the exact
            // values compareText has to return.
            const int expected = byUnits < 0 ? -1 : (byUnits > 0 ? 1 : 0);
            // Both indexes run over all texts, so a pair is tried in both directions and a text
            // also against itself.
            if (compareText(texts[i], texts[j]) != expected) {
                ADD_FAILURE() << QByteArray::fromStdString(texts[i]).toHex().toStdString() << " vs "
                              << QByteArray::fromStdString(texts[j]).toHex().toStdString();
                ++wrong;
            }
        }
    }
}

}  // namespace
