// The window flow over the scripted network (FlowTestFixture.h). The device list: shared
// addresses marked, the order a header click chooses, the selection, the export's state
// column and file name, and the menu bar's entries.
#include "DeviceColumns.h"
#include "FlowTestFixture.h"

namespace {

using namespace flowtest;

// The helpers read the rows in the order the flow shows them, so a test can compare a whole order
// at once.
class ListFlowTest : public FlowTest {
  protected:
    std::vector<std::string> macsShown() const {
        std::vector<std::string> macs;
        for (const auto* d : flow_->devices()) macs.push_back(d->macAddressText);
        return macs;
    }
    std::vector<std::string> addressesShown() const {
        std::vector<std::string> addresses;
        for (const auto* d : flow_->devices()) addresses.push_back(d->ipAddressText);
        return addresses;
    }
    // Columns are found by key, so the tests hold when columns are moved. An unknown key gives the
    // number of columns, an index that no header has.
    static size_t columnOf(std::string_view key) {
        const auto columns = deviceColumns(COLUMN_IN_WINDOW);
        for (size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].key == key) return c;
        }
        return columns.size();
    }

    // The valve tells the orders apart. Its MAC falls between those of pump and motor, and its
    // address .9 is the lowest as a number but would come last if sorted as text.
    const FakeDevice valve{{0x00, 0x0B, 0x00, 0x00, 0x00, 0x01}, "192.168.1.9", "Valve"};
    const std::string motorMac = "00-11-22-33-44-55";
    const std::string pumpMac = "00-0A-0B-0C-0D-0E";
    const std::string valveMac = "00-0B-00-00-00-01";
};

TEST_F(ListFlowTest, DevicesAtOneAddressAreMarkedAndNamedUntilTheAddressIsTheirsAlone) {
    // The pump is given the motor's address, while the valve keeps its own as the row that must
    // stay unmarked.
    devices_ = {motor, {pump.mac, motor.address, "Pump"}, valve};
    show();
    EXPECT_EQ(flow_->status(), "2 devices answer at 192.168.1.20; 3 devices on 1 network");
    ASSERT_EQ(flow_->sharedAddresses().size(), 1u);
    // Each marked row names the other device, not itself, so the two texts mirror each other.
    const VelmoraRowMarks motorMarks = flow_->rowMarks(*listed(motorMac));
    EXPECT_TRUE(motorMarks.shared);
    EXPECT_EQ(motorMarks.sharedText, "Pump (00-0A-0B-0C-0D-0E) answers at 192.168.1.20 too");
    EXPECT_EQ(flow_->rowMarks(*listed(pumpMac)).sharedText,
              "Motor-A (00-11-22-33-44-55) answers at 192.168.1.20 too");
    EXPECT_FALSE(flow_->rowMarks(*listed(valveMac)).shared);

    // The refresh keeps the marks, also through a reply it missed: the watch still holds
    // the conflict then.
    flow_->setRefresh(true);
    flow_->refreshTick();
    // Only the start of the line is compared, rfind() with position 0 being a prefix test; what
    // follows the bracket is left open.
    EXPECT_EQ(flow_->status().rfind("2 devices answer at 192.168.1.20; no change since the Scan "
                                    "click; 3 devices on 1 network (",
                                    0),
              0u)
        << flow_->status();
    // The pump misses one refresh. Its row and the marks on both devices must stay, or a single
    // lost reply would seem to end the conflict.
    devices_ = {motor, valve};
    flow_->refreshTick();
    ASSERT_NE(listed(pumpMac), nullptr);  // missed once: still listed
    EXPECT_TRUE(flow_->rowMarks(*listed(pumpMac)).shared);
    EXPECT_TRUE(flow_->rowMarks(*listed(motorMac)).shared);
    EXPECT_EQ(flow_->status().rfind("2 devices answer at 192.168.1.20; ", 0), 0u)
        << flow_->status();

    // Pump answers at an address of its own: over.
    devices_ = {motor, pump, valve};
    flow_->refreshTick();
    EXPECT_FALSE(flow_->rowMarks(*listed(pumpMac)).shared);
    EXPECT_FALSE(flow_->rowMarks(*listed(motorMac)).shared);
    EXPECT_EQ(flow_->status().find("answer at"), std::string::npos) << flow_->status();
    EXPECT_TRUE(flow_->sharedAddresses().empty());
}

