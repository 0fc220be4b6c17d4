// The device list's refresh in the window flow, over the scripted network: off at
// first, a scan per tick while on, the marks it leaves until the next Scan click, the
// status line's count, and what turns it off.
#include <gtest/gtest.h>

#include <memory>

#include "FakeSite.h"
#include "ScannerTestSupport.h"
#include "VelmoraFlow.h"

using testsupport::FakeDevice;

namespace {

class RefreshTest : public ScannerTest {
  protected:
    void SetUp() override {
        ScannerTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        site_.scriptOneNetwork("192.168.1.10", netfake::adapter("eth0", {"192.168.1.10"}));
        scanner_ = std::make_unique<TRKCScanTarvikDevice>(500);
        VelmoraView view;
        view.runWork = [this](const std::function<void()>& work) {
            if (duringWork_) duringWork_();
            work();
        };
        view.busyChanged = [this](bool busy) { busyChanges_.push_back(busy); };
        view.refreshTimer = [this](bool on) { timer_.push_back(on); };
        // 14:00:00 UTC, five seconds on per scan.
        view.now = [this] { return int64_t{1797429600} + 5 * scans_; };
        flow_ = std::make_unique<VelmoraFlow>(*scanner_, std::move(view));
        devices_ = {motor, pump, valve};
        flow_->FormShow();
        ASSERT_TRUE(flow_->startScan());
    }
    void TearDown() override {
        flow_.reset();
        scanner_.reset();
        netfake::reset();
        ScannerTest::TearDown();
    }

    const TRKCTarvikDevice* listed(const std::string& mac) const {
        for (const auto* d : flow_->devices())
            if (d->macAddressText == mac) return d;
        return nullptr;
    }
    VelmoraRowMark markOf(const std::string& mac) const {
        const auto* d = listed(mac);
        return d != nullptr ? flow_->rowMarks(*d).mark : VelmoraRowMark::None;
    }

    const FakeDevice motor = testsupport::kMotorA;
    const FakeDevice pump = testsupport::kPump;
    const FakeDevice valve = testsupport::kValve;
    const FakeDevice fan = testsupport::kFan;
    const std::string motorMac = "00-11-22-33-44-55";
    const std::string pumpMac = "00-0A-0B-0C-0D-0E";
    const std::string valveMac = "00-0B-00-00-00-01";
    const std::string fanMac = "00-0C-00-00-00-02";

