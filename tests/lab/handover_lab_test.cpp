// From factory addresses to a handover, against tarvik-sim in a private lab: an auto plan
// whose pool has a held address and an answering host, the commands in the simulator's
// record, a second run that sends nothing, the change log that history reads, and the
// handover report printed to PDF by headless Chromium, which opens only the local file
// from a network namespace of its own with no interface but a loopback that is down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "LabCli.h"

using nlohmann::json;

namespace {

using lab::CliRun;

std::string mac(int i) { return lab::numberedMac("02-48-4F-00-00-", i); }

class HandoverLab : public lab::CliLabTest {
  protected:
    HandoverLab() : CliLabTest(VELMORA_CLI) {}

    // Segment 0 of 198.18.0.0/18 (the PC at 198.18.0.1; the class mask makes the devices'
    // network 198.18.0.0/24): two devices at factory-like addresses, one outside the plan
    // on the pool's first address, one with a name that is HTML.
    lab::LabOptions site() {
        return oneSegmentOf({{mac(1), "198.18.0.10/18", "Dev1"},
                             {mac(2), "198.18.0.11/18", "Dev2"},
                             {mac(3), "198.18.0.100/18", "Holder"},
                             {mac(4), "198.18.0.12/18", "<b>Bold</b>&"}});
    }

    // Prints the HTML file to a PDF with headless Chromium in a network namespace of its
    // own (unshare --net: nothing but a loopback that is down), with a profile folder
    // that is new and empty. The PDF's path, empty on failure.
    std::string printToPdf(const std::filesystem::path& html, std::string& log) {
        if (lab::findProgram("chromium").empty() || lab::findProgram("pdfinfo").empty()) {
            log = "chromium and poppler-utils are needed (scripts/deps.sh installs them)";
            return {};
        }
        const auto profile = home_ / "chromium-profile";
        std::filesystem::create_directories(profile);
        const auto pdf = home_ / (html.stem().string() + ".pdf");
        std::vector<std::string> argv = {"unshare",
                                         "--net",
                                         "--",
                                         "env",
                                         "HOME=" + profile.string(),
                                         "chromium",
                                         "--headless",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--disable-crash-reporter",
                                         "--no-pdf-header-footer",
                                         "--user-data-dir=" + profile.string(),
                                         "--print-to-pdf=" + pdf.string()};
        // Chromium's own sandbox cannot run as root.
        if (::geteuid() == 0) argv.push_back("--no-sandbox");
        argv.push_back("file://" + std::filesystem::absolute(html).string());
        const int code = lab::runProgram(argv, &log, 120000);
        if (code != 0 || !std::filesystem::exists(pdf)) return {};
        return pdf.string();
    }

    static std::string pdfText(const std::string& pdf, int page = 0) {
        std::vector<std::string> argv = {"pdftotext", "-layout"};
        if (page > 0)
            argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
        argv.insert(argv.end(), {pdf, "-"});
        std::string text;
        lab::runProgram(argv, &text);
        return text;
    }
    static std::string pdfInfo(const std::string& pdf) {
        std::string info;
        lab::runProgram({"pdfinfo", pdf}, &info);
        return info;
    }
};

TEST_F(HandoverLab, AnAutoPlanSkipsAHeldAddressAndAnAnsweringHostAndASecondRunSendsNothing) {
    LAB_OPEN(lab, site());
    // A host that is no device answers the echo at the pool's second address.
    ASSERT_EQ(lab.runInSegment(0, {"ip", "addr", "add", "198.18.0.101/32", "dev", "lan"}), 0);
    const std::string plan = writePlan("mac,ip\r\n" + mac(1) + ",auto\r\n" + mac(2) + ",auto\r\n" +
                                       mac(4) + ",198.18.0.20\r\n");
    const std::string report = (home_ / "handover.html").string();

    CliRun r = cli(
        lab, {"apply", plan, "--pool", "198.18.0.100-198.18.0.110", "--json", "--report", report});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "velmora-cli: 3 rows: 3 changed\n");
    const json rows = json::parse(r.out)["rows"];
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_EQ(rows[0]["to"], "198.18.0.102");
    EXPECT_EQ(rows[0]["skipped"],
              json::array({"198.18.0.100 held by " + mac(3), "198.18.0.101 answers the probe"}));
    EXPECT_EQ(rows[1]["to"], "198.18.0.103");
    EXPECT_EQ(rows[1]["skipped"], json::array());
    EXPECT_EQ(rows[2]["to"], "198.18.0.20");
    // The class mask is sent, narrower than lab0's own /18, and every view says so.
    EXPECT_EQ(rows[0]["mask"], "255.255.255.0");
    EXPECT_EQ(rows[0]["network"], "198.18.0.0/18");
    EXPECT_EQ(rows[0]["mask_note"], "narrower than lab0's network 198.18.0.0/18");

