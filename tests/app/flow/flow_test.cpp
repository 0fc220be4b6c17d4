// The window flow over the scripted network, with a recording view in place of a
// toolkit: panes, the order of a handler's steps, the busy state and its input gate,
// the status texts, the questions and the address change's steps. Both front ends
// (the Qt form, the Win32 window) draw what these tests look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include "FakeSite.h"
#include "Ipv4Address.h"
#include "ScannerTestSupport.h"
#include "VelmoraFlow.h"

using testsupport::FakeDevice;

namespace {

// Fixture that drives VelmoraFlow as a window would. Its view callbacks record draws, work, busy
// changes and questions, and run work at once on the calling thread, so a handler has finished
// when its call returns. Network traffic goes to the netfake script, with site_ answering for the
// devices in devices_.
class FlowTest : public ScannerTest {
  protected:
    void SetUp() override {
        ScannerTest::SetUp();
        // A test may call TearDown and SetUp itself to start over, so the records have to be
        // emptied here and not only by construction.
        clearRecords();
        site_.scriptOneNetwork("192.168.1.10", netfake::adapter("eth0", {"192.168.1.10"}));
        // inUse_ is read when the probe asks, not now, so a test can set it after the pane is
        // open. Just that one target answers echo.
        netfake::script().echo.answers = [this](const std::string& target) {
            return target == inUse_;
        };
        // Counts how often the adapters are read, which lets a test prove that a blocked handler
        // did not get as far as reading them.
        netfake::script().gate = [this](netfake::Step step) {
            if (step == netfake::Step::Adapters) ++adapterReads_;
        };
        // 500 is the wait in milliseconds of one scan or command; tests that measure the scripted
        // clock count in multiples of it.
        scanner_ = std::make_unique<TRKCScanTarvikDevice>(500);
        VelmoraView view;
        view.draw = [this](unsigned parts) {
            events_.push_back("draw");
            draws_.push_back(parts);
        };
        view.runWork = [this](const std::function<void()>& work) {
            events_.push_back("work");
            if (duringWork_) {
                // The hook is moved out and the member cleared before it is called. That makes it
                // fire once, and lets it install a successor in duringWork_ without destroying the
                // function that is running.
                auto inside = std::move(duringWork_);
                duringWork_ = nullptr;
                inside();
            }
            // The hook runs before the work, so it sees the flow as it is when the work is handed
            // over: busy, with its status already set.
            work();
        };
        view.busyChanged = [this](bool busy) { events_.push_back(busy ? "busy" : "idle"); };
        view.ask = [this](const VelmoraQuestion& question) {
            questions_.push_back(question);
            return answer_;
        };
        view.close = [this] { ++closes_; };
        flow_ = std::make_unique<VelmoraFlow>(*scanner_, std::move(view));
    }

    void TearDown() override {
        // The flow was built on *scanner_, so it is destroyed before the scanner. The script is
        // reset last, as its hooks capture this fixture.
        flow_.reset();
        scanner_.reset();
        netfake::reset();
        ScannerTest::TearDown();
    }

    netfake::FakeExchange respond(const netfake::SentDatagram& sent) { return site_.respond(sent); }

    // Shown and scanned, as a view does once the window is painted.
    void show() {
        flow_->FormShow();
        // ASSERT_ needs a void function and returns from this helper alone, so a test's next line
        // still runs after a failure here.
        ASSERT_TRUE(flow_->startScan());
        ASSERT_TRUE(flow_->startScanDone());
    }

    const TRKCTarvikDevice* listed(const std::string& mac) const {
        // Null when the MAC is not listed. The device click takes null as "no row selected", so a
        // wrong MAC leaves the scan pane open. Scans rebuild the records, so look a device up
        // again after one and do not keep the pointer.
        for (const auto* d : flow_->devices())
            if (d->macAddressText == mac) return d;
        return nullptr;
    }

    // Shown, and the change pane opened for the device with that MAC (one adapter).
    void openChangePane(const std::string& mac) {
        show();
        // With exactly one adapter up, the click skips the adapter pane. A test that scripts
        // several must go through ScanNetworkBoardListVClick instead.
        flow_->ScanTarvikDevicesListVClick(listed(mac));
        ASSERT_EQ(flow_->pane(), VelmoraPane::Change);
    }

    std::array<std::string, 4> boxesWithLast(const std::string& last) const {
        auto boxes = flow_->addressBoxes();
        boxes[3] = last;
        return boxes;
    }

    // Drops just the event and draw logs, for checks on a single step. Scans, questions and
    // changes go on counting from SetUp.
    void forget() {
        events_.clear();
        draws_.clear();
    }

    // Nothing seen yet: where each run of a case starts.
    void clearRecords() {
        devices_.clear();
        scans_ = 0;
        changes_.clear();
        inUse_.clear();
        events_.clear();
        draws_.clear();
        questions_.clear();
        answer_ = false;
        closes_ = 0;
        adapterReads_ = 0;
    }

