// The frame reader: rebuilds frames from received datagrams and hands each good one to
// the reply decoder. It keeps one assembly state per sender (address text, port and
// the local address that heard it), so one sender's bytes never mix with another's; a
// sender whose datagrams hold only whole frames costs no state. The unfinished frames
// of all senders together are held in bounds (frameStateLimit), the oldest dropped
// first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "Frame.h"
#include "ReplyDecoder.h"

class ExchangeReports;

class FrameReader {
  public:
    // reports holds the reports of dropped frames in bounds during an exchange; without
    // it every report is made.
    explicit FrameReader(ExchangeReports* reports = nullptr) : reports_(reports) {}
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Reads one received datagram of sender, going on with the frame that the sender's
    // earlier datagrams left unfinished; each complete good frame with L > 0 goes to
    // decoder before the next byte is read.
    void read(const uint8_t* data, int32_t count, const ReplySender& sender, ReplyDecoder& decoder);
    // Drops every sender's unfinished frame: nothing read before carries into what is read
    // after. Called where an exchange starts, so that no frame runs from one exchange (or
    // scan) into the next.
    void dropFrameStates();
    // The frame that a sender's earlier datagrams left unfinished; nullptr when that
    // sender's reader is at rest. A sender is heard on one route (the local address
    // whose exchange received it; empty outside an exchange): one that answers on two
    // routes at once has a state on each.
    const FrameAssembly* frameState(const std::string& senderAddressText, uint16_t senderPort,
                                    const std::string& localAddressText = {}) const;
    // Senders with an unfinished frame.
    size_t frameStateCount() const { return frameStates_.size(); }
    // Bytes held for unfinished frames across all senders, bookkeeping included: what
    // frameStateLimit bounds.
    size_t frameBytesHeld() const { return frameBytesHeld_; }
    // When the unfinished frames would hold more than this, the oldest is dropped.
    static constexpr size_t frameStateLimit = size_t{4} << 20;

    // Frames dropped for a bad checksum, from every sender; never reset.
    int32_t checksumErrorCount = 0;
    // Unfinished frames dropped because frameStateLimit was reached; never reset.
    int32_t partialFramesDropped = 0;

  private:
    struct SenderHash {
        size_t operator()(const ReplySender& s) const;
    };
    struct SenderFrame {
        FrameAssembly assembly;
        // Its sender (the map's key), and its neighbours in the age order: the senders
        // whose unfinished frames began just before and just after its own.
        const ReplySender* sender = nullptr;
        SenderFrame* older = nullptr;
        SenderFrame* newer = nullptr;
        // The bytes it is counted for in frameBytesHeld_.
        size_t charged = 0;
    };
    using FrameStateMap = std::unordered_map<ReplySender, SenderFrame, SenderHash>;

    // Keeps, updates or releases a sender's state after one of its datagrams was read.
    void keepFrameState(const ReplySender& sender, FrameAssembly&& assembly);
    void updateFrameState(FrameStateMap::iterator it, bool startedHere);
    void releaseFrameState(FrameStateMap::iterator it);
    // Drops the oldest unfinished frames until the rest fit in frameStateLimit.
    void dropOldestOverLimit();
    // The age order, kept in the states themselves.
    void appendToAgeOrder(SenderFrame& state);
    void removeFromAgeOrder(SenderFrame& state);

    ExchangeReports* reports_;
    // The unfinished frame of each sender that has one.
    FrameStateMap frameStates_;
    // The ends of the age order: the state whose unfinished frame began first, and last.
    SenderFrame* oldestFrameState_ = nullptr;
    SenderFrame* newestFrameState_ = nullptr;
    size_t frameBytesHeld_ = 0;
};
