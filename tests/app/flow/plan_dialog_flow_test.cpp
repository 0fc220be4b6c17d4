// The plan dialog's flow over the scripted network, with recording views in place of a
// toolkit: the preview, Apply with its progress, the report and its export, a refused
// plan, the main window's gate around the dialog's work, the plan editor (its columns, To
// typed anew, the plan saved as apply reads it, the handover report) and a close during
// Apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FakeSite.h"
#include "Ipv4Address.h"
#include "PlanDialogFlow.h"
#include "ScannerTestSupport.h"
#include "TextHelpers.h"

using testsupport::FakeDevice;

namespace {

class PlanDialogFlowTest : public ScannerTest {
  protected:
    void SetUp() override {
        ScannerTest::SetUp();
        site_.scriptOneNetwork("192.168.1.10", netfake::adapter("eth0", {"192.168.1.10"}));
        site_.onChange = [this] { ++changes_; };
        site_.devices = {testsupport::kMotorA, testsupport::kPump};
        netfake::script().echo.answers = [this](const std::string& target) {
            return std::any_of(devices_.begin(), devices_.end(),
                               [&](const FakeDevice& d) { return d.address == target; });
        };
        scanner_ = std::make_unique<TRKCScanTarvikDevice>(500);
        VelmoraView window;
        window.runWork = [this](const std::function<void()>& work) {
            events_.push_back("work");
            work();
        };
        window.busyChanged = [this](bool busy) { events_.push_back(busy ? "busy" : "idle"); };
        window.ask = [this](const VelmoraQuestion&) {
            ++questions_;
            return false;
        };
        window_ = std::make_unique<VelmoraFlow>(*scanner_, std::move(window));
        PlanDialogView view;
        view.draw = [this] { ++draws_; };
        view.progress = [this](size_t done, size_t total) {
            progress_.push_back(std::to_string(done) + "/" + std::to_string(total));
        };
        dialog_ = std::make_unique<PlanDialogFlow>(*window_, *scanner_, std::move(view));
    }

    void TearDown() override {
        // Users go before what they use: the dialog was built on the window and the scanner, the
        // window on the scanner. Resetting here also ends the callbacks before the vectors and
        // counters they write to, which are declared after the flows and would otherwise be
        // destroyed first.
        dialog_.reset();
        window_.reset();
        scanner_.reset();
        netfake::reset();
        ScannerTest::TearDown();
    }

    std::vector<std::string> results() const {
        std::vector<std::string> out;
        for (const auto& r : dialog_->rows()) out.push_back(planResultText(r.result));
        return out;
    }