    // Together with pump this tells sort orders apart: motor has the lower IP address and the
    // earlier name, but pump has the lower MAC, so pump comes first in the list.
    const FakeDevice motor{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "192.168.1.20", "Motor-A"};
    const FakeDevice pump{{0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, "192.168.1.21", "Pump"};

    std::unique_ptr<TRKCScanTarvikDevice> scanner_;
    std::unique_ptr<VelmoraFlow> flow_;
    // Must stay above devices_, scans_ and changes_: members are initialised in declaration order,
    // and those three are references into this object. Clearing or filling them therefore changes
    // the site itself.
    testsupport::FakeSite site_;
    std::vector<FakeDevice>& devices_ = site_.devices;
    int& scans_ = site_.scans;
    std::vector<ByteArray>& changes_ = site_.changes;
    std::string inUse_;
    std::vector<std::string> events_;
    std::vector<unsigned> draws_;
    // Called at the start of the next piece of work, then forgotten. To watch several pieces, the
    // hook has to set itself again.
    std::function<void()> duringWork_;
    std::vector<VelmoraQuestion> questions_;
    bool answer_ = false;
    int closes_ = 0;
    int adapterReads_ = 0;
};

TEST_F(FlowTest, AScanShowsTheProcessingRowThenTheDevicesInListOrder) {
    devices_ = {motor, pump};
    flow_->FormShow();
    EXPECT_EQ(flow_->pane(), VelmoraPane::Scan);
    EXPECT_EQ(flow_->focus(), VelmoraFocus::DeviceList);
    forget();

    // Optional, so that a hook that never ran fails the checks below: an empty value equals
    // neither true nor false.
    std::optional<bool> processingDuringWork;
    std::optional<bool> scanEnabledDuringWork;
    duringWork_ = [&] {
        processingDuringWork = flow_->processing();
        scanEnabledDuringWork = flow_->scanEnabled();
        EXPECT_TRUE(flow_->devices().empty());
        EXPECT_TRUE(flow_->isWorking());
        EXPECT_TRUE(flow_->isBusy());
        EXPECT_EQ(flow_->status(), "Scanning\u2026");
    };
    ASSERT_TRUE(flow_->startScan());

    EXPECT_EQ(processingDuringWork, true);
    EXPECT_EQ(scanEnabledDuringWork, false);
    // Busy first; the "Processing..." row drawn before the work; the routes, then the
    // scan on the worker; the list drawn after it.
    const std::vector<std::string> order = {"busy", "draw", "work", "draw", "work", "draw", "idle"};
    EXPECT_EQ(events_, order);
    // The first draw must carry rows, buttons and status together, or the window would show the
    // processing row beside a button that still looks usable.
    EXPECT_EQ(draws_.front(), SCREEN_DEVICES | SCREEN_BUTTONS | SCREEN_STATUS);
    EXPECT_FALSE(flow_->processing());
    EXPECT_TRUE(flow_->scanEnabled());
    EXPECT_FALSE(flow_->isBusy());
    ASSERT_EQ(flow_->devices().size(), 2u);
    // The site holds motor first, yet pump is expected first: 00-0A sorts before 00-11, so the
    // order comes from the MAC and not from the order of the devices.
    EXPECT_EQ(flow_->devices()[0]->macAddressText, "00-0A-0B-0C-0D-0E");
    EXPECT_EQ(flow_->devices()[1]->macAddressText, "00-11-22-33-44-55");
    EXPECT_EQ(flow_->status(), "2 devices on 1 network");
    EXPECT_EQ(scans_, 1);

    // A scan the user made meanwhile stands for the first one.
    EXPECT_TRUE(flow_->startScan());
    EXPECT_EQ(scans_, 1);
}

// Where a click in the device list leads, by the row selected and the adapters up.
TEST_F(FlowTest, ADeviceClickLeadsToThePaneTheAdaptersCallFor) {
    // A single adapter is taken even if the device was not heard on it, as eth9 shows. With
    // several, the one that heard the device is preselected wherever it stands, here in second
    // place; if none did, no row is. With no adapter the adapter pane opens empty.
    const struct {
        const char* what;
        bool selected;
        std::vector<netplat::Adapter> adapters;
        VelmoraPane pane;
        const char* preselected;  // the adapter row selected, by address
    } cases[] = {
        {"no row selected",
         false,
         {netfake::adapter("eth0", {"192.168.1.10"})},
         VelmoraPane::Scan,
         nullptr},
        {"one adapter",
         true,
         {netfake::adapter("eth9", {"172.16.5.9"})},
         VelmoraPane::Change,
         "172.16.5.9"},
        {"no adapter", true, {}, VelmoraPane::Adapter, nullptr},
        {"several, one heard the device",
         true,
         {netfake::adapter("eth1", {"10.9.9.9"}), netfake::adapter("eth0", {"192.168.1.10"})},
         VelmoraPane::Adapter,
         "192.168.1.10"},
        {"several, none heard the device",
         true,
         {netfake::adapter("eth1", {"10.9.9.9"}), netfake::adapter("eth2", {"10.8.8.8"})},
         VelmoraPane::Adapter,
         nullptr},
    };
    devices_ = {motor};
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        netfake::script().adapters = c.adapters;
        flow_->BackBClick();  // the scan pane, freshly scanned
        flow_->ScanTarvikDevicesListVClick(c.selected ? listed("00-11-22-33-44-55") : nullptr);
        EXPECT_EQ(flow_->pane(), c.pane);
        EXPECT_EQ(flow_->adapters().size(), c.adapters.size());
        if (c.preselected == nullptr) {
            EXPECT_EQ(flow_->adapterToSelect(), nullptr);
        } else {
            ASSERT_NE(flow_->adapterToSelect(), nullptr);
            EXPECT_EQ(flow_->adapterToSelect()->ipAddressText, c.preselected);
        }
    }
}

TEST_F(FlowTest, TheChangePaneProposesTheAdaptersNetwork) {
    devices_ = {motor};
    // One board with two addresses counts as two rows, so the adapter pane opens although a single
    // adapter is scripted.
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10", "10.7.8.9"})};
    show();
    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    ASSERT_EQ(flow_->pane(), VelmoraPane::Adapter);
    EXPECT_EQ(flow_->focus(), VelmoraFocus::AdapterList);

    flow_->ScanNetworkBoardListVClick(nullptr);  // a click on empty space
    EXPECT_EQ(flow_->pane(), VelmoraPane::Adapter);

    // Picks the row by its address, so the test does not depend on the order in which the two
    // addresses are listed.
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
    // Three bytes come from the row clicked, not from the device's present address 192.168.1.20.
    // The last stays "?" until the user types it, which is why the focus goes there.
    EXPECT_EQ(flow_->addressBoxes(), (std::array<std::string, 4>{"10", "7", "8", "?"}));
    EXPECT_EQ(flow_->focus(), VelmoraFocus::LastAddressBox);
    EXPECT_EQ(flow_->changeAdapter(), other);
    EXPECT_EQ(flow_->status(), "Type the last byte of the new address, then press Enter");
}

// No handler acts while work runs: input that a view lets through meanwhile does nothing.
TEST_F(FlowTest, NoHandlerActsDuringWork) {
    devices_ = {motor};
    openChangePane("00-11-22-33-44-55");
    const int reads = adapterReads_;
    // Runs inside the first work of the click below, the probe. Each handler is called with input
    // it would accept when idle; had the click with 60 acted, a second echo target or a second
    // change would show it.
    duringWork_ = [&] {
        flow_->BScanClick();
        flow_->BackBClick();
        flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
        flow_->ScanNetworkBoardListVClick(flow_->changeAdapter());
        flow_->VelmoraDeviceBClick(boxesWithLast("60"));
    };
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));

    // One read only: the scan after the change names its devices' networks.
    EXPECT_EQ(adapterReads_, reads + 1);
    EXPECT_EQ(netfake::log().echoTargets, std::vector<std::string>{"192.168.1.50"});
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0],
              buildSetAddressCommand(motor.mac, {192, 168, 1, 50}, {255, 255, 255, 0}));
    EXPECT_EQ(scans_, 2);  // the first scan and the one after the change
}