    std::unique_ptr<TRKCScanTarvikDevice> scanner_;
    std::unique_ptr<VelmoraFlow> flow_;
    testsupport::FakeSite site_;
    std::vector<FakeDevice>& devices_ = site_.devices;
    int& scans_ = site_.scans;
    std::vector<bool> timer_;
    std::vector<bool> busyChanges_;
    std::function<void()> duringWork_;
};

TEST_F(RefreshTest, OffAtFirstATickThenDoesNothing) {
    EXPECT_FALSE(flow_->refreshOn());
    flow_->refreshTick();
    EXPECT_EQ(scans_, 1);
    flow_->setRefresh(true);
    EXPECT_EQ(timer_, std::vector<bool>{true});
    flow_->setRefresh(false);
    EXPECT_EQ(timer_, (std::vector<bool>{true, false}));
    flow_->refreshTick();
    EXPECT_EQ(scans_, 1);
}

TEST_F(RefreshTest, MarksNewRowsChangedCellsAndKeepsVanishedDevicesGreyedUntilTheScanClick) {
    flow_->setRefresh(true);
    busyChanges_.clear();
    // The work gate holds during a refresh scan, and the rows stay listed.
    bool busyDuringScan = false;
    size_t rowsDuringScan = 0;
    duringWork_ = [&] {
        busyDuringScan = flow_->isBusy();
        rowsDuringScan = flow_->devices().size();
    };
    devices_ = {motor, {pump.mac, "192.168.1.31", "Pump-2"}, fan};  // valve goes quiet
    flow_->refreshTick();
    EXPECT_TRUE(busyDuringScan);
    EXPECT_EQ(rowsDuringScan, 3u);
    EXPECT_EQ(busyChanges_, (std::vector<bool>{true, false}));
    EXPECT_FALSE(flow_->isBusy());
    duringWork_ = nullptr;

    EXPECT_EQ(markOf(fanMac), VelmoraRowMark::New);
    EXPECT_EQ(markOf(motorMac), VelmoraRowMark::None);
    const auto pumpMarks = flow_->rowMarks(*listed(pumpMac));
    EXPECT_EQ(pumpMarks.mark, VelmoraRowMark::Changed);
    // Columns: MAC, IP, type, firmware, hardware, name, network.
    EXPECT_EQ(pumpMarks.changedColumns,
              (std::vector<bool>{false, true, false, false, false, true, false}));
    // Missed once: still listed, not yet vanished.
    ASSERT_NE(listed(valveMac), nullptr);
    EXPECT_EQ(markOf(valveMac), VelmoraRowMark::None);
    EXPECT_EQ(flow_->status(),
              "1 new, 1 changed since the Scan click; 3 devices on 1 network (14:00:10)");

    flow_->refreshTick();
    flow_->refreshTick();
    const auto valveMarks = flow_->rowMarks(*listed(valveMac));
    EXPECT_EQ(valveMarks.mark, VelmoraRowMark::Vanished);
    EXPECT_EQ(valveMarks.lastSeen, "14:00:05");
    // The kept row names the network it was heard on, as the others do.
    EXPECT_EQ(listed(valveMac)->networkName, "eth0");
    EXPECT_EQ(flow_->devices().size(), 4u);
    EXPECT_NE(flow_->status().find("1 new, 1 changed, 1 vanished"), std::string::npos)
        << flow_->status();

    // The next Scan click lists what answers, unmarked; the refresh goes on.
    flow_->BScanClick();
    EXPECT_EQ(listed(valveMac), nullptr);
    EXPECT_EQ(markOf(fanMac), VelmoraRowMark::None);
    EXPECT_TRUE(flow_->refreshOn());
}

TEST_F(RefreshTest, ADeviceOnItsLastAllowedMissIsAskedAgainBeforeItIsMarkedVanished) {
    flow_->setRefresh(true);
    devices_ = {motor, pump};  // valve goes quiet for two refreshes: one request each
    flow_->refreshTick();
    flow_->refreshTick();
    EXPECT_EQ(site_.asksAgain, 0);
    // The third would vanish it: asked again, it answers the second request.
    site_.onAskAgain = [this] { devices_ = {motor, pump, valve}; };
    flow_->refreshTick();
    EXPECT_EQ(site_.asksAgain, 1);
    EXPECT_EQ(markOf(valveMac), VelmoraRowMark::None);
    EXPECT_EQ(flow_->status().rfind("no change since the Scan click", 0), 0u) << flow_->status();

    // Quiet to every request of its last allowed miss: vanished after three.
    site_.onAskAgain = nullptr;
    devices_ = {motor, pump};
    site_.asksAgain = 0;
    for (int i = 0; i < 3; ++i) flow_->refreshTick();
    EXPECT_EQ(site_.asksAgain, 2);
    EXPECT_EQ(markOf(valveMac), VelmoraRowMark::Vanished);
}

TEST_F(RefreshTest, OpeningTheAdapterOrChangePaneStopsIt) {
    flow_->setRefresh(true);
    flow_->ScanTarvikDevicesListVClick(listed(motorMac));  // one adapter: the change pane
    EXPECT_EQ(flow_->pane(), VelmoraPane::Change);
    EXPECT_FALSE(flow_->refreshOn());
    EXPECT_EQ(timer_, (std::vector<bool>{true, false}));
    const int before = scans_;
    flow_->refreshTick();
    EXPECT_EQ(scans_, before);
    // It cannot be turned on on another pane.
    flow_->setRefresh(true);
    EXPECT_FALSE(flow_->refreshOn());
}

}  // namespace
