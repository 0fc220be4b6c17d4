// The window flow over the scripted network (FlowTestFixture.h). The scan pane: a scan and its
// steps, where a click on a device leads, the input gate during work, closing, and the status line.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "FlowTestFixture.h"
#include "Globalfunctions.h"
#include "JournalPlatform.h"
#include "JournalPlatformFake.h"
#include "ScratchFolder.h"

namespace {

using namespace flowtest;

TEST_F(FlowTest, AScanShowsTheProcessingRowThenTheDevicesInListOrder) {
    devices_ = {motor, pump};
    flow_->FormShow();
    EXPECT_EQ(flow_->pane(), VelmoraPane::Scan);
    EXPECT_EQ(flow_->focus(), VelmoraFocus::DeviceListView);
    forget();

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
    EXPECT_EQ(draws_.front(), SCREEN_DEVICES | SCREEN_BUTTONS | SCREEN_STATUS);
    EXPECT_FALSE(flow_->processing());
    EXPECT_TRUE(flow_->scanEnabled());
    EXPECT_FALSE(flow_->isBusy());
    ASSERT_EQ(flow_->devices().size(), 2u);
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

// No handler acts while work runs: input that a view lets through meanwhile does nothing.
TEST_F(FlowTest, NoHandlerActsDuringWork) {
    devices_ = {motor};
    openChangePane("00-11-22-33-44-55");
    const int reads = adapterReads_;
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

    duringWork_ = [&] {
        EXPECT_FALSE(flow_->closeRequested());
        EXPECT_EQ(closes_, 0);
    };
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));
    EXPECT_EQ(closes_, 1);
    EXPECT_TRUE(changes_.empty());  // the probe ran; the change was not begun
    EXPECT_EQ(scans_, 1);
}

TEST_F(FlowTest, TheStatusLineSaysWhatTheScanFound) {
    netfake::script().forwardRows = {};
    show();
    EXPECT_EQ(flow_->status(), "No network to scan");
    netfake::script().forwardRows = {netfake::broadcastRow("198.18.0.1"),
                                     netfake::broadcastRow("198.18.64.1")};
    flow_->BScanClick();
    EXPECT_EQ(flow_->status(), "No device answered (asked on 198.18.0.1, 198.18.64.1)");
    devices_ = {motor};
    flow_->BScanClick();
    // Listed once, the device answered on both networks: neither is silent.
    EXPECT_EQ(flow_->status(), "1 device on 2 networks");
    netfake::script().adaptersResult = 8;
    flow_->ScanTarvikDevicesListVClick(nullptr);
    EXPECT_EQ(flow_->status(), "The network boards could not be read: see the journal");
}

TEST_F(FlowTest, TheStatusLineNamesTheAdapterThroughWhichTheScanCouldNotGoOut) {
    devices_ = {motor};
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10"),
                                     netfake::broadcastRow("10.0.0.5")};
    netfake::script().adapters.push_back(netfake::adapter("eth1", {"10.0.0.5"}));
    netfake::script().sendError = 1;
    netfake::script().failFromExchange = 1;
    netfake::script().failUntilExchange = 2;
    show();
    EXPECT_EQ(flow_->status(),
              "Nothing could be sent through eth1 (10.0.0.5) (see the journal); 1 device on 1 "
              "network");
    ASSERT_EQ(flow_->devices().size(), 1u);

    netfake::script().failUntilExchange = 1 << 30;  // every route from now on
    flow_->BScanClick();
    EXPECT_EQ(flow_->status(),
              "Nothing could be sent through eth0 (192.168.1.10), eth1 (10.0.0.5) (see the "
              "journal)");
}

// The journal's disk is full: the status line after the work that lost an entry says
// so, once; later status lines are as always.
TEST_F(FlowTest, TheStatusLineSaysOnceThatTheJournalLostAnEntry) {
    const testsupport::ScratchFolder folder("velmora-flow-journal");
    ASSERT_TRUE(folder.made());
    const std::string lock = "velmora-flow-test-" + std::to_string(::getpid());
    journalplat::setLockName(lock);
    journalSetFolder(JOURNAL_OUTPUT_FILE, folder.text(), "Velmora");
    journalfake::script().fileRoom = 0;
    devices_ = {motor};
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10"),
                                     netfake::broadcastRow("10.0.0.5")};
    netfake::script().adapters.push_back(netfake::adapter("eth1", {"10.0.0.5"}));
    netfake::script().sendError = 1;  // on eth1 (its error entry is lost)
    netfake::script().failFromExchange = 1;
    netfake::script().failUntilExchange = 2;
    flow_->BScanClick();
    const std::string note = "; a journal entry could not be written to " + folder.text() +
                             JOURNAL_PATH_SEPARATOR +
                             "Error_Velmora.log: " + std::generic_category().message(ENOSPC);
    const std::string& status = flow_->status();
    ASSERT_GE(status.size(), note.size()) << status;
    EXPECT_EQ(status.substr(status.size() - note.size()), note) << status;
    EXPECT_EQ(status.find("; a journal entry"), status.size() - note.size()) << status;

    flow_->BScanClick();
    EXPECT_EQ(flow_->status().find("journal"), std::string::npos) << flow_->status();

    journalfake::reset();
    journalSettings().errorOutputs = 0;
    journalplat::removeLock(lock);
    journalplat::setLockName("LOG_FILE");
}

// An adapter whose cable is pulled is named first: its network was not asked.
TEST_F(FlowTest, TheStatusLineNamesAnAdapterWithoutLink) {
    devices_ = {motor};
    netfake::script().adapters.push_back(netfake::adapterWithoutLink("lab1", {"198.18.64.1"}));
    show();
    EXPECT_EQ(flow_->status(), "lab1 (198.18.64.1): no link (cable?); 1 device on 1 network");
    netfake::script().forwardRows = {};
    netfake::script().adapters = {netfake::adapterWithoutLink("lab0", {"198.18.0.1"})};
    flow_->BScanClick();
    EXPECT_EQ(flow_->status(), "lab0 (198.18.0.1): no link (cable?); No network to scan");
    // With the link back, nothing more is said of it.
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10")};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"})};
    flow_->BScanClick();
    EXPECT_EQ(flow_->status(), "1 device on 1 network");
}

}  // namespace