TEST_F(FlowTest, AClosingDuringWorkWaitsForTheWorkAndBeginsNothingMore) {
    devices_ = {motor};
    openChangePane("00-11-22-33-44-55");
    EXPECT_TRUE(flow_->closeRequested());  // nothing under way: at once

    // False tells the view to stay open for now. The flow remembers the request and calls
    // view.close itself once the work has returned, so closes_ is still 0 here and 1 after the
    // click.
    duringWork_ = [&] {
        EXPECT_FALSE(flow_->closeRequested());
        EXPECT_EQ(closes_, 0);
    };
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));
    EXPECT_EQ(closes_, 1);
    EXPECT_TRUE(changes_.empty());  // the probe ran; the change was not begun
    EXPECT_EQ(scans_, 1);
}

TEST_F(FlowTest, AQuestionMarkInTheLastBoxDoesNothing) {
    devices_ = {motor};
    openChangePane("00-11-22-33-44-55");
    forget();
    // Opening the pane may have reported things of its own; what counts is that this click adds
    // nothing. The "?" is the untouched proposal, so it is treated as not yet typed and not as an
    // invalid address.
    reports.clear();
    flow_->VelmoraDeviceBClick(boxesWithLast("?"));
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(netfake::log().echoTargets.empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(FlowTest, AnAddressNoDeviceMayHaveIsRefusedWithItsReasonBeforeTheProbe) {
    // The first case joins the boxes as they stand, so the empty third one leaves two dots in the
    // text. The other two are well-formed addresses that no host may hold. A refusal keeps the
    // pane open, so one pane serves all three.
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
    // Checked after the loop for all cases together: a refused address reaches neither the probe
    // nor the device.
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
    // The words for error 24 are taken from the system at run time, because they differ between
    // platforms.
    const std::string notChecked =
        "The address 192.168.1.77 could not be checked (no ICMP socket could be opened (system "
        "error 24: " +
        std::system_category().message(24) + ")). Change the IP address all the same?";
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
        // A Yes ends on the scan pane with a change sent and another scan made, so each case needs
        // a new flow and empty records. The last case is left set up for the framework's own
        // TearDown.
        TearDown();
        SetUp();
        devices_ = {motor};
        openChangePane("00-11-22-33-44-55");
        // Set after SetUp, which would clear inUse_ and answer_. Each case has one cause for the
        // question: either the address answers, or the echo socket cannot be opened.
        inUse_ = c.inUse ? "192.168.1.77" : "";
        netfake::script().echo.openFails = !c.inUse;
        answer_ = c.answer;
        flow_->VelmoraDeviceBClick(boxesWithLast("77"));

        ASSERT_EQ(questions_.size(), 1u);
        EXPECT_EQ(questions_[0].text, c.question);
        EXPECT_EQ(questions_[0].caption, "Warning");
        EXPECT_TRUE(flow_->changeButtonsEnabled());
        if (c.answer) {
            // A Yes carries on with the same click: the change is sent and the scan pane comes
            // back. A No leaves the pane and its boxes ready for another address.
            EXPECT_EQ(changes_.size(), 1u);
            EXPECT_EQ(flow_->pane(), VelmoraPane::Scan);
        } else {
            EXPECT_TRUE(changes_.empty());
            EXPECT_EQ(flow_->pane(), VelmoraPane::Change);
            EXPECT_EQ(flow_->status(), "Nothing was changed");
            EXPECT_EQ(flow_->focus(), VelmoraFocus::LastAddressBox);
            EXPECT_EQ(scans_, 1);
        }
    }
}

// An address that drops echo but answers ARP is in use: the same question, and the
// status line says how it showed itself while the question is asked.
TEST_F(FlowTest, AnAddressThatAnswersArpOnlyIsAskedAboutWithTheReasonShown) {
    devices_ = {motor};
    std::string statusAtQuestion;
    VelmoraView view;
    // The status is copied here because the No overwrites it with "Nothing was changed" before the
    // click returns. The other callbacks stay unset, so the flow has to run its work without a
    // runWork from the view.
    view.ask = [&](const VelmoraQuestion& question) {
        questions_.push_back(question);
        statusAtQuestion = flow_->status();
        return false;
    };
    flow_ = std::make_unique<VelmoraFlow>(*scanner_, std::move(view));
    openChangePane("00-11-22-33-44-55");
    // inUse_ is left alone, so echo gets no answer, and the resolved neighbour entry is the one
    // sign that the address is taken.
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

TEST_F(FlowTest, WithoutAViewToAskTheAnswerIsNo) {
    devices_ = {motor};
    // No callback is set at all. The address in use would need a Yes, and with no one to give it
    // the flow must not send.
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
    auto look = [&] {
        statuses.push_back(flow_->status());
        buttons.push_back(flow_->changeButtonsEnabled());
    };
    // Looks during the first two pieces of work, the probe and the sending. The plain look set for
    // the second does not renew itself, so later scans are not recorded.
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
    EXPECT_EQ(flow_->focus(), VelmoraFocus::DeviceList);
    EXPECT_TRUE(flow_->changeButtonsEnabled());
    EXPECT_EQ(flow_->changeDevice(), nullptr);
    EXPECT_EQ(scans_, 2);
    ASSERT_NE(listed("00-11-22-33-44-55"), nullptr);
    // The site moves its device when the command arrives, so this address was reported by the
    // second scan and not filled in by the flow.
    EXPECT_EQ(listed("00-11-22-33-44-55")->ipAddressText, "192.168.1.50");
    EXPECT_EQ(flow_->status(), "Address change sent to 00-11-22-33-44-55: listed at 192.168.1.50");
    EXPECT_TRUE(errors().empty());
}

TEST_F(FlowTest, AFailedChangeIsJournaledAndKeepsThePane) {
    devices_ = {motor};
    openChangePane("00-11-22-33-44-55");
    netfake::script().sendError = 101;
    // Exchanges are counted from 0, so the number made so far is the index of the next one. The
    // opening scan is untouched and the command is the first to fail.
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
    // With one route, a failure means that nothing went out, so no scan follows to look for the
    // device at its new address.
    EXPECT_EQ(scans_, 1);
}

TEST_F(FlowTest, TheStatusLineSaysWhatTheScanFound) {
    netfake::script().forwardRows = {};
    show();
    EXPECT_EQ(flow_->status(), "No network to scan");
    // Neither address belongs to the scripted adapter eth0, so there is no board name to show, and
    // the status line falls back to the addresses asked on.
    netfake::script().forwardRows = {netfake::broadcastRow("198.18.0.1"),
                                     netfake::broadcastRow("198.18.64.1")};
    flow_->BScanClick();
    EXPECT_EQ(flow_->status(), "No device answered (asked on 198.18.0.1, 198.18.64.1)");
    devices_ = {motor};
    flow_->BScanClick();
    // Listed once, the device answered on both networks: neither is silent.
    EXPECT_EQ(flow_->status(), "1 device on 2 networks");
    // The click passes no row, yet the failure shows: the boards are read before the row is looked
    // at.
    netfake::script().adaptersResult = 8;
    flow_->ScanTarvikDevicesListVClick(nullptr);
    EXPECT_EQ(flow_->status(), "The network boards could not be read: see the journal");
}

TEST_F(FlowTest, TheListCopiesAndExportsItsDevices) {
    devices_ = {motor, pump};
    show();
    const std::string header = "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\n";
    const std::string motorLine = "00-11-22-33-44-55\t192.168.1.20\t5.2\t2.3\t1.0\tMotor-A\teth0\n";
    // With no device the result is empty, without even the header, whereas copyAllText puts the
    // header once above all rows.
    EXPECT_EQ(flow_->copyText(nullptr), "");
    EXPECT_EQ(flow_->copyText(listed("00-11-22-33-44-55")), header + motorLine);
    EXPECT_EQ(flow_->copyAllText(),
              header + "00-0A-0B-0C-0D-0E\t192.168.1.21\t5.2\t2.3\t1.0\tPump\teth0\n" + motorLine);
    EXPECT_EQ(flow_->exportCsvText(),
              "mac,ip,type,firmware,hardware,name,adapter\r\n"
              "00-0A-0B-0C-0D-0E,192.168.1.21,5.2,2.3,1.0,Pump,192.168.1.10\r\n"
              "00-11-22-33-44-55,192.168.1.20,5.2,2.3,1.0,Motor-A,192.168.1.10\r\n");

    // The flow hands out the text and is then told how the writing went. Success sets just the
    // status line; a failure is also reported as an error, with the reason, if given, after a
    // colon.
    flow_->exportDone("C:\\x\\devices.csv", true);
    EXPECT_EQ(flow_->status(), "2 devices exported to C:\\x\\devices.csv");
    EXPECT_TRUE(errors().empty());
    flow_->exportDone("/nowhere/devices.csv", false);
    EXPECT_EQ(flow_->status(), "The file /nowhere/devices.csv could not be written");
    EXPECT_EQ(errors(), std::vector<std::string>{"Export failed : /nowhere/devices.csv"});
    // With the system's reason.
    flow_->exportDone("/nowhere/devices.csv", false, "No such file or directory");
    EXPECT_EQ(flow_->status(),
              "The file /nowhere/devices.csv could not be written: No such file or directory");
    EXPECT_EQ(errors().back(), "Export failed : /nowhere/devices.csv: No such file or directory");
}

// ---- Sites of several networks

// Two halls: lab0 10.20.30.1/24, where Motor-A and Pump answer, and lab1 172.16.5.1/24,
// silent.
class SiteFlowTest : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        auto& s = netfake::script();
        s.adapters = {netfake::adapter("lab0", {"10.20.30.1/24"}),
                      netfake::adapter("lab1", {"172.16.5.1/24"})};
        s.forwardRows = {netfake::broadcastRow("10.20.30.1"), netfake::broadcastRow("172.16.5.1")};
        // Takes the place of the fixture's plain responder for these tests. Without the check on
        // the sender, the devices would answer on lab1 as well and no network would be silent.
        s.responder = [this](const netfake::SentDatagram& sent) {
            if (sent.localAddress != "10.20.30.1") return netfake::FakeExchange{};
            return respond(sent);
        };
        devices_ = {{motor.mac, "10.20.30.20", "Motor-A"}, {pump.mac, "10.20.30.21", "Pump"}};
    }

    const TRKCNetBoard* adapterNamed(const std::string& name) const {
        for (const auto* a : flow_->adapters())
            if (a->name == name) return a;
        return nullptr;
    }
};

