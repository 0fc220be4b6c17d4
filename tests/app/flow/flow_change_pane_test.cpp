// The window flow over the scripted network (FlowTestFixture.h). The change pane: the address
// proposed, its checks, the questions and the address change's steps.
#include "FlowTestFixture.h"

namespace {

using namespace flowtest;

// The one adapter eth0 carries two addresses, so adapters() holds two rows and the click on the
// device stops at the adapter pane for a choice. The test then answers No and Yes to the same
// click.
TEST_F(FlowTest, TheChangePaneProposesTheAdaptersNetwork) {
    devices_ = {motor};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10", "10.7.8.9"})};
    show();
    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    ASSERT_EQ(flow_->pane(), VelmoraPane::Adapter);
    EXPECT_EQ(flow_->focus(), VelmoraFocus::AdapterListView);

    // A null row must leave the pane as it is, because the clicks below still need the adapter
    // pane.
    flow_->ScanNetworkBoardListVClick(nullptr);  // a click on empty space
    EXPECT_EQ(flow_->pane(), VelmoraPane::Adapter);

    // The row is found by its address text, so the test doesn't depend on the order in which the
    // two addresses are listed.
    const TRKCNetBoard* other = flow_->adapters()[0]->ipAddressText == "10.7.8.9"
                                    ? flow_->adapters()[0]
                                    : flow_->adapters()[1];
    // The device answered on 192.168.1.10: another network is asked about, No keeps
    // the adapter pane.
    flow_->ScanNetworkBoardListVClick(other);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text,
              "The device answered on eth0 (192.168.1.10). Give it an address in eth0's network?");
    EXPECT_EQ(flow_->pane(), VelmoraPane::Adapter);
    EXPECT_EQ(flow_->status(), "Nothing was changed");
    answer_ = true;
    flow_->ScanNetworkBoardListVClick(other);
    EXPECT_EQ(flow_->pane(), VelmoraPane::Change);
    EXPECT_EQ(flow_->macText(), "00-11-22-33-44-55");
    EXPECT_EQ(flow_->addressBoxes(), (std::array<std::string, 4>{"10", "7", "8", "?"}));
    EXPECT_EQ(flow_->focus(), VelmoraFocus::LastAddressBox);
    EXPECT_EQ(flow_->changeAdapter(), other);
    EXPECT_EQ(flow_->status(), "Type the last byte of the new address, then press Enter");
}

// The question mark is what the proposal leaves in the last box, so a press on the button before
// anything is typed must pass without a probe, a report or an error on the status line.
TEST_F(FlowTest, AQuestionMarkInTheLastBoxDoesNothing) {
    devices_ = {motor};
    openChangePane("00-11-22-33-44-55");
    // Whatever opening the pane recorded is dropped first, so that the empty lists below speak of
    // the click alone.
    forget();
    reports.clear();
    flow_->VelmoraDeviceBClick(boxesWithLast("?"));
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(netfake::log().echoTargets.empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(FlowTest, AnAddressNoDeviceMayHaveIsRefusedWithItsReasonBeforeTheProbe) {
    const struct {
        std::array<std::string, 4> boxes;
        const char* reason;
    } cases[] = {
        {{"192", "168", "", "256"}, "The address 192.168..256 is not valid"},
        {{"192", "168", "1", "0"}, "The address 192.168.1.0 is the network address of its network"},
        {{"192", "168", "1", "255"},
         "The address 192.168.1.255 is the broadcast address of its network"},
    };
    devices_ = {motor};
    openChangePane("00-11-22-33-44-55");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The pane is opened once for all the cases: a refusal leaves it open with its buttons on,
        // so the next case can press again. Only the reports are cleared, to make the count of one
        // belong to this case.
        reports.clear();
        flow_->VelmoraDeviceBClick(c.boxes);
        EXPECT_EQ(flow_->status(), c.reason);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].sourceFile, "VelmoraForm");
        EXPECT_EQ(reports[0].function, "TFormVelmora::VelmoraDeviceBClick");
        EXPECT_EQ(reports[0].level, -1);
        EXPECT_EQ(reports[0].message, c.reason);
        EXPECT_EQ(flow_->pane(), VelmoraPane::Change);
        EXPECT_EQ(flow_->focus(), VelmoraFocus::LastAddressBox);
        EXPECT_TRUE(flow_->changeButtonsEnabled());
    }
    // Checked once after the loop, this covers all three cases: the refusal comes before the echo
    // and before the command.
    EXPECT_TRUE(netfake::log().echoTargets.empty());
    EXPECT_TRUE(changes_.empty());
}

