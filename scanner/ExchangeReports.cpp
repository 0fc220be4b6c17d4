#include "ExchangeReports.h"

#include <algorithm>

std::string RepeatedReport::text() const {
    return message + " \u2026 and " + groupedCount(count) + " more like it from " + sender;
}

std::string groupedCount(uint64_t count) {
    std::string digits = std::to_string(count);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma precedes a digit when the digits left, itself included, number a multiple of
        // three: 19999 gets it before index 2. The i != 0 test keeps 123456 from starting with
        // one.
        if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

void ExchangeReports::begin() {
    kinds_.clear();
    active_ = true;
}

bool ExchangeReports::allow(PeerReport kind, const std::string& sender, const std::string& message,
                            bool shownInBox) {
    if (!active_) return true;
    auto state = std::find_if(kinds_.begin(), kinds_.end(),
                              [kind](const KindState& k) { return k.kind == kind; });
    if (state == kinds_.end()) {
        // The first of its kind: made as it is, and its sender named first.
        kinds_.push_back({kind, message, shownInBox, {{sender, 0}}, 0});
        return true;
    }
    auto named = std::find_if(state->named.begin(), state->named.end(),
                              [&sender](const SenderCount& s) { return s.sender == sender; });
    if (named != state->named.end()) {
        // The kind's first sender was entered with 0, as its report was made; count holds only
        // reports held back.
        ++named->count;
    } else if (state->named.size() < kSendersNamed) {
        state->named.push_back({sender, 1});
    } else {
        ++state->othersCount;
    }
    return false;
}

std::vector<RepeatedReport> ExchangeReports::end() {
    std::vector<RepeatedReport> summaries;
    for (const KindState& k : kinds_) {
        for (const SenderCount& s : k.named) {
            if (s.count > 0)
                summaries.push_back({k.kind, k.message, s.sender, s.count, k.shownInBox});
        }
        if (k.othersCount > 0)
            summaries.push_back({k.kind, k.message, "other senders", k.othersCount, k.shownInBox});
    }
    if (holdRepeats_) {
        // Grouped by kind and sender, whatever the counts and first messages say.
        std::set<std::pair<PeerReport, std::string>> current;
        for (RepeatedReport& summary : summaries) {
            auto key = std::make_pair(summary.kind, summary.sender);
            summary.repeated = previous_.count(key) != 0;
            current.insert(std::move(key));
        }
        previous_ = std::move(current);
    }
    kinds_.clear();
    active_ = false;
    return summaries;
}
