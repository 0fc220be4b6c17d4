// The window flow over the scripted network (FlowTestFixture.h). Sites of several networks: the
// networks named in the list, the panes and the status line, the masks offered, the list kept and
// type-ahead.
#include "FlowTestFixture.h"

namespace {

using namespace flowtest;

// Two halls: lab0 10.20.30.1/24, where Motor-A and Pump answer, and lab1 172.16.5.1/24,
// silent.
class SiteFlowTest : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        scriptTwoHalls();
        netfake::script().responder = [this](const netfake::SentDatagram& sent) {
            if (sent.localAddress != "10.20.30.1") return netfake::FakeExchange{};
            return respond(sent);
        };
        devices_ = {{motor.mac, "10.20.30.20", "Motor-A"}, {pump.mac, "10.20.30.21", "Pump"}};
    }

    // Searches the adapters the flow holds at the moment of the call, so the cases use it after a
    // device click; nullptr when none has that name.
    const TRKCNetBoard* adapterNamed(const std::string& name) const {
        for (const auto* a : flow_->adapters())
            if (a->name == name) return a;
        return nullptr;
    }
};

TEST_F(SiteFlowTest, TheListNamesEachNetworkAndTheStatusLineTheSilentOne) {
    show();
    EXPECT_EQ(flow_->status(), "2 devices on lab0; none on lab1");
    ASSERT_EQ(flow_->devices().size(), 2u);
    for (const auto* d : flow_->devices()) EXPECT_EQ(d->networkName, "lab0");
    // The copied text is a heading line and one line per row, cells parted by tabs, with the
    // network's name as the last column.
    EXPECT_EQ(flow_->copyText(listed("00-11-22-33-44-55")),
              "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\n"
              "00-11-22-33-44-55\t10.20.30.20\t5.2\t2.3\t1.0\tMotor-A\tlab0\n");
}

TEST_F(SiteFlowTest, PanesNameTheDevicePickedAndOtherNetworksAreAskedAbout) {
    show();
    // Two adapters are up, so the click stops at the adapter pane instead of going straight to the
    // change pane.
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
    EXPECT_EQ(flow_->focus(), VelmoraFocus::AdapterListView);

    // lab0 is asked nothing; an address outside its network is.
    flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
    ASSERT_EQ(flow_->pane(), VelmoraPane::Change);
    // The count is still 1, the question about lab1: picking the adapter that heard the device
    // adds none.
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(flow_->deviceText(), "Motor-A, now at 10.20.30.20 on lab0");
    // All four boxes are given here, because boxesWithLast would keep the address inside lab0's
    // network.
    flow_->VelmoraDeviceBClick({"172", "16", "5", "99"});
    ASSERT_EQ(questions_.size(), 2u);
    EXPECT_EQ(questions_[1].text,
              "The address 172.16.5.99 lies outside lab0's network 10.20.30.0/24, where the "
              "device could not be reached. Give it this address?");
    EXPECT_EQ(flow_->status(), "Nothing was changed");
    EXPECT_EQ(flow_->pane(), VelmoraPane::Change);
    // The refused question ends the change before the probe: no echo went out, and no command
    // followed.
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
        // Only this part of the text is matched, so one check serves both ends whatever words
        // stand before it.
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
    EXPECT_EQ(flow_->maskChoices(),
              (std::vector<std::string>{"255.0.0.0 (class)", "255.255.255.0 (lab0)"}));
    EXPECT_EQ(flow_->maskChoice(), 0u);
    EXPECT_EQ(flow_->maskNote(),
              "The mask sent, 255.0.0.0, is wider than lab0's network "
              "10.20.30.0/24");
    // Drops the draws recorded so far, so that the check below sees only the one the mask choice
    // causes.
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
    flow_->BackBClick();
    EXPECT_TRUE(flow_->keepListPlace());
    EXPECT_EQ(flow_->deviceToSelect(), listed("00-11-22-33-44-55"));

    flow_->ScanTarvikDevicesListVClick(listed("00-0A-0B-0C-0D-0E"));
    flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
    flow_->VelmoraDeviceBClick(boxesWithLast("60"));
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_TRUE(flow_->keepListPlace());
    ASSERT_NE(flow_->deviceToSelect(), nullptr);
    // The row to select is the one at the new address, so the device is found again although its
    // address is no longer the one that was clicked.
    EXPECT_EQ(flow_->deviceToSelect()->ipAddressText, "10.20.30.60");
    EXPECT_EQ(flow_->status(), "Address change sent to 00-0A-0B-0C-0D-0E: listed at 10.20.30.60");

    // A scan of its own starts a fresh list.
    flow_->BScanClick();
    EXPECT_FALSE(flow_->keepListPlace());
    EXPECT_EQ(flow_->deviceToSelect(), nullptr);
}

TEST_F(SiteFlowTest, EscapeGoesBackToTheScanPaneWithoutANewScan) {
    show();
    // The first pass leaves from the adapter pane; the second picks lab0 as well and leaves from
    // the change pane. Both must end in the same state.
    for (bool fromChange : {false, true}) {
        SCOPED_TRACE(fromChange ? "change pane" : "adapter pane");
        flow_->ScanTarvikDevicesListVClick(listed("00-11-22-33-44-55"));
        if (fromChange) flow_->ScanNetworkBoardListVClick(adapterNamed("lab0"));
        // Taken after the clicks and before Escape, so an equal count afterwards means Escape
        // started no scan.
        const int scans = scans_;
        forget();
        flow_->EscapePressed();
        EXPECT_EQ(flow_->pane(), VelmoraPane::Scan);
        EXPECT_EQ(flow_->focus(), VelmoraFocus::DeviceListView);
        EXPECT_TRUE(flow_->keepListPlace());
        EXPECT_EQ(flow_->deviceToSelect(), listed("00-11-22-33-44-55"));
        EXPECT_EQ(flow_->status(), "2 devices on lab0; none on lab1");
        EXPECT_EQ(flow_->changeDevice(), nullptr);
        EXPECT_EQ(scans_, scans);
        // A single draw without SCREEN_DEVICES: the rows are the same as before, so the list
        // itself is not redrawn.
        EXPECT_EQ(draws_, std::vector<unsigned>{SCREEN_PANE | SCREEN_FOCUS | SCREEN_STATUS});
    }
    // On the scan pane it does nothing.
    forget();
    flow_->EscapePressed();
    EXPECT_TRUE(draws_.empty());
}

TEST_F(SiteFlowTest, TypeAheadFindsADeviceByMacOrByName) {
    show();
    // Case and separators do not count in a MAC: "0011.22" and "00:11:22" both find
    // 00-11-22-33-44-55. "00" fits both devices and gives the first in list order,
    // 00-0A-0B-0C-0D-0E. Empty text finds nothing, though it would begin every entry.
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
    // This address answers the probe and is also where the scan listed Pump, so the question can
    // add the MAC and name to the plain warning.
    inUse_ = "10.20.30.21";
    flow_->VelmoraDeviceBClick(boxesWithLast("21"));
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text,
              "This IP Address is already used in your network. Do you really want to change "
              "it?\n\n10.20.30.21 answers; the scan listed there:\n00-0A-0B-0C-0D-0E  Pump");
}

}  // namespace