// The questions, their texts, and what Yes and No do.
TEST_F(FlowTest, AnAddressInUseOrNotCheckedIsAskedAboutAndNoStops) {
    // The sentence of old, then the address and what the scan saw there; the system's
    // error with its words.
    const std::string inUse =
        "This IP Address is already used in your network. Do you really want to change it?"
        "\n\n192.168.1.77 answers; the scan listed no device there.";
    // The words for error 24 are taken from the system itself, as they differ between platforms
    // and a fixed text would tie the test to one of them.
    const std::string notChecked =
        "The address 192.168.1.77 could not be checked (no ICMP socket could be opened (system "
        "error 24: " +
        std::system_category().message(24) + ")). Change the IP address all the same?";
    // Two reasons to ask, each with both answers. The answer must decide in the same way whether
    // the address is known to be in use or could not be checked.
    const struct {
        const char* what;
        bool inUse;
        bool answer;
        std::string question;
    } cases[] = {
        {"in use, No", true, false, inUse},
        {"not checked, No", false, false, notChecked},
        {"in use, Yes", true, true, inUse},
        {"not checked, Yes", false, true, notChecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh fixture. A Yes sends a change and scans again, so without
        // this the counts below, one question and one scan, would include the cases before.
        TearDown();
        SetUp();
        devices_ = {motor};
        openChangePane("00-11-22-33-44-55");
        // Just one reason is scripted per case: either .77 answers the echo, or the ICMP socket
        // can't be opened and the probe learns nothing.
        inUse_ = c.inUse ? "192.168.1.77" : "";
        netfake::script().echo.openFails = !c.inUse;
        answer_ = c.answer;
        flow_->VelmoraDeviceBClick(boxesWithLast("77"));

        ASSERT_EQ(questions_.size(), 1u);
        EXPECT_EQ(questions_[0].text, c.question);
        EXPECT_EQ(questions_[0].caption, "Warning");
        EXPECT_TRUE(flow_->changeButtonsEnabled());
        // Yes goes the whole way: one command, then back to the scan pane. No leaves the pane open
        // at the last box, so another byte can be typed at once.
        if (c.answer) {
            EXPECT_EQ(changes_.size(), 1u);
            EXPECT_EQ(flow_->pane(), VelmoraPane::Scan);
        } else {
            EXPECT_TRUE(changes_.empty());
            EXPECT_EQ(flow_->pane(), VelmoraPane::Change);
            EXPECT_EQ(flow_->status(), "Nothing was changed");
            EXPECT_EQ(flow_->focus(), VelmoraFocus::LastAddressBox);
            // The one scan is that of opening the pane; a change that was not sent has nothing to
            // verify.
            EXPECT_EQ(scans_, 1);
        }
    }
}

// An address that drops echo but answers ARP is in use: the same question, and the
// status line says how it showed itself while the question is asked.
TEST_F(FlowTest, AnAddressThatAnswersArpOnlyIsAskedAboutWithTheReasonShown) {
    devices_ = {motor};
    // The status line has to be read inside the question. Once the click returns it already says
    // that nothing was changed, and the ARP finding is gone.
    std::string statusAtQuestion;
    VelmoraView view;
    view.ask = [&](const VelmoraQuestion& question) {
        questions_.push_back(question);
        statusAtQuestion = flow_->status();
        return false;
    };
    // The view is handed over when the flow is built, so a flow with this callback replaces the
    // fixture's. It must happen before openChangePane(), which works on flow_. The callback still
    // fills questions_ for the checks below.
    flow_ = std::make_unique<VelmoraFlow>(*scanner_, std::move(view));
    openChangePane("00-11-22-33-44-55");
    // Only the neighbour table speaks for .77 here: inUse_ is not set, so the echo stays
    // unanswered and the resolved entry alone makes the address count as used.
    netfake::script().neighbours = {
        {"192.168.1.77", {netplat::NeighbourState::Resolved, {0x02, 0, 0, 0, 0, 0x77}}}};
    flow_->VelmoraDeviceBClick(boxesWithLast("77"));
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text,
              "This IP Address is already used in your network. Do you really want to change it?"
              "\n\n192.168.1.77 answers; the scan listed no device there.");
    EXPECT_EQ(statusAtQuestion, "192.168.1.77 answers ARP, not ICMP echo");
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(flow_->status(), "Nothing was changed");
}