TEST_F(SiteFlowTest, TheListNamesEachNetworkAndTheStatusLineTheSilentOne) {
    show();
    // Names appear because one network is silent. When every network has answered, the line gives
    // just their number, as in "2 devices on 1 network".
    EXPECT_EQ(flow_->status(), "2 devices on lab0; none on lab1");
    ASSERT_EQ(flow_->devices().size(), 2u);
    for (const auto* d : flow_->devices()) EXPECT_EQ(d->networkName, "lab0");
    EXPECT_EQ(flow_->copyText(listed("00-11-22-33-44-55")),
              "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\n"
              "00-11-22-33-44-55\t10.20.30.20\t5.2\t2.3\t1.0\tMotor-A\tlab0\n");
}

TEST_F(SiteFlowTest, PanesNameTheDevicePickedAndOtherNetworksAreAskedAbout) {
    show();
    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    ASSERT_EQ(flow_->pane(), VelmoraPane::Adapter);
    EXPECT_EQ(flow_->deviceText(),
              "Device: Motor-A (00-11-22-33-44-55), now at 10.20.30.20 on lab0");
    EXPECT_EQ(flow_->status(), flow_->deviceText());
    EXPECT_EQ(flow_->adapterToSelect(), adapterNamed("lab0"));

    // One Down-arrow too many: lab1. No (the default) keeps the adapter pane.
    flow_->ScanNetworkBoardListVClick(adapterNamed("lab1"));
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text,
              "The device answered on lab0 (10.20.30.1). Give it an address in lab1's network?");
    EXPECT_EQ(questions_[0].caption, "Warning");
    EXPECT_EQ(flow_->pane(), VelmoraPane::Adapter);
    EXPECT_EQ(flow_->focus(), VelmoraFocus::AdapterList);

    // lab0 is asked nothing; an address outside its network is.
    flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
    ASSERT_EQ(flow_->pane(), VelmoraPane::Change);
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(flow_->deviceText(), "Motor-A, now at 10.20.30.20 on lab0");
    flow_->VelmoraDeviceBClick({"172", "16", "5", "99"});
    ASSERT_EQ(questions_.size(), 2u);
    EXPECT_EQ(questions_[1].text,
              "The address 172.16.5.99 lies outside lab0's network 10.20.30.0/24, where the "
              "device could not be reached. Give it this address?");
    EXPECT_EQ(flow_->status(), "Nothing was changed");
    EXPECT_EQ(flow_->pane(), VelmoraPane::Change);
    EXPECT_TRUE(netfake::log().echoTargets.empty());
    EXPECT_TRUE(changes_.empty());
}

