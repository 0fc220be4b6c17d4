// Reports that the peers of an exchange can cause, held in bounds: whatever they
// send, one exchange adds a bounded number of journal entries and message boxes.
//
// Within one exchange, the first report of each kind is made as it is; every later
// one of that kind is only counted, per sender. When the exchange ends, one summary
// per sender follows ("… and 19,999 more like it from 198.18.0.40:7010"), for at most
// kSendersNamed senders, and one more for all other senders together. So one kind
// adds at most 1 + kSendersNamed + 1 entries and one box to an exchange.
// Outside an exchange every report is made.
//
// Exchanges that repeat (a watch's scans) may hold their summaries to one per run: a
// summary of the kind and sender that the previous exchange summarised too is marked
// repeated, and is not journaled again until an exchange goes without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The kinds of report that peers can cause.
enum class PeerReport {
    UnknownVariable,  // "Unknown variable in IP Packet." (a message box)
    UnfinishedFrame,  // an unfinished frame dropped for room
};

// How many more reports of one kind came from one sender (or from several) after the
// first of the exchange.
struct RepeatedReport {
    PeerReport kind = PeerReport::UnknownVariable;
    std::string message;  // the first report's message
    std::string sender;   // "198.18.0.40:7010", or "other senders"
    uint64_t count = 0;
    bool shownInBox = false;  // the first report was a message box
    // The previous exchange summarised this kind and sender too (only while repeats
    // are held): not journaled again.
    bool repeated = false;
    // The summary: message, " … and 19,999 more like it from ", sender.
    std::string text() const;
};

// A count with its thousands grouped by commas: 19999 gives "19,999".
std::string groupedCount(uint64_t count);

class ExchangeReports {
  public:
    // Senders named in the summaries of one kind; the rest share one summary.
    static constexpr size_t kSendersNamed = 4;
    // The most journal entries that one kind adds to one exchange.
    static constexpr size_t kEntriesPerKind = 1 + kSendersNamed + 1;

    // An exchange starts: nothing of the last one is held.
    void begin();
    // Whether a report of this kind from this sender is to be made now: always outside
    // an exchange; inside one only the first of its kind, later ones are counted.
    // message and shownInBox describe the report that would be made.
    bool allow(PeerReport kind, const std::string& sender, const std::string& message,
               bool shownInBox);
    // The exchange ends: the summaries of what was counted, in the order the kinds
    // and senders came first. After it, reports are made again until the next begin.
    std::vector<RepeatedReport> end();

    bool inExchange() const { return active_; }

    // From now on (true), summaries of the kind and sender that the previous exchange
    // also summarised are marked repeated; off (false) at first.
    void holdRepeats(bool hold) {
        holdRepeats_ = hold;
        previous_.clear();
    }

  private:
    struct SenderCount {
        std::string sender;
        uint64_t count = 0;
    };
    struct KindState {
        PeerReport kind;
        std::string message;
        bool shownInBox = false;
        std::vector<SenderCount> named;
        uint64_t othersCount = 0;  // from senders beyond the named ones
    };
    bool active_ = false;
    std::vector<KindState> kinds_;
    bool holdRepeats_ = false;
    // The kinds and senders that the previous exchange summarised.
    std::set<std::pair<PeerReport, std::string>> previous_;
};