    testsupport::FakeSite site_;
    std::vector<FakeDevice>& devices_ = site_.devices;
    std::unique_ptr<TRKCScanTarvikDevice> scanner_;
    std::unique_ptr<VelmoraFlow> window_;
    std::unique_ptr<PlanDialogFlow> dialog_;
    std::vector<std::string> events_;
    std::vector<std::string> progress_;
    int draws_ = 0;
    int questions_ = 0;
    int changes_ = 0;
};

const char* const kSwap =
    "mac,ip\n00-11-22-33-44-55,192.168.1.21\n00:0a:0b:0c:0d:0e,192.168.1.20\n"
    "00-11-22-33-44-66,192.168.1.30\n";

TEST_F(PlanDialogFlowTest, PreviewsThenAppliesWithProgressAndReports) {
    EXPECT_EQ(dialog_->stage(), PlanDialogStage::NoPlan);
    EXPECT_FALSE(dialog_->applyEnabled());

    dialog_->fileChosen("/plans/site.csv", kSwap, true);
    EXPECT_EQ(dialog_->stage(), PlanDialogStage::Preview);
    EXPECT_EQ(results(), (std::vector<std::string>{"planned", "planned", "not-found"}));
    EXPECT_EQ(dialog_->rows()[0].detail, "steps 1 and 3, via 192.168.1.254");
    EXPECT_EQ(dialog_->status(), "3 rows: 1 not-found, 2 planned; 3 changes to send");
    EXPECT_TRUE(dialog_->applyEnabled());
    EXPECT_TRUE(dialog_->exportEnabled()) << "the preview can be exported";
    EXPECT_EQ(changes_, 0) << "the preview sends nothing";
    // The scan and the probes ran under the window's gate, and the window lists what the
    // scan found.
    EXPECT_EQ(events_, (std::vector<std::string>{"busy", "work", "idle"}));
    EXPECT_EQ(window_->devices().size(), 2u);
    EXPECT_FALSE(window_->isBusy());

    events_.clear();
    dialog_->ApplyClick();
    EXPECT_EQ(dialog_->stage(), PlanDialogStage::Report);
    EXPECT_EQ(results(), (std::vector<std::string>{"changed", "changed", "not-found"}));
    EXPECT_EQ(changes_, 3);
    EXPECT_EQ(events_, (std::vector<std::string>{"busy", "work", "idle"}));
    EXPECT_EQ(progress_, (std::vector<std::string>{"1/3", "2/3", "3/3", "3/3"}));
    EXPECT_EQ(dialog_->rowsDone(), 3u);
    EXPECT_EQ(PlanDialogFlow::progressText(dialog_->rowsDone(), dialog_->rows().size()),
              "3 of 3 rows");
    EXPECT_EQ(dialog_->status(), "3 rows: 2 changed, 1 not-found");
    EXPECT_EQ(questions_, 0) << "no question per row";
    EXPECT_FALSE(dialog_->applyEnabled());
    // The window's list shows the devices where they are now.
    std::vector<std::string> listed;
    for (const auto* d : window_->devices()) listed.push_back(d->ipAddressText);
    EXPECT_EQ(listed, (std::vector<std::string>{"192.168.1.20", "192.168.1.21"}));
    EXPECT_EQ(window_->devices()[0]->macAddressText, "00-0A-0B-0C-0D-0E");

    EXPECT_TRUE(dialog_->exportEnabled());
    // As the command line's --csv, the mask and network of each row sent.
    EXPECT_EQ(dialog_->reportCsvText(), testsupport::kSwapReportCsv);
    // The summary stays, with what became of the file.
    dialog_->exportDone("/tmp/report.csv", true);
    EXPECT_EQ(dialog_->status(),
              "3 rows: 2 changed, 1 not-found; the rows were exported to /tmp/report.csv");
    dialog_->exportDone("/nowhere/report.csv", false);
    EXPECT_EQ(dialog_->status(),
              "3 rows: 2 changed, 1 not-found; the file /nowhere/report.csv could not be written");
    EXPECT_EQ(errors(), (std::vector<std::string>{"Report export failed : /nowhere/report.csv"}));

    // Looked at again, everything is done.
    dialog_->RefreshClick();
    EXPECT_EQ(results(), (std::vector<std::string>{"already", "already", "not-found"}));
    EXPECT_FALSE(dialog_->applyEnabled());
}

TEST_F(PlanDialogFlowTest, ARefusedOrUnreadablePlanScansNothingAndSendsNothing) {
    dialog_->fileChosen("/plans/bad.csv",
                        "mac,ip\n00-11-22-33-44-55,192.168.1.21\n00-11-22-33-44-55,1.2.3\n", true);
    EXPECT_EQ(dialog_->stage(), PlanDialogStage::Refused);
    EXPECT_EQ(
        dialog_->problems(),
        (std::vector<std::string>{"line 3: the MAC address 00-11-22-33-44-55 is also on line 2",
                                  "line 3: not an IPv4 address: 1.2.3"}));
    EXPECT_EQ(dialog_->status(), "The plan was refused; nothing was sent");
    EXPECT_FALSE(dialog_->applyEnabled());
    EXPECT_TRUE(netfake::log().sent.empty());

    dialog_->fileChosen("/plans/gone.csv", "", false);
    EXPECT_EQ(dialog_->stage(), PlanDialogStage::NoPlan);
    EXPECT_EQ(dialog_->status(), "The plan /plans/gone.csv could not be read");
    EXPECT_TRUE(netfake::log().sent.empty());
    // Neither call entered the window's gate, so both plans were turned down before any work
    // began.
    EXPECT_TRUE(events_.empty());
}

TEST_F(PlanDialogFlowTest, WhileTheWindowWorksThePlanWaits) {
    // The dialog's work asked for in the middle of the window's own: it does nothing.
    bool ran = true;
    VelmoraView view;
    // The callback looks up dialog_ when it runs, so it reaches the dialog made below. ran starts
    // as true, so the test also fails if the callback is never run.
    view.runWork = [&](const std::function<void()>& work) {
        dialog_->fileChosen("/plans/site.csv", kSwap, true);
        ran = dialog_->stage() == PlanDialogStage::Preview;
        work();
    };
    window_ = std::make_unique<VelmoraFlow>(*scanner_, std::move(view));
    dialog_ = std::make_unique<PlanDialogFlow>(*window_, *scanner_, PlanDialogView{});
    window_->BScanClick();
    EXPECT_FALSE(ran);
    EXPECT_EQ(dialog_->status(), "Other work is under way; try again");
}

// A plan's rows as the reader gives them: line, MAC, address (or auto), adapter, name,
// mask, pool.
std::vector<std::string> rowsOf(const AddressPlan& plan) {
    std::vector<std::string> out;
    for (const PlanRow& r : plan.rows) {
        out.push_back(std::to_string(r.line) + " " + r.mac + " " +
                      (r.fromPool() ? std::string("auto") : r.address) + " " +
                      r.adapter.value_or("-") + " " + r.name.value_or("-") + " " +
                      (r.mask ? r.mask->text() : std::string("-")) + " " +
                      (r.pool ? r.pool->text() : std::string("-")));
    }
    return out;
}

TEST_F(PlanDialogFlowTest, TheEditorShowsEachRowsMaskAndSavesThePlanAsApplyReadsIt) {
    // The adapter's own network is a /23: the class mask that the rows send is narrower.
    site_.scriptOneNetwork("192.168.1.10", netfake::adapter("eth0", {"192.168.1.10/23"}));
    const std::string file =
        "mac,ip,name,adapter,mask,pool\r\n"
        "00-11-22-33-44-55,192.168.1.40,Motor-A,eth0,,\r\n"
        "00-0A-0B-0C-0D-0E,auto,,,255.255.254.0,192.168.1.50-192.168.1.60\r\n";
    dialog_->fileChosen("/plans/site.csv", file, true);
    ASSERT_EQ(dialog_->stage(), PlanDialogStage::Preview) << dialog_->status();
    EXPECT_EQ(PlanDialogFlow::columnTitles(),
              (std::vector<std::string>{"Line", "MAC", "Name", "From", "To", "Mask", "Network",
                                        "Result", "Detail"}));
    EXPECT_EQ(PlanDialogFlow::rowCells(dialog_->rows()[0]),
              (std::vector<std::string>{"2", "00-11-22-33-44-55", "Motor-A", "192.168.1.20",
                                        "192.168.1.40", "255.255.255.0 (narrower)",
                                        "192.168.0.0/23", "planned", "step 1"}));
    EXPECT_EQ(
        PlanDialogFlow::rowCells(dialog_->rows()[1]),
        (std::vector<std::string>{"3", "00-0A-0B-0C-0D-0E", "Pump", "192.168.1.21", "192.168.1.50",
                                  "255.255.254.0", "192.168.0.0/23", "planned", "step 2"}));
    EXPECT_EQ(PlanDialogFlow::rowTip(dialog_->rows()[0]),
              "step 1\nthe mask 255.255.255.0 is narrower than eth0's network 192.168.0.0/23");

    // Saved untouched: the file's own text, which the reader reads into the same rows.
    EXPECT_TRUE(dialog_->savePlanEnabled());
    EXPECT_EQ(dialog_->planText(), file);
    const AddressPlan before = readAddressPlan(file, macFromText);

    // To typed anew: the pool row passes the address over, as another row's target.
    EXPECT_TRUE(dialog_->toEditable());
    EXPECT_TRUE(dialog_->editTo(0, " 192.168.1.50 "));
    EXPECT_EQ(dialog_->stage(), PlanDialogStage::Preview);
    EXPECT_EQ(dialog_->rows()[0].to, "192.168.1.50");
    EXPECT_EQ(dialog_->rows()[1].to, "192.168.1.51");
    EXPECT_EQ(dialog_->source(), "/plans/site.csv (changed, not saved)");
    const AddressPlan saved = readAddressPlan(dialog_->planText(), macFromText);
    EXPECT_TRUE(saved.problems.empty());
    std::vector<std::string> expected = rowsOf(before);
    expected[0] = "2 00-11-22-33-44-55 192.168.1.50 eth0 Motor-A - -";
    EXPECT_EQ(rowsOf(saved), expected);

    // Checked as the reader checks a plan's row: the row keeps its target.
    EXPECT_FALSE(dialog_->editTo(1, "192.168.1.x"));
    EXPECT_EQ(dialog_->status(),
              "line 3: not an IPv4 address: 192.168.1.x (the row keeps 192.168.1.51)");
    EXPECT_FALSE(dialog_->editTo(1, "192.168.1.50"));
    EXPECT_EQ(dialog_->status(),
              "line 3: the address 192.168.1.50 is also the target of line 2 (the row keeps "
              "192.168.1.51)");
    EXPECT_EQ(rowsOf(readAddressPlan(dialog_->planText(), macFromText)), expected);
    EXPECT_EQ(changes_, 0) << "editing sends nothing";

    // Saved, the plan is that file's.
    dialog_->planSaved("/plans/edited.csv", true);
    EXPECT_EQ(dialog_->source(), "/plans/edited.csv");
    EXPECT_EQ(dialog_->status(),
              "2 rows: 2 planned; 2 changes to send; the plan was saved to /plans/edited.csv");
    dialog_->planSaved("/nowhere/edited.csv", false, "No such file or directory");
    EXPECT_EQ(dialog_->status(),
              "2 rows: 2 planned; 2 changes to send; the file /nowhere/edited.csv could not be "
              "written: No such file or directory");
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Plan not saved : /nowhere/edited.csv: No such file or directory"}));

    // Applied: the handover report of the run.
    dialog_->ApplyClick();
    EXPECT_EQ(results(), (std::vector<std::string>{"changed", "changed"}));
    EXPECT_TRUE(dialog_->saveReportEnabled());
    const std::string html = dialog_->reportHtml();
    for (const char* shown : {"Handover report", "edited.csv", "00-11-22-33-44-55", "Motor-A",
                              "192.168.1.51", "255.255.254.0"})
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    dialog_->reportSaved("/tmp/handover.html", true);
    EXPECT_EQ(dialog_->status(),
              "2 rows: 2 changed; the handover report was saved to /tmp/handover.html");
}

TEST_F(PlanDialogFlowTest, ClosedDuringApplyItSendsNoFurtherWaveAndShowsTheRowsAsTheyStand) {
    // Closed as the first wave (the detour of a swap) ends.
    std::optional<bool> closedAtOnce;
    std::string during;
    PlanDialogView view;
    view.progress = [&](size_t, size_t) {
        if (closedAtOnce) return;
        closedAtOnce = dialog_->closeRequested();
        during = dialog_->status();
    };
    dialog_ = std::make_unique<PlanDialogFlow>(*window_, *scanner_, std::move(view));
    EXPECT_TRUE(dialog_->closeRequested()) << "with nothing under way it closes";
    dialog_->fileChosen("/plans/site.csv", kSwap, true);
    dialog_->ApplyClick();
    EXPECT_EQ(closedAtOnce, false);
    EXPECT_EQ(during,
              "Stopping: no further change is sent; the changes under way are looked for a "
              "second more\xE2\x80\xA6");
    EXPECT_TRUE(dialog_->stopped());
    EXPECT_EQ(dialog_->stage(), PlanDialogStage::Report);
    EXPECT_EQ(changes_, 1) << "only the first wave went out";
    std::vector<std::string> shown;
    for (const auto& r : dialog_->rows())
        shown.push_back(std::string(planResultText(r.result)) + ": " + r.detail);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"not-sent: on detour 192.168.1.254; run the plan again",
                                        "not-sent: stopped before it was sent",
                                        "not-found: no device with this MAC answered the scan"}));
    EXPECT_EQ(dialog_->status(),
              "Stopped as the dialog was closed: " + planSummary(dialog_->rows()) +
                  "; 00-11-22-33-44-55 is left on detour 192.168.1.254; run the plan again to "
                  "finish it");
    // The window lists the device where it is.
    EXPECT_EQ(window_->devices()[1]->ipAddressText, "192.168.1.254");
    EXPECT_TRUE(dialog_->closeRequested());

    // Run again, it finishes from where the devices are.
    dialog_->RefreshClick();
    dialog_->ApplyClick();
    EXPECT_FALSE(dialog_->stopped());
    EXPECT_EQ(results(), (std::vector<std::string>{"changed", "changed", "not-found"}));
}

}  // namespace
