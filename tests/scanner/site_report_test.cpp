// The handover report as text: what it holds after a plan over the scripted site and
// as found, every text escaped, and nothing in it that reaches beyond the page.
#include "DeviceOrder.h"
#include "FakeSite.h"
#include "ScannerTestSupport.h"
#include "Sha256.h"
#include "SiteReport.h"
#include "TextHelpers.h"

namespace {

using testsupport::FakeDevice;

TEST(SiteReportText, EscapesEveryTextAndShowsControlsAsQuestionMarks) {
    // The text with a NUL needs its length of 18 given, or it would end after "nul". C2 9B and C2
    // 85 are two-byte control characters and give one question mark each. Bytes that are not valid
    // UTF-8 become U+FFFD one by one: the lone E9 gives one, the cut E2 82 gives two. An ampersand
    // is escaped even where the text already looks escaped.
    const std::pair<std::string, std::string> cases[] = {
        {"<b>Bold</b>&", "&lt;b&gt;Bold&lt;/b&gt;&amp;"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
        {std::string("nul\0tab\tlf\ncr\rdel\x7f", 18), "nul?tab?lf?cr?del?"},
        {"csi \xC2\x9B and \xC2\x85", "csi ? and ?"},
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"Latin-1 \xE9 cut \xE2\x82", "Latin-1 \xEF\xBF\xBD cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&amp; stays text", "&amp;amp; stays text"},
    };
    for (const auto& [text, html] : cases) EXPECT_EQ(htmlText(text), html) << text;
}

class SiteReportTest : public ScannerTest {
  protected:
    void SetUp() override {
        ScannerTest::SetUp();
        // Fixed time in milliseconds with an offset of 60 minutes: 12:20:05.123 UTC, shown as
        // 2026-12-16T13:20:05.123+01:00.
        setWallClock([] { return WallTime{1797423605123, 60}; });
        // The first name carries markup and the third an escape character, so every page made from
        // this site exercises the escaping.
        site_.devices = {
            {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
             "192.168.1.20",
             "<b>Bold</b>&",
             7,
             1,
             {1, 2, 3, 4}},
            {{0x00, 0x11, 0x22, 0x33, 0x44, 0x66}, "192.168.1.21", "Pump"},
            {{0x00, 0x11, 0x22, 0x33, 0x44, 0x77}, "192.168.1.22", "Not\x1b[31mplanned"}};
        site_.scriptOneNetwork("192.168.1.10", netfake::adapter("eth0", {"192.168.1.10/25"}));
    }
    void TearDown() override {
        // Removes the fixed clock, or tests run later in the same process would still read it.
        setWallClock(nullptr);
        ScannerTest::TearDown();
    }

    // The head of the report, with host and user set by hand so that the page does not depend on
    // the machine. The angle brackets in the host must come out escaped.
    SiteReport frame(const char* title) {
        SiteReport r = siteReportFrame(title, wallNow(), "1.2");
        r.host = "site-pc <1>";
        r.user = "anna";
        return r;
    }

