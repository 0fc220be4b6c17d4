// The window flow over the scripted network (FlowTestFixture.h). What acts on the listed
// devices as a whole: Assign addresses… (its question, its plan, the plan dialog that
// previews and applies it), the site report, the change log's listing (Changes…), and the
// letters of the menus' entries.
#include <filesystem>
#include <fstream>

#include "AddressPlan.h"
#include "ChangeListing.h"
#include "ChangeLog.h"
#include "FlowTestFixture.h"
#include "PlanDialogFlow.h"
#include "TextHelpers.h"

namespace {

using namespace flowtest;

// Runs VelmoraFlow and its helpers with no toolkit, over a scripted network whose devices answer
// scans and take new addresses. The main path goes from a selection to an AssignRequest, then
// through assignPlan to plan text, and on to PlanDialogFlow, which previews the rows, applies them
// and leaves records that the change listing reads back. Flow tests must call show() before they
// look up a device, since listed() finds what the scan has put in the flow's list. The listing and
// menu tests at the end need no network and use plain TEST.
class AssignFlowTest : public FlowTest {
  protected:
    // Sits on the very address where the first test's pool begins, so the first candidate is
    // already taken by a device that is listed but not selected.
    const FakeDevice holder{{0x00, 0x0B, 0x00, 0x00, 0x00, 0x01}, "192.168.1.100", "Holder"};
};

// Follows one plan from selection to change log. The pool starts at .100: the pump, first in the
// list, passes over .100 (held by holder) and gets .101; the motor then passes over .102 (answers
// the probe) and gets .103.
TEST_F(AssignFlowTest, AssignAddressesMakesAnAutoPlanThatThePlanDialogPreviewsAndApplies) {
    devices_ = {motor, pump, holder};
    show();
    EXPECT_FALSE(flow_->commandEnabled(VelmoraCommand::AssignAddresses)) << "no row selected";
    // With nothing selected the call itself also yields an empty request, so a caller that skips
    // the enabled check still gets no plan to make.
    EXPECT_TRUE(flow_->assignAddresses().empty());
    // Passed with the motor first on purpose: the request must come back in the list's order,
    // where 00-0A stands before 00-11, and not in the order of selection.
    flow_->selectionChanged({listed("00-11-22-33-44-55"), listed("00-0A-0B-0C-0D-0E")});
    ASSERT_TRUE(flow_->commandEnabled(VelmoraCommand::AssignAddresses));

    // Drops the events that show() recorded, so the count of "busy" below covers assignAddresses
    // alone. forget() leaves adapterReads_ as it is, which is why that count is compared with a
    // value taken beforehand.
    forget();
    const int readsBefore = adapterReads_;
    const AssignRequest request = flow_->assignAddresses();
    // The adapters read under the gate, as a click on the list reads them.
    EXPECT_EQ(adapterReads_, readsBefore + 1);
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "busy"), 1);
    EXPECT_EQ(request.macs, (std::vector<std::string>{"00-0A-0B-0C-0D-0E", "00-11-22-33-44-55"}))
        << "in the list's order";
    // Only the network's part of the address is proposed, and the last number is left for the user
    // to type.
    EXPECT_EQ(request.proposedFirst, "192.168.1.");
    EXPECT_EQ(request.text, "2 devices on eth0 (192.168.1.0/24)");

    // An empty last address lets the pool run to the network's last host, here .254 of the /24. An
    // empty reason means that the plan was made.
    const AssignPlan plan = assignPlan(request, "192.168.1.100", "");
    ASSERT_EQ(plan.reason, "");
    EXPECT_EQ(plan.pool, "192.168.1.100-192.168.1.254");
    EXPECT_EQ(plan.text,
              "mac,ip,pool\r\n00-0A-0B-0C-0D-0E,auto,192.168.1.100-192.168.1.254\r\n"
              "00-11-22-33-44-55,auto,192.168.1.100-192.168.1.254\r\n");

    // The preview: what each row will get, and what was skipped and why.
    inUse_ = "192.168.1.102";
    // inUse_ has to be set before planMade, because the preview already probes the candidates. The
    // echo script reads the member at the time of the probe, so setting it after SetUp still
    // works.
    PlanDialogFlow dialog(*flow_, *scanner_, {});
    dialog.planMade(plan.text, plan.what);
    ASSERT_EQ(dialog.stage(), PlanDialogStage::Preview) << dialog.status();
    EXPECT_EQ(dialog.source(),
              "2 devices on eth0 (192.168.1.0/24) from the pool 192.168.1.100-192.168.1.254");
    EXPECT_EQ(dialog.path(), "");
    ASSERT_EQ(dialog.rows().size(), 2u);
    EXPECT_EQ(dialog.rows()[0].to, "192.168.1.101");
    // Each address passed over is named once, on the row that passed it first.
    EXPECT_EQ(dialog.rows()[0].detail, "step 1; skipped 192.168.1.100 held by 00-0B-00-00-00-01");
    EXPECT_EQ(dialog.rows()[1].to, "192.168.1.103");
    EXPECT_EQ(dialog.rows()[1].detail, "step 2; skipped 192.168.1.102 answers the probe");
    // The preview may scan and probe, but no change has reached a device until ApplyClick.
    EXPECT_TRUE(changes_.empty());
    EXPECT_TRUE(dialog.applyEnabled());

    dialog.ApplyClick();
    std::vector<std::string> results;
    for (const auto& r : dialog.rows()) results.push_back(planResultText(r.result));
    EXPECT_EQ(results, (std::vector<std::string>{"changed", "changed"}));
    EXPECT_EQ(changes_.size(), 2u);
    EXPECT_EQ(listed("00-0A-0B-0C-0D-0E")->ipAddressText, "192.168.1.101");

    // Saved, the plan reads back as the same rows; run again, it sends nothing.
    const AddressPlan saved = readAddressPlan(dialog.planText(), macFromText);
    // The saved text keeps the pool and not the address that was picked, so on a second run the
    // rows must be recognised as done because their devices already hold addresses from that pool.
    ASSERT_TRUE(saved.problems.empty());
    ASSERT_EQ(saved.rows.size(), 2u);
    EXPECT_EQ(saved.rows[1].mac, "00-11-22-33-44-55");
    EXPECT_TRUE(saved.rows[1].fromPool());
    EXPECT_EQ(saved.rows[1].pool->text(), "192.168.1.100-192.168.1.254");
    dialog.RefreshClick();
    results.clear();
    for (const auto& r : dialog.rows()) results.push_back(planResultText(r.result));
    EXPECT_EQ(results, (std::vector<std::string>{"already", "already"}));

    // The changes are in the change log, as Changes… lists them.
    const ChangeListing listing = readChangeListing();
    EXPECT_EQ(listing.path, changeLogPath());
    ASSERT_EQ(listing.rows.size(), 2u) << listing.status;
    EXPECT_EQ(listing.status, "2 changes recorded in " + changeLogPath());
    // Columns are picked by position, in the order that ChangeListingTest spells out below: 1 is
    // the MAC, 4 the new address and 7 the result.
    EXPECT_EQ(listing.rows[0][1], "00-0A-0B-0C-0D-0E");
    EXPECT_EQ(listing.rows[0][4], "192.168.1.101");
    EXPECT_EQ(listing.rows[0][7], "verified");
}

