// The window flow over the scripted network, with a recording view in place of a
// toolkit, shared by the flow's tests (one file per pane or flow): the fixture makes the
// flow over a site of devices on one network and records what the view is told. Both
// front ends (the Qt form, the Win32 window) draw what these tests look at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include "FakeSite.h"
#include "Ipv4Address.h"
#include "ScannerTestSupport.h"
#include "VelmoraFlow.h"

namespace flowtest {

using testsupport::FakeDevice;

class FlowTest : public ScannerTest {
  protected:
    void SetUp() override {
        ScannerTest::SetUp();
        clearRecords();
        site_.scriptOneNetwork("192.168.1.10", netfake::adapter("eth0", {"192.168.1.10"}));
        netfake::script().echo.answers = [this](const std::string& target) {
            return target == inUse_;
        };
        netfake::script().gate = [this](netfake::Step step) {
            if (step == netfake::Step::Adapters) ++adapterReads_;
        };
        scanner_ = std::make_unique<TRKCScanTarvikDevice>(500);
        VelmoraView view;
        view.draw = [this](unsigned parts) {
            events_.push_back("draw");
            draws_.push_back(parts);
        };
        view.runWork = [this](const std::function<void()>& work) {
            events_.push_back("work");
            if (duringWork_) {
                auto inside = std::move(duringWork_);
                duringWork_ = nullptr;
                inside();
            }
            if (runner_) {
                runner_(work);
            } else {
                work();
            }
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
        flow_.reset();
        scanner_.reset();
        netfake::reset();
        ScannerTest::TearDown();
    }

    netfake::FakeExchange respond(const netfake::SentDatagram& sent) { return site_.respond(sent); }

    // Shown and scanned, as a view does once the window is painted.
    void show() {
        flow_->FormShow();
        ASSERT_TRUE(flow_->startScan());
        ASSERT_TRUE(flow_->startScanDone());
    }

    const TRKCTarvikDevice* listed(const std::string& mac) const {
        for (const auto* d : flow_->devices())
            if (d->macAddressText == mac) return d;
        return nullptr;
    }

    // Shown, and the change pane opened for the device with that MAC (one adapter).
    void openChangePane(const std::string& mac) {
        show();
        flow_->ScanTarvikDevicesListVClick(listed(mac));
        ASSERT_EQ(flow_->pane(), VelmoraPane::Change);
    }

    std::array<std::string, 4> boxesWithLast(const std::string& last) const {
        auto typed = flow_->addressBoxes();
        typed[3] = last;
        return typed;
    }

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

    const FakeDevice motor = testsupport::kMotorA;
    const FakeDevice pump = testsupport::kPump;

    std::unique_ptr<TRKCScanTarvikDevice> scanner_;
    std::unique_ptr<VelmoraFlow> flow_;
    testsupport::FakeSite site_;
    std::vector<FakeDevice>& devices_ = site_.devices;
    int& scans_ = site_.scans;
    std::vector<ByteArray>& changes_ = site_.changes;
    std::string inUse_;
    std::vector<std::string> events_;
    std::vector<unsigned> draws_;
    std::function<void()> duringWork_;
    // Runs the work in place of the inline call (unset: on this thread).
    std::function<void(const std::function<void()>&)> runner_;
    std::vector<VelmoraQuestion> questions_;
    bool answer_ = false;
    int closes_ = 0;
    int adapterReads_ = 0;
};

}  // namespace flowtest
