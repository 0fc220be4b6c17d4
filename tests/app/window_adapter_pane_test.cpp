// The main window over the scripted network (WindowTestFixture.h). The adapter pane: the adapters
// listed, where a click on a device leads by the adapters up, and the adapter preselected.
#include "TextOrderCases.h"
#include "WindowTestFixture.h"

namespace {

using namespace windowtest;

// The script gives the adapters out of order, so the expected captions show the window's own
// sorting. Names that differ only in case stand together with capitals first, the prefix eth
// stands before eth0, and the two adapters both named eth keep a row each.
TEST_F(WindowTest, AdaptersAreListedByNameCaseAndPrefixFirst) {
    devices_ = {motor};
    netfake::script().adapters = {
        netfake::adapter("eth0", {"10.0.0.2"}), netfake::adapter("eth", {"10.0.1.2"}),
        netfake::adapter("Eth", {"10.0.2.2"}), netfake::adapter("ETH", {"10.0.3.2"}),
        netfake::adapter("eth", {"10.0.4.2"})};
    open();
    clickRow(form_->ScanTarvikDevicesListV, 0);

    expectPane(Pane::Adapter);
    QTreeWidget* list = form_->ScanNetworkBoardListV;
    EXPECT_EQ(captions(list), QStringList({"ETH", "Eth", "eth", "eth", "eth0"}));
    const QTreeWidgetItem* row = list->topLevelItem(0);
    EXPECT_EQ(row->text(1), "10.0.3.2");
    EXPECT_EQ(row->text(2), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(row->text(3), "Fake Ethernet");
}

// The command line's order, also where the names' UTF-8 bytes would order them otherwise.
TEST_F(WindowTest, AdaptersAreListedInTheCommandLinesOrder) {
    devices_ = {motor};
    // The loop below appends, so adapters already in the script would show up as extra captions.
    netfake::script().adapters.clear();
    // A different last number for each adapter. std::to_string takes the uint8_t as an int, so the
    // address gets digits, not a character.
    uint8_t host = 1;
    // The names go in backwards: a window that kept the order in which the adapters were read
    // would show the list upside down and fail.
    for (auto name = kNamesInListOrder.rbegin(); name != kNamesInListOrder.rend(); ++name) {
        netfake::script().adapters.push_back(
            netfake::adapter(*name, {"10.0.0." + std::to_string(host++)}));
    }
    open();
    clickRow(form_->ScanTarvikDevicesListV, 0);

    expectPane(Pane::Adapter);
    QStringList expected;
    for (const auto& name : kNamesInListOrder) expected << QString::fromStdString(name);
    EXPECT_EQ(captions(form_->ScanNetworkBoardListV), expected);
}

// A single adapter leaves nothing to choose, so the click passes over the adapter pane. The
// adapter must still end up selected in its list, because selectedNetBoard() has to give it to the
// change pane.
TEST_F(WindowTest, WithOneAdapterADeviceClickGoesStraightToTheChangePane) {
    devices_ = {pump, motor};
    netfake::script().adapters = {netfake::adapter("eth0", {"172.16.5.9"})};
    open();
    clickRow(form_->ScanTarvikDevicesListV, 1);  // 00-11-22-33-44-55

    expectPane(Pane::Change);
    ASSERT_EQ(form_->ScanNetworkBoardListV->selectedItems().size(), 1);
    EXPECT_EQ(form_->selectedNetBoard(), form_->Scanner->netBoardList[0].get());
    EXPECT_EQ(form_->MACAddress_Label->text(), "00-11-22-33-44-55");
    EXPECT_EQ(form_->IPAdd0_Edit->text(), "172");
    EXPECT_EQ(form_->IPAdd1_Edit->text(), "16");
    EXPECT_EQ(form_->IPAdd2_Edit->text(), "5");
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "?");
}

// Going straight on needs exactly one adapter. With none, the pane opens with an empty list and
// the click does not lead to the change pane.
TEST_F(WindowTest, WithNoAdapterADeviceClickShowsAnEmptyAdapterPane) {
    devices_ = {motor};
    netfake::script().adapters = {};
    open();
    clickRow(form_->ScanTarvikDevicesListV, 0);
    expectPane(Pane::Adapter);
    EXPECT_EQ(form_->ScanNetworkBoardListV->topLevelItemCount(), 0);

    // A click that hits no row must not count as a choice.
    clickEmptySpace(form_->ScanNetworkBoardListV);
    expectPane(Pane::Adapter);
}

TEST_F(WindowTest, WithSeveralAdaptersTheChosenAdapterFillsTheChangePane) {
    devices_ = {motor};
    // One adapter with two addresses makes two rows, so there is a choice to make and the adapter
    // pane opens.
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10", "10.7.8.9"})};
    open();
    clickRow(form_->ScanTarvikDevicesListV, 0);
    expectPane(Pane::Adapter);

    clickEmptySpace(form_->ScanNetworkBoardListV);
    expectPane(Pane::Adapter);

    QTreeWidget* adapters = form_->ScanNetworkBoardListV;
    // Both rows have the caption eth0, so the row is looked up by its address and the test does
    // not depend on which of the two comes first.
    const int row = adapters->topLevelItem(0)->text(1) == "10.7.8.9" ? 0 : 1;
    // The device answered on 192.168.1.10: the other network is asked about.
    answer_ = QMessageBox::Yes;
    clickRow(adapters, row);
    ASSERT_EQ(questions_.size(), 1u);
    // Both networks are on eth0, so the text names that adapter twice, and the address in brackets
    // tells which of its networks the device answered on.
    EXPECT_EQ(questions_[0].first,
              "The device answered on eth0 (192.168.1.10). Give it an address in eth0's network?");
    expectPane(Pane::Change);
    EXPECT_EQ(form_->IPAdd0_Edit->text(), "10");
    EXPECT_EQ(form_->IPAdd1_Edit->text(), "7");
    EXPECT_EQ(form_->IPAdd2_Edit->text(), "8");
    EXPECT_EQ(form_->IPAdd3_Edit->text(), "?");
    EXPECT_EQ(form_->MACAddress_Label->text(), "00-11-22-33-44-55");
}

TEST_F(WindowTest, ADoubleClickOnADeviceActsOnceAndLeavesTheAdapterPaneOpen) {
    // The device answered on eth1, which comes preselected; the second click lands
    // on eth0, which now stands where the device stood.
    devices_ = {motor};
    netfake::script().forwardRows = {netfake::broadcastRow("10.9.9.9")};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.9.9.9"})};
    // The second click can arrive at two moments, while the adapters are still being read or after
    // the adapter pane has opened, and each takes a different path through the window.
    for (const bool secondDuringRead : {false, true}) {
        SCOPED_TRACE(secondDuringRead ? "second click while the adapters are read"
                                      : "second click after the adapters were read");
        // The step count runs on through both passes, so each pass compares with the count at its
        // start.
        const int reads = steps(netfake::Step::Adapters);
        open();
        QTreeWidget* list = form_->ScanTarvikDevicesListV;
        QWindow* window = form_->windowHandle();
        // The point is fixed in the form's coordinates before the first click. The second click
        // therefore hits the same spot, whichever list is there by then.
        const QPoint point = list->viewport()->mapTo(form_.get(), rowPoint(list, 0));
        if (secondDuringRead) {
            // The hold is set before the click, because that click starts the adapter read which
            // the hold has to catch.
            holdNext(netfake::Step::Adapters,
                     [&](TFormVelmora&) { postClick(form_.get(), point); });
            QTest::mouseClick(window, Qt::LeftButton, {}, point);
        } else {
            // Press, release, press (a double-click), release, as the window system
            // delivers them; the adapter read ends between the two clicks.
            QTest::mouseDClick(window, Qt::LeftButton, {}, point);
        }
        // Lets clicks still in the queue arrive. Without the wait the checks could pass before a
        // late second click had done anything.
        QTest::qWait(50);

        expectPane(Pane::Adapter);
        EXPECT_EQ(steps(netfake::Step::Adapters) - reads, 1);
        ASSERT_NE(form_->selectedNetBoard(), nullptr);
        // Still eth1. Had the second click counted, eth0 in the first row would be selected and a
        // further pane might be open.
        EXPECT_EQ(form_->selectedNetBoard()->ipAddressText, "10.9.9.9");
        EXPECT_TRUE(probes_.empty());
    }
}

TEST_F(WindowTest, TheAdapterPanePreselectsTheAdapterTheDeviceAnsweredOnAndTakesAnother) {
    devices_ = {motor};
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10"),
                                     netfake::broadcastRow("10.9.9.9")};
    netfake::script().responder = [this](const netfake::SentDatagram& sent) {
        // The device answers on the second network only.
        if (testsupport::isScanRequest(sent) && sent.localAddress != "10.9.9.9")
            return netfake::FakeExchange{};
        return respond(sent);
    };
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.9.9.9"})};
    open();
    ASSERT_EQ(form_->Scanner->deviceList.size(), 1u);
    // The device keeps the local address its reply came in on, and the preselection below follows
    // from it.
    EXPECT_EQ(form_->Scanner->deviceList[0]->localAddressText, "10.9.9.9");
    clickRow(form_->ScanTarvikDevicesListV, 0);
    expectPane(Pane::Adapter);
    ASSERT_NE(form_->selectedNetBoard(), nullptr);
    EXPECT_EQ(form_->selectedNetBoard()->ipAddressText, "10.9.9.9");

    answer_ = QMessageBox::Yes;  // eth0 all the same, when asked
    // Row 0 is eth0, the adapter not preselected. Choosing it raises the question, and the answer
    // Yes goes on with eth0's network.
    clickRow(form_->ScanNetworkBoardListV, 0);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].first,
              "The device answered on eth1 (10.9.9.9). Give it an address in eth0's network?");
    expectPane(Pane::Change);
    EXPECT_EQ(form_->IPAdd0_Edit->text() + '.' + form_->IPAdd1_Edit->text() + '.' +
                  form_->IPAdd2_Edit->text(),
              "192.168.1");
}

}  // namespace