    testsupport::FakeSite site_;
};

// The page reaches nothing beyond itself and prints on A4.
void expectSelfContained(const std::string& html) {
    // A plain search through the whole page, device texts included. A device name holding "http:"
    // would fail it too, so the names in the fixture must keep clear of these words.
    for (const char* never : {"<script", "http:", "https:", "src=", "href=", "url(", "@import",
                              "<link", "<img", "<iframe", "<object"}) {
        EXPECT_EQ(html.find(never), std::string::npos) << never;
    }
    for (const char* always : {"<meta charset=\"utf-8\">", "@page { size: A4 landscape;",
                               "thead { display: table-header-group; }",
                               "tr { break-inside: avoid; page-break-inside: avoid; }"}) {
        EXPECT_NE(html.find(always), std::string::npos) << always;
    }
    // Nothing from the network reaches the page raw.
    EXPECT_EQ(html.find("<b>Bold"), std::string::npos);
    EXPECT_EQ(html.find('\x1b'), std::string::npos);
}

TEST_F(SiteReportTest, AfterAPlanHoldsEveryFieldOfEveryRowAndTheDevicesItDoesNotName) {
    // One row for each outcome: 55 moves from .20 to .50, 66 is already at .21, and 99 and 56 are
    // not on the site. Device 77 is on the site but has no row.
    const std::string text =
        "mac,ip,name\n00-11-22-33-44-55,192.168.1.50,\n00-11-22-33-44-66,192.168.1.21,\n"
        "00-11-22-33-44-99,192.168.1.60,\n00-11-22-33-44-56,auto,Valve\n";
    std::string reason;
    // The pool is there for the "auto" row, which names no address of its own.
    AddressPlan plan =
        readAddressPlan(text, macFromText, poolFromText("192.168.1.100-192.168.1.110", reason));
    // The plan was read from a string, so its file name is set by hand, with brackets to be
    // escaped.
    plan.file = "hall <A>.csv";
    TRKCScanTarvikDevice scanner(500);
    const PlanPreparation prep = preparePlan(scanner, plan, {});
    const std::vector<PlanRowReport> rows = executePlan(scanner, prep, {});
    const SiteReport report =
        planSiteReport(frame(kHandoverReportTitle), prep, rows, scanner.netBoardList);

    // The rows as the report gives them.
    ASSERT_EQ(report.devices.size(), 4u);
    const SiteReportDevice& moved = report.devices[0];
    EXPECT_EQ(moved.mac, "00-11-22-33-44-55");
    EXPECT_EQ(moved.name, "<b>Bold</b>&");
    EXPECT_EQ(moved.type, "7.1");
    // The version bytes 1, 2, 3, 4 give the hardware from the first pair, 1.2, and the firmware
    // from the second, 3.4.
    EXPECT_EQ(moved.firmware, "3.4");
    EXPECT_EQ(moved.hardware, "1.2");
    EXPECT_EQ(moved.previous, "192.168.1.20");
    EXPECT_EQ(moved.address, "192.168.1.50");
    EXPECT_EQ(moved.mask, "255.255.255.0");
    EXPECT_EQ(moved.maskNote, "wider than eth0's network 192.168.1.0/25");
    EXPECT_EQ(moved.network, "192.168.1.0/25");
    EXPECT_EQ(moved.result, "changed");
    EXPECT_EQ(moved.seenAt, "2026-12-16T13:20:05.123+01:00");
    EXPECT_EQ(report.devices[1].result, "already");
    EXPECT_EQ(report.devices[1].address, "192.168.1.21");
    EXPECT_EQ(report.devices[1].seenAt, "2026-12-16T13:20:05.123+01:00");
    EXPECT_EQ(report.devices[2].result, "not-found");
    // A device that was not found gets no address, although its row asks for 192.168.1.60.
    EXPECT_EQ(report.devices[2].address, "");
    EXPECT_EQ(report.devices[3].result, "not-found");
    ASSERT_EQ(report.others.size(), 1u);
    EXPECT_EQ(report.others[0].mac, "00-11-22-33-44-77");
    EXPECT_EQ(report.others[0].result, "not in the plan");
    // Compared as a list, so the order of the results counts too. 1 + 1 + 2 makes up the four
    // rows.
    EXPECT_EQ(report.counts, (std::vector<std::pair<std::string, size_t>>{
                                 {"changed", 1}, {"already", 1}, {"not-found", 2}}));
    ASSERT_EQ(report.networks.size(), 1u);
    EXPECT_EQ(report.networks[0].prefix, "/25");

    const std::string html = siteReportHtml(report);
    expectSelfContained(html);
    // The long piece runs over neighbouring cells, so it pins the order of the columns and their
    // markup as well as the values. The page says "wider than the network" where the report's
    // maskNote names the adapter and network. The hash is taken over the plan's text exactly as it
    // was read.
    for (const std::string& shown :
         {std::string("<title>Handover report</title>"), std::string("<h1>Handover report</h1>"),
          std::string("2026-12-16 13:20:05 UTC+01:00"), std::string("site-pc &lt;1&gt;"),
          std::string("<td>anna</td>"), std::string("<td>1.2</td>"),
          std::string("<td>hall &lt;A&gt;.csv</td>"), sha256Hex(text),
          std::string("4 rows: 1 changed, 1 already, 2 not-found"),
          std::string("<td>eth0</td><td>192.168.1.10</td><td>/25</td><td>192.168.1.0/25</td>"),
          std::string("<td class=\"code nowrap\">00-11-22-33-44-55</td><td>&lt;b&gt;Bold&lt;/b&gt;"
                      "&amp;</td><td>7.1</td><td>3.4</td><td>1.2</td><td class=\"nowrap\">"
                      "192.168.1.20</td><td class=\"nowrap\">192.168.1.50</td><td><span "
                      "class=\"nowrap\">255.255.255.0</span><br><span class=\"detail nowrap\">"
                      "wider than the network</span></td><td "
                      "class=\"nowrap\">192.168.1.0/25</td><td>changed</td><td "
                      "class=\"nowrap\">2026-12-16T13:20:05.123+01:00"
                      "</td>"),
          std::string("Devices seen that the plan does not name"), std::string("Not?[31mplanned"),
          std::string("Previous address"), std::string("Seen at its address")}) {
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    }
}

TEST_F(SiteReportTest, AsFoundListsTheScansDevicesWithoutAPlansParts) {
    TRKCScanTarvikDevice scanner(500);
    // The two calls fill deviceList and netBoardList. Both must come before the report, which
    // takes its devices from the one and their networks from the other.
    scanner.scan();
    scanner.scanNetworkBoard();
    const SiteReport report =
        asFoundSiteReport(frame(kSiteReportTitle), sortedDevices(scanner.deviceList),
                          scanner.netBoardList, "2026-12-16T13:20:05.123+01:00");
    ASSERT_EQ(report.devices.size(), 3u);
    EXPECT_EQ(report.devices[0].result, "seen");
    EXPECT_EQ(report.devices[0].network, "192.168.1.0/25");
    const std::string html = siteReportHtml(report);
    expectSelfContained(html);
    EXPECT_NE(html.find("<h1>Site report (as found)</h1>"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;Bold&lt;/b&gt;&amp;"), std::string::npos);
    // The plan test demands "Previous address" and "does not name" on its page, so their absence
    // here sets the two kinds of report apart.
    for (const char* planOnly : {"Plan SHA-256", "Previous address", "does not name"})
        EXPECT_EQ(html.find(planOnly), std::string::npos) << planOnly;
    // An empty site says so.
    EXPECT_NE(siteReportHtml(frame(kSiteReportTitle)).find("No device answered the scan."),
              std::string::npos);
}

}  // namespace