TEST_F(AssignFlowTest, ThePoolEndsWhereTheNetworkEndsOrWhereTheUserSaysAndIsCheckedAsAPlansPool) {
    auto adapterAt = [](const std::string& address, int prefix) {
        TRKCNetBoard adapter;
        adapter.name = "eth0";
        adapter.ipAddressText = address;
        // fromText's result is dereferenced unchecked, so the helper takes only well-formed
        // addresses; the malformed ones in the table go in as first and last.
        adapter.ipAddress = Ipv4Address::fromText(address)->bytes();
        adapter.prefixLength = prefix;
        return adapter;
    };
    const struct Case {
        const char* what;
        int prefix;  // the adapter's own network, at 192.168.1.10 or 10.0.0.1
        std::string first;
        std::string last;
        std::string pool;  // or the reason
    } cases[] = {
        {"to the network's end", 24, "192.168.1.100", "", "192.168.1.100-192.168.1.254"},
        {"to the last typed, blanks around", 24, " 192.168.1.100 ", " 192.168.1.120 ",
         "192.168.1.100-192.168.1.120"},
        {"a small network ends it", 26, "192.168.1.20", "", "192.168.1.20-192.168.1.62"},
        {"a network wider than the class: the class network ends it", 23, "192.168.1.20", "",
         "192.168.1.20-192.168.1.254"},
        {"at most 4096 addresses", 8, "10.0.0.10", "", "10.0.0.10-10.0.16.9"},
        {"a first address that is none", 24, "192.168.1.x", "",
         "The first address is not an IPv4 address: 192.168.1.x"},
        {"a last address that is none", 24, "192.168.1.100", "1.2.3",
         "The last address is not an IPv4 address: 1.2.3"},
        {"reversed", 24, "192.168.1.100", "192.168.1.50",
         "the pool 192.168.1.100-192.168.1.50 begins after it ends"},
        {"too wide", 8, "10.0.0.1", "10.0.32.0",
         "the pool 10.0.0.1-10.0.32.0 holds 8192 addresses, more than 4,096"},
    };
    for (const Case& c : cases) {
        AssignRequest request;
        request.macs = {"00-11-22-33-44-55"};
        request.adapter = adapterAt(c.prefix == 8 ? "10.0.0.1" : "192.168.1.10", c.prefix);
        const AssignPlan plan = assignPlan(request, c.first, c.last);
        // Empty plan text marks a refusal, which decides whether the reason or the pool is
        // compared.
        EXPECT_EQ(plan.text.empty() ? plan.reason : plan.pool, c.pool) << c.what;
        if (!plan.text.empty()) {
            // A pool that assignPlan accepts must also pass the plan reader, or the dialog would
            // refuse a plan the program made itself.
            EXPECT_TRUE(readAddressPlan(plan.text, macFromText).problems.empty()) << c.what;
        }
    }
    // Devices heard on two networks are named both.
    devices_ = {motor};
    show();
    // A copy, so the flow's own entry stays untouched. Its local address belongs to no scripted
    // adapter, so the text can give only the name eth1, without a network behind it.
    TRKCTarvikDevice other = *listed("00-11-22-33-44-55");
    other.macAddressText = "00-11-22-33-44-66";
    other.localAddressText = "10.0.0.1";
    other.networkName = "eth1";
    ASSERT_TRUE(scanner_->scanNetworkBoard());
    const AssignRequest both =
        assignRequest({listed("00-11-22-33-44-55"), &other}, scanner_->netBoardList);
    EXPECT_EQ(both.text, "2 devices on eth0 (192.168.1.0/24) and eth1");
}