// The PC's neighbour table still names, at the new address, a device that the latest
// scan hears elsewhere: it has left, the address is free and nothing is asked. A device
// the scan does not hear leaves the probe unable to tell.
TEST_F(FlowTest, AnOldNeighbourEntryIsSettledByTheLatestScan) {
    for (const bool heardElsewhere : {true, false}) {
        SCOPED_TRACE(heardElsewhere ? "heard elsewhere" : "not heard");
        TearDown();
        SetUp();
        devices_ = {motor};
        // This device has the MAC of the old entry but answers at .78. That is how the scan proves
        // that the entry for .77 is out of date.
        if (heardElsewhere) devices_.push_back({{0x02, 0, 0, 0, 0, 0x77}, "192.168.1.78", "Valve"});
        openChangePane("00-11-22-33-44-55");
        // The entry is stale and was last confirmed 20000 ms ago, which the question shows as 20.0
        // s.
        netplat::Neighbour old{netplat::NeighbourState::Resolved, {0x02, 0, 0, 0, 0, 0x77}};
        old.entry = netplat::NeighbourEntry::Stale;
        old.confirmedMsAgo = 20000;
        netfake::script().neighbours = {{"192.168.1.77", old}};
        // With No as the standing answer, the one change sent in the first pass also proves that
        // no question held it up.
        answer_ = false;
        flow_->VelmoraDeviceBClick(boxesWithLast("77"));
        if (heardElsewhere) {
            EXPECT_TRUE(questions_.empty());
            EXPECT_EQ(changes_.size(), 1u);
        } else {
            ASSERT_EQ(questions_.size(), 1u);
            EXPECT_EQ(questions_[0].text,
                      "The address 192.168.1.77 could not be checked (an old neighbour entry "
                      "(STALE, confirmed 20.0 s before the echo) names 02-00-00-00-00-77 at "
                      "192.168.1.77, and nothing answered the echo). Change the IP address all "
                      "the same?");
            EXPECT_TRUE(changes_.empty());
        }
    }
}

// An empty view has no function to ask with. The address is in use, so a question is due, and the
// flow must take the missing answer as No rather than send the command.
TEST_F(FlowTest, WithoutAViewToAskTheAnswerIsNo) {
    devices_ = {motor};
    flow_ = std::make_unique<VelmoraFlow>(*scanner_, VelmoraView{});
    openChangePane("00-11-22-33-44-55");
    inUse_ = "192.168.1.77";
    flow_->VelmoraDeviceBClick(boxesWithLast("77"));
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(flow_->status(), "Nothing was changed");
}

TEST_F(FlowTest, ASuccessfulChangeProbesSendsAndScansAgainWithTheButtonsOffMeanwhile) {
    devices_ = {motor, pump};
    openChangePane("00-11-22-33-44-55");
    forget();
    std::vector<std::string> statuses;
    std::vector<bool> buttons;
    // The state during the work can't be seen after the click has returned, as the buttons are on
    // again by then. It is therefore noted from the duringWork_ hook.
    auto look = [&] {
        statuses.push_back(flow_->status());
        buttons.push_back(flow_->changeButtonsEnabled());
    };
    // The first run falls in the probe and arms the hook again for the next piece of work, the
    // sending. These two give statuses[0] and statuses[1].
    duringWork_ = [&] {
        look();
        duringWork_ = look;
    };
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));

    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "Checking whether 192.168.1.50 is in use\u2026");
    EXPECT_EQ(statuses[1], "Sending the new address 192.168.1.50 to 00-11-22-33-44-55\u2026");
    EXPECT_EQ(buttons[0], false);
    EXPECT_EQ(buttons[1], false);
    EXPECT_TRUE(questions_.empty());
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0],
              buildSetAddressCommand(motor.mac, {192, 168, 1, 50}, {255, 255, 255, 0}));
    EXPECT_EQ(flow_->pane(), VelmoraPane::Scan);
    EXPECT_EQ(flow_->focus(), VelmoraFocus::DeviceListView);
    EXPECT_TRUE(flow_->changeButtonsEnabled());
    EXPECT_EQ(flow_->changeDevice(), nullptr);
    // One scan from opening the pane and one after the command, which finds the device at its new
    // address.
    EXPECT_EQ(scans_, 2);
    // The device is looked up again by its MAC. The scan rebuilds the records, so a pointer taken
    // before the change must not be used here.
    ASSERT_NE(listed("00-11-22-33-44-55"), nullptr);
    EXPECT_EQ(listed("00-11-22-33-44-55")->ipAddressText, "192.168.1.50");
    EXPECT_EQ(flow_->status(), "Address change sent to 00-11-22-33-44-55: listed at 192.168.1.50");
    EXPECT_TRUE(errors().empty());
}