    // The commands, exactly, in the order the simulator took them: one wave.
    const std::vector<std::string> expected = {
        "set-address mac=" + mac(1) + " old=198.18.0.10/18 new=198.18.0.102/24 mask=255.255.255.0",
        "set-address mac=" + mac(2) + " old=198.18.0.11/18 new=198.18.0.103/24 mask=255.255.255.0",
        "set-address mac=" + mac(4) + " old=198.18.0.12/18 new=198.18.0.20/24 mask=255.255.255.0"};
    EXPECT_EQ(lab::addressChangesTaken(lab), expected);
    EXPECT_EQ(lab.recordLines(0, "len=22").size(), 3u);

    // Once more: every row is already where the plan puts it, and nothing goes out.
    CliRun again = cli(lab, {"apply", plan, "--pool", "198.18.0.100-198.18.0.110"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.err, "velmora-cli: 3 rows: 3 already\n");
    EXPECT_EQ(lab.recordLines(0, "len=22").size(), 3u) << "the second run sent something";
    EXPECT_EQ(lab::addressChangesTaken(lab), expected);

    // history: the plan's three changes and a set-ip after them, each verified.
    CliRun set = cli(lab, {"set-ip", mac(3), "198.18.0.50"});
    EXPECT_EQ(set.code, 0) << set.err;
    CliRun history = cli(lab, {"history", "--json"});
    EXPECT_EQ(history.code, 0) << history.err;
    EXPECT_EQ(history.err, "");
    std::vector<std::string> changes;
    const json listed = json::parse(history.out);
    for (const auto& c : listed["changes"]) {
        changes.push_back(c["mac"].get<std::string>() + " " + c["from"].get<std::string>() + ">" +
                          c["to"].get<std::string>() + " " + c["result"].get<std::string>() + " " +
                          c["user"].get<std::string>() + " " +
                          (c["plan"].is_null() ? std::string("set-ip")
                                               : c["plan"]["file"].get<std::string>() + ":" +
                                                     std::to_string(c["line"].get<int>())));
    }
    EXPECT_EQ(changes, (std::vector<std::string>{
                           mac(1) + " 198.18.0.10>198.18.0.102 verified root plan.csv:2",
                           mac(2) + " 198.18.0.11>198.18.0.103 verified root plan.csv:3",
                           mac(4) + " 198.18.0.12>198.18.0.20 verified root plan.csv:4",
                           mac(3) + " 198.18.0.100>198.18.0.50 verified root set-ip"}));
    // The log itself: two records per change, in the data folder beside the journal.
    const std::string log = slurp(home_ / "Tarvik_Data" / "Changes_Velmora.jsonl");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8) << log;
    CliRun one = cli(lab, {"history", "--mac", mac(3)});
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 2) << one.out;

    // The report of the first run, printed to PDF: A4, with the plan's rows and the device
    // that it does not name, the HTML name shown as text.
    std::string chromium;
    const std::string pdf = printToPdf(report, chromium);
    ASSERT_FALSE(pdf.empty()) << chromium;
    // (A4 across: Chromium gives 841.92 x 594.96 points, which poppler names A4.)
    const std::string info = pdfInfo(pdf);
    EXPECT_NE(info.find("Page size:       841.92 x 594.96 pts (A4)"), std::string::npos) << info;
    const std::string text = pdfText(pdf);
    for (const std::string& shown :
         {std::string("Handover report"), std::string("plan.csv"), mac(1), mac(4),
          std::string("198.18.0.102"), std::string("<b>Bold</b>&"),
          std::string("3 rows: 3 changed"), std::string("answers the probe"),
          std::string("Devices seen that the plan does not name"), mac(3)}) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " in\n" << text;
    }
}

TEST_F(HandoverLab, AnAsFoundReportOfManyDevicesRepeatsItsHeaderOnEveryPrintedPage) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 120});
    const std::string report = (home_ / "site.html").string();
    CliRun r = cli(lab, {"scan", "--report", report});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string chromium;
    const std::string pdf = printToPdf(report, chromium);
    ASSERT_FALSE(pdf.empty()) << chromium;
    const std::string info = pdfInfo(pdf);
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    int pages = 0;
    if (const auto at = info.find("Pages:"); at != std::string::npos)
        pages = std::atoi(info.c_str() + at + 6);
    ASSERT_GE(pages, 2) << info;
    EXPECT_NE(pdfText(pdf, 1).find("Site report (as found)"), std::string::npos);
    for (int page = 2; page <= pages; ++page) {
        const std::string text = pdfText(pdf, page);
        EXPECT_NE(text.find("Seen at its address"), std::string::npos) << "page " << page << "\n"
                                                                       << text;
    }
    // Every device is on some page, once.
    const std::string all = pdfText(pdf);
    for (int i : {0, 59, 119}) {
        const std::string m = lab::generatedMac(0, i);
        EXPECT_NE(all.find(m), std::string::npos) << m;
        EXPECT_EQ(all.find(m, all.find(m) + 1), std::string::npos) << m;
    }
}

}  // namespace