TEST_F(SiteFlowTest, TheNetworksOwnEndsAreRefusedOnTheStatusLine) {
    netfake::script().adapters[0] = netfake::adapter("lab0", {"10.20.30.1/25"});
    show();
    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
    for (const char* last : {"0", "127"}) {
        flow_->VelmoraDeviceBClick(boxesWithLast(last));
        EXPECT_NE(flow_->status().find("address of lab0's network 10.20.30.0/25"),
                  std::string::npos)
            << flow_->status();
    }
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(changes_.empty());
}

TEST_F(SiteFlowTest, TheChangePaneOffersTheClassMaskOrTheAdaptersOwnAndSendsTheOneChosen) {
    show();
    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
    // The order matters to MaskChoiceChange, which takes an index into this list: 0 is the class
    // mask, 1 the adapter's own.
    EXPECT_EQ(flow_->maskChoices(),
              (std::vector<std::string>{"255.0.0.0 (class)", "255.255.255.0 (lab0)"}));
    EXPECT_EQ(flow_->maskChoice(), 0u);
    EXPECT_EQ(flow_->maskNote(),
              "The mask sent, 255.0.0.0, is wider than lab0's network "
              "10.20.30.0/24");
    forget();
    flow_->MaskChoiceChange(1);
    EXPECT_EQ(flow_->maskChoice(), 1u);
    EXPECT_EQ(flow_->maskNote(), "");
    EXPECT_EQ(draws_, std::vector<unsigned>{SCREEN_CHANGE});
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0], buildSetAddressCommand(motor.mac, {10, 20, 30, 50}, {255, 255, 255, 0}));

    // Opened afresh, the class mask again; with one adapter whose network is its class's,
    // one choice.
    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
    // The earlier choice of index 1 does not carry over; opening the pane resets it.
    EXPECT_EQ(flow_->maskChoice(), 0u);
    netfake::script().adapters = {netfake::adapter("lab0", {"10.20.30.1/8"})};
    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    EXPECT_EQ(flow_->maskChoices(), std::vector<std::string>{"255.0.0.0 (class)"});
    EXPECT_EQ(flow_->maskNote(), "");
}

