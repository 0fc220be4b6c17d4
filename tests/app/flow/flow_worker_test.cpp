// The window flow's work on a worker thread, as both windows run it (FlowTestFixture.h):
// the work on a thread of its own while the calling thread, until the work is over, does
// what a window's loop does meanwhile. It paints, reading what the views draw from (the
// listed rows' cells, tooltips and marks, the adapters' cells, the status line, the
// panes' texts, what takes clicks), and serves what the worker hands over: the journal's
// boxes, waited for, and the plan dialog's progress, queued. Under ThreadSanitizer these
// cases show that nothing a paint reads is written by the work meanwhile.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "AssignAddresses.h"
#include "FlowTestFixture.h"
#include "PlanDialogFlow.h"

namespace {

using namespace flowtest;

// A window's loop while a work runs: paint is what a paint reads, called again and again
// until the work is over; the worker hands functions over to run on this thread.
class WindowLoop {
  public:
    explicit WindowLoop(std::function<void()> paint) : paint_(std::move(paint)) {}

    void run(const std::function<void()>& work) {
        loopThread_ = std::this_thread::get_id();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            over_ = false;
        }
        std::thread worker([this, &work] {
            work();
            const std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
            woken_.notify_all();
        });
        for (bool over = false; !over;) {
            paint_();
            ++paints_;
            over = serve();
        }
        worker.join();
        serve();
    }

    // From the worker: f runs on the loop's thread later (a queued call).
    void post(std::function<void()> f) {
        const std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(std::move(f));
        woken_.notify_all();
    }

    // f runs on the loop's thread, and this returns once it has (a blocking call); on the
    // loop's thread itself, at once.
    void call(const std::function<void()>& f) {
        if (std::this_thread::get_id() == loopThread_) {
            f();
            return;
        }
        bool done = false;
        post([&f, &done, this] {
            f();
            const std::lock_guard<std::mutex> lock(mutex_);
            done = true;
            served_.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex_);
        served_.wait(lock, [&done] { return done; });
    }

    int paints() const { return paints_; }

  private:
    // Runs what was handed over, waiting a moment for it; true once the work is over.
    bool serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        woken_.wait_for(lock, std::chrono::milliseconds(1),
                        [this] { return over_ || !queued_.empty(); });
        while (!queued_.empty()) {
            const std::function<void()> f = std::move(queued_.front());
            queued_.pop_front();
            lock.unlock();
            f();
            lock.lock();
        }
        return over_;
    }

    std::function<void()> paint_;
    std::thread::id loopThread_;
    std::mutex mutex_;
    std::condition_variable woken_;
    std::condition_variable served_;
    std::deque<std::function<void()>> queued_;
    bool over_ = false;
    int paints_ = 0;
};

// What a paint of the main window reads from the flow.
size_t paintWindow(const VelmoraFlow& flow) {
    std::string seen = flow.status() + flow.deviceText() + flow.macText() + flow.maskNote();
    for (const auto* device : flow.devices()) {
        for (const auto& cell : flow.rowCells(*device)) seen += cell;
        seen += flow.rowTip(*device);
        seen += flow.rowMarks(*device).sharedText;
    }
    for (const auto* adapter : flow.adapters()) {
        for (const auto& cell : VelmoraFlow::adapterCells(*adapter)) seen += cell;
    }
    for (const auto& box : flow.addressBoxes()) seen += box;
    for (const auto& choice : flow.maskChoices()) seen += choice;
    for (const auto& shared : flow.sharedAddresses()) seen += shared.address;
    size_t on = flow.scanEnabled() + flow.changeButtonsEnabled() + flow.processing();
    for (const auto& menu : velmoraMenus()) {
        for (const auto& entry : menu.entries)
            on += flow.commandEnabled(entry.command) + flow.commandChecked(entry.command);
    }
    return seen.size() + on;
}

class WorkerFlowTest : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        runner_ = [this](const std::function<void()>& work) { loop_.run(work); };
        // The journal's boxes from the worker are shown on the window's thread, which
        // the worker waits for.
        journalSetMessageBoxHook([this](const std::string&, const std::string& text, unsigned) {
            loop_.call([this, &text] { boxes.push_back(text); });
        });
    }

    size_t painted_ = 0;
    std::function<void()> paintDialog_;
    WindowLoop loop_{[this] {
        painted_ += paintWindow(*flow_);
        if (paintDialog_) paintDialog_();
    }};
};