TEST_F(AssignFlowTest, TheSiteReportHoldsTheListedDevicesAVanishedOneAsVanished) {
    devices_ = {motor, pump};
    show();
    flow_->setRefresh(true);
    devices_ = {motor};
    // The pump has to miss three refreshes before it counts as vanished; it stays in the list, so
    // listed() still finds it for the mark and the report.
    for (int tick = 0; tick < 3; ++tick) flow_->refreshTick();
    ASSERT_EQ(flow_->rowMarks(*listed("00-0A-0B-0C-0D-0E")).mark, VelmoraRowMark::Vanished);
    flow_->setRefresh(false);

    const std::string html = flow_->siteReportText();
    for (const char* shown : {"Site report (as found)", "00-11-22-33-44-55", "Motor-A",
                              "00-0A-0B-0C-0D-0E", "vanished", "eth0", "192.168.1.10"})
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    // The flow is only told how the save went, so no file is written here and the paths are plain
    // text. A failure goes to the status and to the error journal, a success to the status alone.
    flow_->siteReportDone("/tmp/site.html", true);
    EXPECT_EQ(flow_->status(), "Site report of 2 devices saved to /tmp/site.html");
    flow_->siteReportDone("/nowhere/site.html", false, "Permission denied");
    EXPECT_EQ(flow_->status(),
              "The file /nowhere/site.html could not be written: Permission denied");
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Site report not saved : /nowhere/site.html: Permission denied"}));

    const struct {
        std::string typed;
        std::string path;
    } names[] = {{"/home/ann/site", "/home/ann/site.html"},
                 {"/home/ann/site.htm", "/home/ann/site.htm"},
                 {"C:\\ann.d\\site", "C:\\ann.d\\site.html"}};
    // The extension is added only when the file name has none: .htm is kept, and the dot in the
    // folder ann.d does not count, which requires a backslash to be taken as a separator too.
    for (const auto& n : names) EXPECT_EQ(VelmoraFlow::savePath(n.typed, "html"), n.path);
}