TEST_F(FlowTest, AFailedChangeIsJournaledAndKeepsThePane) {
    devices_ = {motor};
    openChangePane("00-11-22-33-44-55");
    netfake::script().sendError = 101;
    // Exchanges count from zero, so the number made so far is the index of the next one: from the
    // command on, each sending fails, while the scan that opened the pane has already succeeded.
    netfake::script().failFromExchange = netfake::log().exchanges;
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));

    const auto failed = reportsStartingWith("velmora failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].function, "TFormVelmora::VelmoraDeviceBClick");
    EXPECT_EQ(failed[0].sourceFile, "VelmoraForm");
    EXPECT_EQ(flow_->pane(), VelmoraPane::Change);
    EXPECT_TRUE(flow_->changeButtonsEnabled());
    // The status line names the adapter through which it could not go out.
    EXPECT_EQ(flow_->status(),
              "The address change could not be sent through eth0 (192.168.1.10): see the "
              "journal");
    // Still the scan from opening the pane: after a failed sending there is no new address to look
    // for.
    EXPECT_EQ(scans_, 1);
}

// A command that left on no route at all (none could broadcast when it was sent) is a
// change not sent, as set-ip says too: no wait follows, the pane stays.
TEST_F(FlowTest, ACommandThatLeftOnNoRouteIsAFailedChangeWithoutAWait) {
    devices_ = {motor};
    openChangePane("00-11-22-33-44-55");
    // The routes go only after the pane is open, because the scan that lists the device needs
    // them. The count of exchanges is taken before the click to show that no scans follow.
    netfake::script().forwardRows.clear();
    const int exchanges = netfake::log().exchanges;
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));

    EXPECT_TRUE(changes_.empty());
    const auto failed = reportsStartingWith("velmora failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].function, "TFormVelmora::VelmoraDeviceBClick");
    EXPECT_EQ(flow_->pane(), VelmoraPane::Change);
    EXPECT_TRUE(flow_->changeButtonsEnabled());
    // No adapter is named, unlike after a failed sending: there was no route on which the command
    // could fail.
    EXPECT_EQ(flow_->status(), "The address change could not be sent: see the journal");
    EXPECT_LE(netfake::log().exchanges, exchanges + 1) << "the command's alone: no scans after it";
}