TEST_F(SiteFlowTest, AfterAChangeOrBackTheListKeepsItsPlaceAndSelectsTheDevice) {
    show();
    EXPECT_FALSE(flow_->keepListPlace());
    EXPECT_EQ(flow_->deviceToSelect(), nullptr);

    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
    // Back makes a new scan, unlike Escape, so the device is looked up again below and must be
    // matched across the two lists.
    flow_->BackBClick();
    EXPECT_TRUE(flow_->keepListPlace());
    EXPECT_EQ(flow_->deviceToSelect(), listed("00-11-22-33-44-55"));

    flow_->ScanTarvikDevicesListVClick(listed("00-0A-0B-0C-0D-0E"));
    flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
    flow_->VelmoraDeviceBClick(boxesWithLast("60"));
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_TRUE(flow_->keepListPlace());
    ASSERT_NE(flow_->deviceToSelect(), nullptr);
    EXPECT_EQ(flow_->deviceToSelect()->ipAddressText, "10.20.30.60");
    EXPECT_EQ(flow_->status(), "Address change sent to 00-0A-0B-0C-0D-0E: listed at 10.20.30.60");

    // A scan of its own starts a fresh list.
    flow_->BScanClick();
    EXPECT_FALSE(flow_->keepListPlace());
    EXPECT_EQ(flow_->deviceToSelect(), nullptr);
}

