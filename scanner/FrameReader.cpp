#include "FrameReader.h"

#include "ExchangeReports.h"
#include "Globalfunctions.h"
#include "ScannerJournal.h"

using namespace scannerjournal;

namespace {

// What one kept state costs beyond its frame bytes: the map's node with its key and
// value, its bucket, and the allocator's headers of the node and the frame bytes.
constexpr size_t kFrameStateBookkeeping = 256;

// The bytes a state is counted for: its frame bytes as allocated, its bookkeeping, and an
// address text too long to live inside its string.
size_t frameStateCost(const std::string& address, const FrameAssembly& assembly) {
    size_t cost = kFrameStateBookkeeping + assembly.frameBuffer.capacity();
    if (address.capacity() > std::string().capacity()) cost += address.capacity() + 1;
    return cost;
}

}  // namespace

void FrameReader::read(const uint8_t* data, int32_t count, const ReplySender& sender,
                       ReplyDecoder& decoder) {
    if (data == nullptr || count <= 0) return;
    auto decode = [&](uint16_t type, const uint8_t* frameData, int32_t length) {
        decoder.decodeFrame(type, frameData, length, sender);
    };
    const auto size = static_cast<size_t>(count);
    if (!frameStates_.empty()) {
        auto it = frameStates_.find(sender);
        if (it != frameStates_.end()) {
            const bool startedHere =
                frameRead(it->second.assembly, data, size, checksumErrorCount, decode);
            if (it->second.assembly.atRest()) {
                releaseFrameState(it);
            } else {
                updateFrameState(it, startedHere);
            }
            return;
        }
    }
    // No frame of this sender under way: whole frames are read where they lie, and only a
    // frame that the datagram ends inside leaves a state behind.
    FrameAssembly assembly;
    frameRead(assembly, data, size, checksumErrorCount, decode);
    if (!assembly.atRest()) keepFrameState(sender, std::move(assembly));
}

size_t FrameReader::SenderHash::operator()(const ReplySender& s) const {
    // FNV-1a over the address texts and the port: cheap for the short texts senders have.
    uint64_t h = 14695981039346656037ull;
    for (char c : s.addressText) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    h = (h ^ (s.port & 0xFF)) * 1099511628211ull;
    h = (h ^ (s.port >> 8)) * 1099511628211ull;
    for (char c : s.localAddressText) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return static_cast<size_t>(h);
}

void FrameReader::dropFrameStates() {
    FrameStateMap().swap(frameStates_);
    oldestFrameState_ = nullptr;
    newestFrameState_ = nullptr;
    frameBytesHeld_ = 0;
}

const FrameAssembly* FrameReader::frameState(const std::string& senderAddressText,
                                             uint16_t senderPort,
                                             const std::string& localAddressText) const {
    auto it = frameStates_.find(ReplySender{senderAddressText, senderPort, localAddressText});
    return it == frameStates_.end() ? nullptr : &it->second.assembly;
}

void FrameReader::keepFrameState(const ReplySender& sender, FrameAssembly&& assembly) {
    // Called only for a sender without a state.
    auto it = frameStates_.try_emplace(sender).first;
    it->second.assembly = std::move(assembly);
    it->second.sender = &it->first;
    appendToAgeOrder(it->second);
    it->second.charged = frameStateCost(it->first.addressText, it->second.assembly);
    frameBytesHeld_ += it->second.charged;
    dropOldestOverLimit();
}

void FrameReader::updateFrameState(FrameStateMap::iterator it, bool startedHere) {
    SenderFrame& state = it->second;
    // A frame that began in this datagram is the newest, whatever its sender held before.
    if (startedHere) {
        removeFromAgeOrder(state);
        appendToAgeOrder(state);
    }
    frameBytesHeld_ -= state.charged;
    state.charged = frameStateCost(it->first.addressText, state.assembly);
    frameBytesHeld_ += state.charged;
    dropOldestOverLimit();
}

void FrameReader::releaseFrameState(FrameStateMap::iterator it) {
    frameBytesHeld_ -= it->second.charged;
    removeFromAgeOrder(it->second);
    frameStates_.erase(it);
}

void FrameReader::appendToAgeOrder(SenderFrame& state) {
    state.older = newestFrameState_;
    state.newer = nullptr;
    if (newestFrameState_ != nullptr) {
        newestFrameState_->newer = &state;
    } else {
        oldestFrameState_ = &state;
    }
    newestFrameState_ = &state;
}

void FrameReader::removeFromAgeOrder(SenderFrame& state) {
    (state.older != nullptr ? state.older->newer : oldestFrameState_) = state.newer;
    (state.newer != nullptr ? state.newer->older : newestFrameState_) = state.older;
    state.older = nullptr;
    state.newer = nullptr;
}

void FrameReader::dropOldestOverLimit() {
    while (frameBytesHeld_ > frameStateLimit && oldestFrameState_ != nullptr) {
        auto it = frameStates_.find(*oldestFrameState_->sender);
        ++partialFramesDropped;
        const std::string from = it->first.text();
        const std::string message = "Unfinished frame from " + from + " dropped (" +
                                    std::to_string(it->second.assembly.frameByteCount()) +
                                    " bytes held): unfinished frames reached " +
                                    std::to_string(frameStateLimit) + " bytes";
        if (reports_ == nullptr ||
            reports_->allow(PeerReport::UnfinishedFrame, from, message, false))
            JOURNAL_INFO(kUnit, kFnDatagram, message);
        releaseFrameState(it);
    }
}
