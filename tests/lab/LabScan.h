// The core's scanner in a lab: its journal captured, and a scan from the PC namespace.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Globalfunctions.h"
#include "LabFixture.h"
#include "ScanTarvikModule.h"

namespace lab {

// The journal of the test's own process while it lives: every message kept in order,
// written nowhere else; message boxes counted, not shown; and when each exchange sent
// its datagram (its wait ends replyWaitMs later).
class JournalCapture {
  public:
    using Clock = std::chrono::steady_clock;

    JournalCapture() {
        saved_ = journalSettings();
        journalSettings().errorOutputs = 0;
        journalSettings().otherOutputs = 0;
        journalSettings().maxLevel = 255;
        journalSetTap([this](const JournalEntry& entry) {
            if (entry.message == "Sending a datagram...") sent.push_back(Clock::now());
            messages.push_back(entry.message);
        });
        journalSetMessageBoxHook(
            [this](const std::string&, const std::string&, unsigned) { ++boxes; });
    }
    ~JournalCapture() {
        journalSetTap(nullptr);
        journalSetMessageBoxHook(nullptr);
        journalSettings() = saved_;
    }
    JournalCapture(const JournalCapture&) = delete;
    JournalCapture& operator=(const JournalCapture&) = delete;

    size_t count(const std::string& message) const {
        return size_t(std::count(messages.begin(), messages.end(), message));
    }
    void clear() {
        messages.clear();
        sent.clear();
        boxes = 0;
    }

    std::vector<std::string> messages;
    std::vector<Clock::time_point> sent;
    size_t boxes = 0;

  private:
    JournalSettings saved_;
};

// One scan by scanner from the lab's PC namespace, which must succeed; the calling
// thread is back in its own namespace afterwards. What it found goes to found, when
// given. In a test: ASSERT_NO_FATAL_FAILURE(lab::scanFromPc(lab, scanner)).
inline void scanFromPc(const LabFixture& lab, TRKCScanTarvikDevice& scanner,
                       ScanResult* found = nullptr) {
    LAB_IN_PC(lab);
    ScanResult result = scanner.scan();
    ASSERT_TRUE(result.sent);
    if (found != nullptr) *found = std::move(result);
}

}  // namespace lab