TEST_F(SiteFlowTest, EscapeGoesBackToTheScanPaneWithoutANewScan) {
    show();
    for (bool fromChange : {false, true}) {
        SCOPED_TRACE(fromChange ? "change pane" : "adapter pane");
        flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
        if (fromChange) flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
        const int scans = scans_;
        forget();
        flow_->EscapePressed();
        EXPECT_EQ(flow_->pane(), VelmoraPane::Scan);
        EXPECT_EQ(flow_->focus(), VelmoraFocus::DeviceList);
        EXPECT_TRUE(flow_->keepListPlace());
        // Without a new scan the old records stay valid, and the device that was clicked is
        // selected again.
        EXPECT_EQ(flow_->deviceToSelect(), listed("00-11-22-33-44-55"));
        EXPECT_EQ(flow_->status(), "2 devices on lab0; none on lab1");
        EXPECT_EQ(flow_->changeDevice(), nullptr);
        EXPECT_EQ(scans_, scans);
        EXPECT_EQ(draws_, std::vector<unsigned>{SCREEN_PANE | SCREEN_FOCUS | SCREEN_STATUS});
    }
    // On the scan pane it does nothing.
    forget();
    flow_->EscapePressed();
    EXPECT_TRUE(draws_.empty());
}

TEST_F(SiteFlowTest, TypeAheadFindsADeviceByMacOrByName) {
    show();
    const struct {
        const char* typed;
        const char* mac;  // none: no device
    } cases[] = {
        {"00-0a", "00-0A-0B-0C-0D-0E"},
        {"000A0B", "00-0A-0B-0C-0D-0E"},
        {"00:11:22", "00-11-22-33-44-55"},
        {"0011.22", "00-11-22-33-44-55"},
        {"mot", "00-11-22-33-44-55"},
        {"PUMP", "00-0A-0B-0C-0D-0E"},
        {"00", "00-0A-0B-0C-0D-0E"},
        {"x", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const TRKCTarvikDevice* found = flow_->typeAhead(c.typed);
        if (c.mac == nullptr) {
            EXPECT_EQ(found, nullptr) << c.typed;
        } else {
            ASSERT_NE(found, nullptr) << c.typed;
            EXPECT_EQ(found->macAddressText, c.mac) << c.typed;
        }
    }
}

TEST_F(SiteFlowTest, TheInUseQuestionNamesTheDeviceTheScanSawThere) {
    show();
    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
    // Set after the scan, which found Pump at this address by its own answer. The probe's echo is
    // scripted separately and needs this.
    inUse_ = "10.20.30.21";
    flow_->VelmoraDeviceBClick(boxesWithLast("21"));
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text,
              "This IP Address is already used in your network. Do you really want to change "
              "it?\n\n10.20.30.21 answers: the scan listed Pump (00-0A-0B-0C-0D-0E) there.");
}

TEST_F(FlowTest, TheStatusLineNamesTheAdapterThroughWhichTheScanCouldNotGoOut) {
    devices_ = {motor};
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10"),
                                     netfake::broadcastRow("10.0.0.5")};
    netfake::script().adapters.push_back(netfake::adapter("eth1", {"10.0.0.5"}));
    netfake::script().sendError = 1;
    // The failing range includes its start and excludes its end, counted from 0. The first scan
    // uses exchange 0 for eth0 and 1 for eth1, so 1 to 2 makes eth1 alone fail while motor still
    // answers on eth0.
    netfake::script().failFromExchange = 1;
    netfake::script().failUntilExchange = 2;
    show();
    EXPECT_EQ(flow_->status(),
              "Nothing could be sent through eth1 (10.0.0.5) (see the journal); 1 device on 1 "
              "network");
    ASSERT_EQ(flow_->devices().size(), 1u);

    // The start stays at 1, and the first scan has used up 0 and 1, so both routes of the next
    // scan fall into the range and both adapters are named.
    netfake::script().failUntilExchange = 1 << 30;  // every route from now on
    flow_->BScanClick();
    EXPECT_EQ(flow_->status(),
              "Nothing could be sent through eth0 (192.168.1.10), eth1 (10.0.0.5) (see the "
              "journal)");
}