TEST_F(WorkerFlowTest, AScanListsTheDevicesWhileTheWindowPaints) {
    devices_ = {motor, pump};
    show();
    EXPECT_GE(loop_.paints(), 2) << "the scan's works";
    ASSERT_EQ(flow_->devices().size(), 2u);
    EXPECT_NE(listed("00-11-22-33-44-55"), nullptr);
    EXPECT_EQ(flow_->status(), "2 devices on 1 network");

    // Again, the rows of the first scan listed until the second begins.
    flow_->BScanClick();
    EXPECT_EQ(scans_, 2);
    EXPECT_EQ(flow_->devices().size(), 2u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(WorkerFlowTest, ARefreshScansWhileItsRowsArePainted) {
    devices_ = {motor, pump};
    show();
    flow_->setRefresh(true);
    // The rows stay listed while each refresh scans.
    devices_ = {motor, {pump.mac, "192.168.1.31", "Pump-2"}, testsupport::kFan};
    flow_->refreshTick();
    devices_ = {motor};
    flow_->refreshTick();
    EXPECT_EQ(scans_, 3);
    ASSERT_NE(listed("00-0A-0B-0C-0D-0E"), nullptr) << "missed once, still listed";
    EXPECT_EQ(listed("00-0A-0B-0C-0D-0E")->ipAddressText, "192.168.1.31");
    EXPECT_EQ(flow_->rowMarks(*listed("00-11-22-33-44-55")).mark, VelmoraRowMark::None);
    EXPECT_TRUE(errors().empty());
}

TEST_F(WorkerFlowTest, AnAddressChangeProbesSendsAndScansOnTheWorker) {
    devices_ = {motor, pump};
    openChangePane("00-11-22-33-44-55");
    EXPECT_FALSE(flow_->adapters().empty());
    flow_->VelmoraDeviceBClick(boxesWithLast("50"));

    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(flow_->pane(), VelmoraPane::Scan);
    ASSERT_NE(listed("00-11-22-33-44-55"), nullptr);
    EXPECT_EQ(listed("00-11-22-33-44-55")->ipAddressText, "192.168.1.50");
    EXPECT_EQ(flow_->status(), "Address change sent to 00-11-22-33-44-55: listed at 192.168.1.50");
    EXPECT_TRUE(errors().empty());
}

TEST_F(WorkerFlowTest, AnAssignedPlanIsPreviewedAndAppliedWhileTheDialogPaints) {
    devices_ = {motor, pump};
    show();
    flow_->selectionChanged({listed("00-11-22-33-44-55"), listed("00-0A-0B-0C-0D-0E")});
    const AssignPlan plan = assignPlan(flow_->assignAddresses(), "192.168.1.100", "");
    ASSERT_EQ(plan.reason, "");

    std::vector<size_t> progress;
    PlanDialogView view;
    // From the worker: shown on the window's thread.
    view.progress = [this, &progress](size_t done, size_t) {
        loop_.post([&progress, done] { progress.push_back(done); });
    };
    PlanDialogFlow dialog(*flow_, *scanner_, std::move(view));
    paintDialog_ = [this, &dialog] {
        std::string seen = dialog.status();
        for (const auto& row : dialog.rows()) {
            for (const auto& cell : PlanDialogFlow::rowCells(row)) seen += cell;
            seen += PlanDialogFlow::rowTip(row);
        }
        painted_ += seen.size() + dialog.applyEnabled();
    };
    dialog.planMade(plan.text, plan.what);
    ASSERT_EQ(dialog.stage(), PlanDialogStage::Preview) << dialog.status();
    dialog.ApplyClick();
    paintDialog_ = nullptr;

    std::vector<std::string> results;
    for (const auto& r : dialog.rows()) results.push_back(planResultText(r.result));
    EXPECT_EQ(results, (std::vector<std::string>{"changed", "changed"}));
    EXPECT_EQ(changes_.size(), 2u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 2u);
    EXPECT_EQ(listed("00-0A-0B-0C-0D-0E")->ipAddressText, "192.168.1.100");
}

}  // namespace