TEST_F(ListFlowTest, TheStatusLineNamesUpToThreeSharedAddresses) {
    for (uint8_t n = 0; n < 10; ++n) {
        // Pairs at .20, .21, .22, .23, .24, and the first pair three devices strong.
        devices_.push_back({{0x00, 0x20, 0, 0, 0, n},
                            "192.168.1." + std::to_string(20 + n / 2),
                            "Dev-" + std::to_string(n)});
    }
    // The third device at .20. The line names three addresses and counts the rest: .23 and .24 are
    // the 2 more, and the ten devices of the loop and this one make 11.
    devices_.push_back({{0x00, 0x20, 0, 0, 0, 0x10}, "192.168.1.20", "Dev-16"});
    show();
    EXPECT_EQ(flow_->status(),
              "3 devices answer at 192.168.1.20, 2 at 192.168.1.21, 2 at 192.168.1.22 and 2 more "
              "addresses; 11 devices on 1 network");
    // The row's own device, Dev-0, is left out of its text; the two others are joined with "and"
    // and take the plural "answer".
    EXPECT_EQ(flow_->rowMarks(*listed("00-20-00-00-00-00")).sharedText,
              "Dev-1 (00-20-00-00-00-01) and Dev-16 (00-20-00-00-00-10) answer at 192.168.1.20 "
              "too");
}

TEST_F(ListFlowTest, AHeaderClickSortsByItsColumnAndASecondClickReverses) {
    // The addresses show that sorting goes by number: .9, .20, .21, .100. As text, .100 would come
    // first and .9 last.
    devices_ = {{motor.mac, "192.168.1.100", "Motor-A"},
                pump,
                valve,
                {{0x00, 0x0C, 0, 0, 0, 2}, "192.168.1.20", "Press"}};
    show();
    // At first, and after every scan until a header is clicked: the MAC text, ascending.
    EXPECT_TRUE(flow_->order().isDefault());
    const std::vector<std::string> byMac = {pumpMac, valveMac, "00-0C-00-00-00-02", motorMac};
    EXPECT_EQ(macsShown(), byMac);

    forget();
    flow_->ScanTarvikDevicesListVColumnClick(columnOf("ip"));
    EXPECT_EQ(addressesShown(), (std::vector<std::string>{"192.168.1.9", "192.168.1.20",
                                                          "192.168.1.21", "192.168.1.100"}));
    // A sort redraws the device list alone and asks for its place to be kept.
    EXPECT_EQ(draws_, std::vector<unsigned>{SCREEN_DEVICES});
    EXPECT_TRUE(flow_->keepListPlace());
    EXPECT_EQ(scans_, 1);  // sorted, not scanned
    flow_->ScanTarvikDevicesListVColumnClick(columnOf("ip"));
    EXPECT_EQ(addressesShown(), (std::vector<std::string>{"192.168.1.100", "192.168.1.21",
                                                          "192.168.1.20", "192.168.1.9"}));
    EXPECT_EQ(flow_->order().text(), "ip descending");
    // Type-ahead finds the first match in the order shown.
    EXPECT_EQ(flow_->typeAhead("p")->name.substr(0, 4), "Pump");

    // The order stays through a Scan click and the refresh.
    flow_->BScanClick();
    EXPECT_EQ(addressesShown().front(), "192.168.1.100");
    flow_->setRefresh(true);
    flow_->refreshTick();
    EXPECT_EQ(addressesShown().front(), "192.168.1.100");
    flow_->setRefresh(false);

    // A header other than the last one starts ascending again, though the order before it was
    // descending.
    flow_->ScanTarvikDevicesListVColumnClick(columnOf("name"));
    EXPECT_EQ(flow_->order().text(), "name");
    EXPECT_EQ(macsShown(),
              (std::vector<std::string>{motorMac, "00-0C-00-00-00-02", pumpMac, valveMac}));
    EXPECT_EQ(flow_->typeAhead("p")->name.substr(0, 5), "Press");
    // The MAC's header: ascending first, then the order reversed.
    flow_->ScanTarvikDevicesListVColumnClick(columnOf("mac"));
    EXPECT_EQ(macsShown(), byMac);
    EXPECT_TRUE(flow_->order().isDefault());
    flow_->ScanTarvikDevicesListVColumnClick(columnOf("mac"));
    EXPECT_EQ(macsShown(), (std::vector<std::string>(byMac.rbegin(), byMac.rend())));
    // No such column: nothing changes.
    flow_->ScanTarvikDevicesListVColumnClick(99);
    EXPECT_EQ(flow_->order().text(), "mac descending");
}