TEST_F(FlowTest, AfterAChangeTheWindowScansUntilTheDeviceAnswersAtItsNewAddress) {
    devices_ = {motor, pump};
    openChangePane("00-11-22-33-44-55");
    // The device restarts its network stack: silent for the next three scans.
    int silentScans = 3;
    netfake::script().responder = [this, &silentScans](const netfake::SentDatagram& sent) {
        // The counter drops only for scan requests after the change was sent, because the
        // conditions before it end the test early. The probe, the command and the first scan are
        // thus answered as usual.
        if (testsupport::isScanRequest(sent) && !changes_.empty() && silentScans-- > 0) {
            // respond is skipped for a silent scan, so the scan is counted here; otherwise scans_
            // would miss three of them.
            ++scans_;
            return netfake::FakeExchange{};
        }
        return respond(sent);
    };
    // The probe's work first; then every piece of work records the status line.
    std::vector<std::string> statuses;
    // Declared as a std::function so that the lambda can name itself and set itself again for
    // every later piece of work.
    std::function<void()> record = [&] {
        statuses.push_back(flow_->status());
        if (statuses.back().rfind("Waiting", 0) == 0) {
            EXPECT_TRUE(flow_->devices().empty()) << "no rows while the records are rebuilt";
        }
        duringWork_ = record;
    };
    // The first work is the probe, whose status is left out. So statuses[0] is the sending, [1]
    // the wait before any scan is done, and [4] the wait after three silent ones.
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
    // One scan from show(), three silent ones, and a fourth in which the device answers and the
    // waiting ends.
    EXPECT_EQ(scans_, 1 + 4);
    // Measured on the scripted clock: 500 for the command and 4 times 500 for the scans make 2500
    // ms. The probe must add nothing.
    EXPECT_EQ(netfake::clockMs() - before, 5 * 500) << "the command's wait, then four scans";
    EXPECT_EQ(flow_->status(), "Address change sent to 00-11-22-33-44-55: listed at 192.168.1.50");
    EXPECT_EQ(flow_->devices().size(), 2u);
    EXPECT_FALSE(flow_->processing());
    EXPECT_TRUE(flow_->scanEnabled());
    EXPECT_FALSE(flow_->isBusy());

    // A device that never answers there: the window gives up after 5 s of scans.
    openChangePane("00-0A-0B-0C-0D-0E");
    // The responder holds this variable by reference, so the assignment silences the site again.
    // At 500 ms a scan, 5 s end long before 1000 scans are used up.
    silentScans = 1000;
    flow_->VelmoraDeviceBClick(boxesWithLast("51"));
    EXPECT_EQ(flow_->status(),
              "Address change sent to 00-0A-0B-0C-0D-0E: not listed by the new scan");
    EXPECT_TRUE(flow_->devices().size() <= 1u);
}

TEST_F(FlowTest, AChangeThatFailsOnAnotherAdapterIsStillVerifiedAndTheAdapterNamed) {
    devices_ = {motor};
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10"),
                                     netfake::broadcastRow("10.0.0.5")};
    netfake::script().adapters.push_back(netfake::adapter("eth1", {"10.0.0.5"}));
    show();
    flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
    // adapterToSelect is eth0, where the device was heard, so the pane opens without a question.
    flow_->ScanNetworkBoardListVClick(flow_->adapterToSelect());
    ASSERT_EQ(flow_->pane(), VelmoraPane::Change);
    // The command's second route fails.
    netfake::script().sendError = 1;
    // The command goes out on both routes. Counted from the exchanges made so far, number 0 is
    // eth0 and succeeds, number 1 is eth1 and fails. The range ends there, so the scan that looks
    // for the device is not disturbed.
    netfake::script().failFromExchange = netfake::log().exchanges + 1;
    netfake::script().failUntilExchange = netfake::log().exchanges + 2;
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));
    EXPECT_EQ(changes_.size(), 1u);
    // As one route got through, the change may have arrived, so the flow goes on to scan as after
    // a success and adds the failed adapter to the result.
    EXPECT_EQ(flow_->pane(), VelmoraPane::Scan);
    EXPECT_EQ(flow_->status(),
              "Address change sent to 00-11-22-33-44-55: listed at 192.168.1.50; it could not "
              "be sent through eth1 (10.0.0.5)");
}

TEST_F(FlowTest, CopiesAndTheExportShowControlCharactersOfANameAsQuestionMarks) {
    FakeDevice odd = motor;
    odd.name = "A\tB\nC\x1b\x9b";  // a tab and a line feed would shift the copied columns
    devices_ = {odd};
    show();
    EXPECT_EQ(flow_->copyAllText(),
              "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\n"
              "00-11-22-33-44-55\t192.168.1.20\t5.2\t2.3\t1.0\tA?B?C??\teth0\n");
    EXPECT_EQ(flow_->exportCsvText(),
              "mac,ip,type,firmware,hardware,name,adapter\r\n"
              "00-11-22-33-44-55,192.168.1.20,5.2,2.3,1.0,A?B?C??,192.168.1.10\r\n");
}

}  // namespace