TEST_F(FlowTest, AfterAChangeTheWindowScansUntilTheDeviceAnswersAtItsNewAddress) {
    devices_ = {motor, pump};
    openChangePane("00-11-22-33-44-55");
    // The device restarts its network stack: silent for the next three scans.
    int silentScans = 3;
    netfake::script().responder = [this, &silentScans](const netfake::SentDatagram& sent) {
        // The order of the tests matters: the counter goes down only for a scan request made after
        // the change, so the scan that opens the pane doesn't use up a silent one.
        if (testsupport::isScanRequest(sent) && !changes_.empty() && silentScans-- > 0) {
            // A silent scan never reaches respond(), so it is counted here; the total of scans
            // below includes it. The empty exchange leaves out every device's reply, the pump's
            // too.
            ++scans_;
            return netfake::FakeExchange{};
        }
        return respond(sent);
    };
    // The probe's work first; then every piece of work records the status line.
    std::vector<std::string> statuses;
    // A std::function, not auto, because the lambda has to name itself to arm the hook again after
    // each piece of work.
    std::function<void()> record = [&] {
        statuses.push_back(flow_->status());
        if (statuses.back().rfind("Waiting", 0) == 0) {
            EXPECT_TRUE(flow_->devices().empty()) << "no rows while the records are rebuilt";
        }
        duringWork_ = record;
    };
    // The first piece of work is the probe. It is passed over, so statuses[0] is the sending, [1]
    // the first wait, and [2] to [4] the waits after one, two and three silent scans.
    duringWork_ = [&] { duringWork_ = record; };
    const int64_t before = netfake::clockMs();
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));
    ASSERT_GE(statuses.size(), 5u);
    EXPECT_EQ(statuses[0], "Sending the new address 192.168.1.50 to 00-11-22-33-44-55\u2026");
    EXPECT_EQ(statuses[1], "Waiting for 00-11-22-33-44-55 to answer at 192.168.1.50\u2026");
    EXPECT_EQ(statuses[2],
              "Waiting for 00-11-22-33-44-55 to answer at 192.168.1.50 (1 scan)\u2026");
    EXPECT_EQ(statuses[4],
              "Waiting for 00-11-22-33-44-55 to answer at 192.168.1.50 (3 scans)\u2026");
    // One scan opened the pane, three were silent and the fourth heard the device. The waiting
    // ends there.
    EXPECT_EQ(scans_, 1 + 4);
    EXPECT_EQ(netfake::clockMs() - before, 3 * 500 + Exchange::kSettleMs)
        << "no wait after the command, three silent scans, then one that ends once the "
           "device has answered";
    EXPECT_EQ(flow_->status(), "Address change sent to 00-11-22-33-44-55: listed at 192.168.1.50");
    EXPECT_EQ(flow_->devices().size(), 2u);
    EXPECT_FALSE(flow_->processing());
    EXPECT_TRUE(flow_->scanEnabled());
    EXPECT_FALSE(flow_->isBusy());

    // A device that never answers there: the window gives up after 5 s of scans.
    openChangePane("00-0A-0B-0C-0D-0E");
    // Set only now, with the pane open: a change has already been sent, so a scan made while
    // opening would go unheard too. At 500 ms each, 5 s of scans use about ten of the 1000.
    silentScans = 1000;
    flow_->VelmoraDeviceBClick(boxesWithLast("51"));
    EXPECT_EQ(flow_->status(),
              "Address change sent to 00-0A-0B-0C-0D-0E: not listed by the new scan");
    EXPECT_TRUE(flow_->devices().size() <= 1u);
}

// Two routes can broadcast, so the command goes out twice, through eth0 and eth1. One copy that
// gets out is enough for the change to count as sent and be verified by a scan.
TEST_F(FlowTest, AChangeThatFailsOnAnotherAdapterIsStillVerifiedAndTheAdapterNamed) {
    devices_ = {motor};
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10"),
                                     netfake::broadcastRow("10.0.0.5")};
    netfake::script().adapters.push_back(netfake::adapter("eth1", {"10.0.0.5"}));
    show();
    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    // With a second adapter the adapter pane has to be answered first; the flow's own choice is
    // clicked, which leads to the change pane.
    flow_->ScanNetworkBoardListVClick(flow_->adapterToSelect());
    ASSERT_EQ(flow_->pane(), VelmoraPane::Change);
    // The command's second route fails.
    netfake::script().sendError = 1;
    // If n exchanges were made so far, the command takes n on the first route and n + 1 on the
    // second. Only n + 1 fails: the end n + 2 is not included, so the scans that verify the change
    // work again.
    netfake::script().failFromExchange = netfake::log().exchanges + 1;
    netfake::script().failUntilExchange = netfake::log().exchanges + 2;
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));
    EXPECT_EQ(changes_.size(), 1u);
    EXPECT_EQ(flow_->pane(), VelmoraPane::Scan);
    EXPECT_EQ(flow_->status(),
              "Address change sent to 00-11-22-33-44-55: listed at 192.168.1.50; it could not "
              "be sent through eth1 (10.0.0.5)");
}

}  // namespace