TEST(ChangeListingTest, ListsTheChangesAsHistoryDoesAndSaysWhatItSkipped) {
    ChangeRecord sent;
    sent.time = "2027-01-03T01:31:21.543+00:00";
    sent.change = "a0adc07450f88ba7";
    sent.program = "velmora";
    sent.user = "ann";
    sent.mac = "02-56-4C-00-00-00";
    sent.name = "Sim-0";
    sent.from = "198.18.0.2";
    sent.to = "198.18.0.50";
    sent.mask = "255.255.255.0";
    sent.network = "198.18.0.0/24";
    sent.result = kChangeSent;
    // Shares its change id with sent, so the two records fold into one row that keeps the time of
    // sending (21.543) and shows the later result, verified.
    ChangeRecord verified = sent;
    verified.time = "2027-01-03T01:31:22.046+00:00";
    verified.result = kChangeVerified;
    ChangeRecord alone = sent;
    alone.change = "b0adc07450f88ba7";
    alone.mac = "02-56-4C-00-00-01";
    // Five lines, counted from 1: two records of one change, a line that is no record, a second
    // change that was only sent, and the first 40 characters of a record without its line end.
    // That gives two rows and two skipped lines.
    const std::string text = changeRecordLine(sent) + changeRecordLine(verified) +
                             "not a record\n" + changeRecordLine(alone) +
                             changeRecordLine(alone).substr(0, 40);
    const ChangeListing listing = changeListing("/d/Changes_Velmora.jsonl", true, true, text);
    EXPECT_EQ(listing.titles, changeHistoryTitles());
    ASSERT_EQ(listing.rows.size(), 2u);
    EXPECT_EQ(listing.rows[0],
              (std::vector<std::string>{"2027-01-03T01:31:21.543+00:00", "02-56-4C-00-00-00",
                                        "Sim-0", "198.18.0.2", "198.18.0.50", "255.255.255.0",
                                        "198.18.0.0/24", "verified", "ann"}));
    EXPECT_EQ(listing.rows[1][1], "02-56-4C-00-00-01");
    EXPECT_EQ(listing.rows[1][7], "sent");
    EXPECT_EQ(listing.status, "2 changes recorded in /d/Changes_Velmora.jsonl; 2 lines skipped");
    EXPECT_EQ(listing.skipped, (std::vector<std::string>{
                                   "line 3 is not a change record; skipped",
                                   "line 5 is cut short (a write that did not end); skipped"}));

    // The two flags tell a missing log from an unreadable one: false, false means nothing is
    // recorded yet, while true, false reports the error text.
    EXPECT_EQ(changeListing("/d/C.jsonl", false, false, "").status,
              "No change is recorded yet (/d/C.jsonl)");
    const ChangeListing unread = changeListing("/d/C.jsonl", true, false, "", "Permission denied");
    EXPECT_EQ(unread.status, "The change log /d/C.jsonl could not be read: Permission denied");
    EXPECT_TRUE(unread.rows.empty());
}

TEST(VelmoraMenuTest, EveryEntryHasALetterOfItsOwnInItsMenu) {
    std::vector<VelmoraMenu> menus = velmoraMenus();
    menus.push_back(deviceListMenu());
    for (const VelmoraMenu& menu : menus) {
        // Starts afresh for each menu, since a letter must be unique only among the entries shown
        // together.
        std::string letters;
        for (const VelmoraMenuEntry& entry : menu.entries) {
            if (entry.command == VelmoraCommand::Separator) continue;
            const std::string text = entry.text;
            const size_t amp = text.find('&');
            ASSERT_NE(amp, std::string::npos) << text;
            // Lowered before comparing, because a menu letter works in either case and "&C" would
            // clash with "&c".
            const char letter = static_cast<char>(std::tolower(text[amp + 1]));
            EXPECT_EQ(letters.find(letter), std::string::npos) << menu.title << ": " << text;
            letters.push_back(letter);
        }
    }
    std::vector<std::string> shown;
    for (const VelmoraMenuEntry& entry : deviceListMenu().entries)
        shown.push_back(entry.command == VelmoraCommand::Separator ? "|" : menuText(entry.text));
    // Fixes the order and grouping of the device list's menu, with "|" standing for a separator
    // and the letters' & marks removed by menuText.
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Copy", "Copy all", "|", "Export CSV\xE2\x80\xA6",
                         "Save site report\xE2\x80\xA6", "|", "Apply address plan\xE2\x80\xA6",
                         "Assign addresses\xE2\x80\xA6", "|", "Refresh every 5 s"}));
}

}  // namespace