TEST_F(ListFlowTest, TheOrderKeptForTheUserIsTheFirstScansOrder) {
    // Each order puts a different row first: by address the valve (.9), by address descending the
    // motor (.100), by MAC the pump (.21).
    devices_ = {{motor.mac, "192.168.1.100", "Motor-A"}, pump, valve};
    const struct {
        std::string kept;
        std::string order;
        std::string first;  // the first row's address
    } cases[] = {
        {"ip", "ip", "192.168.1.9"},
        {"ip descending", "ip descending", "192.168.1.100"},
        // Equal versions: by MAC, and that reversed too.
        {"firmware descending", "firmware descending", "192.168.1.100"},
        {"", "mac", "192.168.1.21"},  // none kept, or one naming no column: the default
        {"size", "mac", "192.168.1.21"},
        {"ip upwards", "mac", "192.168.1.21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        // Each case needs a flow that has not scanned yet, and the order has to be set before
        // show(), whose scan is the first to use it. A text that can't be read as a whole, such as
        // "ip upwards", gives the default and not half of itself.
        flow_ = std::make_unique<VelmoraFlow>(*scanner_, VelmoraView{});
        flow_->setOrderText(c.kept);
        show();
        EXPECT_EQ(flow_->order().text(), c.order);
        EXPECT_EQ(addressesShown().front(), c.first);
    }
}

TEST_F(ListFlowTest, TheSelectionFollowsTheDevicesThroughASortAndARefresh) {
    devices_ = {motor, pump, valve};
    show();
    EXPECT_TRUE(flow_->selectedDevices().empty());
    // The valve stays unselected, so a selection that grew or slid to other rows would be noticed.
    flow_->selectionChanged({listed(pumpMac), listed(motorMac)});
    // In the order shown.
    EXPECT_EQ(flow_->selectedDevices(),
              (std::vector<const TRKCTarvikDevice*>{listed(pumpMac), listed(motorMac)}));
    // By address the motor (.20) comes before the pump (.21), the reverse of their MAC order. The
    // same two devices stay selected and only their order changes.
    flow_->ScanTarvikDevicesListVColumnClick(columnOf("ip"));
    EXPECT_EQ(flow_->selectedDevices(),
              (std::vector<const TRKCTarvikDevice*>{listed(motorMac), listed(pumpMac)}));
    flow_->setRefresh(true);
    flow_->refreshTick();
    EXPECT_EQ(flow_->selectedDevices().size(), 2u);
    EXPECT_TRUE(flow_->keepListPlace());
    flow_->setRefresh(false);

    // Ctrl+A: every row, drawn; Ctrl+C copies them in the order shown.
    forget();
    flow_->selectAllDevices();
    EXPECT_EQ(draws_, std::vector<unsigned>{SCREEN_SELECTION});
    EXPECT_EQ(flow_->selectedDevices(), flow_->devices());
    // The list is still sorted by address, so the valve comes first here; in MAC order it would
    // stand between the other two.
    EXPECT_EQ(flow_->copySelectedText(),
              "MAC Address\tIP Address\tType\tVer FW\tVer HW\tName\tNetwork\n"
              "00-0B-00-00-00-01\t192.168.1.9\t5.2\t2.3\t1.0\tValve\teth0\n"
              "00-11-22-33-44-55\t192.168.1.20\t5.2\t2.3\t1.0\tMotor-A\teth0\n"
              "00-0A-0B-0C-0D-0E\t192.168.1.21\t5.2\t2.3\t1.0\tPump\teth0\n");

    // A Scan click lists afresh: nothing selected.
    flow_->BScanClick();
    // Unlike a refresh, a Scan click drops the selection, and with nothing selected the copy is
    // empty, without a header.
    EXPECT_TRUE(flow_->selectedDevices().empty());
    EXPECT_EQ(flow_->copySelectedText(), "");
    // Back from the change pane: the device acted on.
    flow_->ScanTarvikDevicesListVClick(listed(pumpMac));
    flow_->BackBClick();
    EXPECT_EQ(flow_->selectedDevices(), std::vector<const TRKCTarvikDevice*>{listed(pumpMac)});
}

TEST_F(ListFlowTest, TheExportGivesEachDeviceItsStateAndTheFileItsSuffix) {
    devices_ = {motor, pump, valve};
    show();
    flow_->setRefresh(true);
    devices_ = {motor, valve};
    // The pump stays silent for three refreshes, which turns its row to vanished; the row itself
    // remains and is exported with the others.
    for (int tick = 0; tick < 3; ++tick) flow_->refreshTick();
    const VelmoraRowMarks pumpMarks = flow_->rowMarks(*listed(pumpMac));
    ASSERT_EQ(pumpMarks.mark, VelmoraRowMark::Vanished);
    // The time since when it has vanished depends on the run, so the expected text is made from
    // the same mark that the row carries.
    EXPECT_EQ(flow_->exportCsvText(),
              "mac,ip,type,firmware,hardware,name,adapter,state\r\n"
              "00-0A-0B-0C-0D-0E,192.168.1.21,5.2,2.3,1.0,Pump,192.168.1.10,vanished since " +
                  DeviceRefresh::dateTimeText(pumpMarks.lastSeenAt) +
                  "\r\n"
                  "00-0B-00-00-00-01,192.168.1.9,5.2,2.3,1.0,Valve,192.168.1.10,answering\r\n"
                  "00-11-22-33-44-55,192.168.1.20,5.2,2.3,1.0,Motor-A,192.168.1.10,answering\r\n");
    flow_->exportDone("/tmp/site.csv", true);
    // With a vanished row in the list the count is split, 3 being 2 answering and 1 vanished.
    EXPECT_EQ(flow_->status(), "3 devices (2 answering, 1 vanished) exported to /tmp/site.csv");

    // Only a dot inside the last part of the path, with something on both sides, begins an
    // extension. So "site." has its bare dot completed to .csv, and ".site" gets the suffix added.
    // Both kinds of slash end a folder's name.
    const struct {
        std::string typed;
        std::string path;
    } names[] = {
        {"/home/ann/site", "/home/ann/site.csv"},
        {"/home/ann/site.csv", "/home/ann/site.csv"},
        {"/home/ann/site.txt", "/home/ann/site.txt"},  // an extension of its own stays
        {"/home/ann/site.", "/home/ann/site.csv"},
        {"/home/ann.d/site", "/home/ann.d/site.csv"},  // a dot in a folder's name is none
        {"/home/ann/.site", "/home/ann/.site.csv"},
        {"C:\\Users\\ann\\site", "C:\\Users\\ann\\site.csv"},
        {"C:\\Users\\ann.d\\site.CSV", "C:\\Users\\ann.d\\site.CSV"},
    };
    for (const auto& n : names) EXPECT_EQ(VelmoraFlow::exportFilePath(n.typed), n.path) << n.typed;
}

TEST_F(ListFlowTest, TheMenuBarHoldsItsEntriesWithTheirLettersAndShortcuts) {
    // Each menu is flattened to one line, a bar standing for a separator and the shortcut in
    // brackets, so one comparison covers titles, order, letters and shortcuts.
    std::vector<std::string> lines;
    for (const VelmoraMenu& menu : velmoraMenus()) {
        std::string line = std::string(menu.title) + ":";
        for (const VelmoraMenuEntry& entry : menu.entries) {
            line += entry.command == VelmoraCommand::Separator ? std::string(" |")
                                                               : std::string(" ") + entry.text;
            if (*entry.shortcut != '\0') line += std::string(" [") + entry.shortcut + "]";
        }
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "&File: &Apply address plan\xE2\x80\xA6 [Ctrl+O] &Export "
                         "CSV\xE2\x80\xA6 [Ctrl+E] &Save site report\xE2\x80\xA6 "
                         "&Changes\xE2\x80\xA6 | E&xit",
                         "&View: &Refresh every 5 s &Scan [F5]",
                         "&Help: Open the &journal folder &About Velmora",
                     }));
    // A single ampersand marks the letter and is dropped; a doubled one stands for the character
    // itself.
    EXPECT_EQ(menuText("E&xit"), "Exit");
    EXPECT_EQ(menuText("A&&B"), "A&B");

    // Export only with rows to export; the refresh's entry checked while it is on.
    EXPECT_FALSE(flow_->commandEnabled(VelmoraCommand::ExportCsv));
    devices_ = {motor};
    show();
    EXPECT_TRUE(flow_->commandEnabled(VelmoraCommand::ExportCsv));
    EXPECT_FALSE(flow_->commandChecked(VelmoraCommand::Refresh));
    flow_->setRefresh(true);
    EXPECT_TRUE(flow_->commandChecked(VelmoraCommand::Refresh));
    // The beginning is fixed, the rest is not: the journal folder has only to appear somewhere in
    // the text.
    EXPECT_EQ(flow_->aboutText().rfind("Velmora 1.2 (v1.2 15/02/2012)\n\n", 0), 0u)
        << flow_->aboutText();
    EXPECT_NE(flow_->aboutText().find(flow_->journalFolder()), std::string::npos);
}

}  // namespace
