// The scripted network platform: answers from netfake::script(), records into
// netfake::log(). No sleeping, no sockets.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

#include "Ipv4Address.h"
#include "NetPlatformFake.h"

namespace netfake {

namespace {

// Exchange numbers handed out since the last reset (one per socket opened or tried).
int& exchangeCounter() {
    // The number doubles as the socket's handle_ and as its index in sockets(), so the counter and
    // that vector have to grow and be reset together.
    static int counter = 0;
    return counter;
}

using netplat::Clock;

// The clock, read and moved from every thread that uses the fake (a plan's echoes run
// on threads of their own).
std::atomic<Clock::rep>& clockTicks() {
    // Held in the Clock's own ticks, not milliseconds; clockMs does the conversion.
    static std::atomic<Clock::rep> ticks{0};
    return ticks;
}

// (const: the clock moves only through advanceTo)
const Clock::time_point fakeNow() {
    return Clock::time_point(Clock::duration(clockTicks().load()));
}

// Moves the clock to at, unless it is there already.
void advanceTo(Clock::time_point at) {
    Clock::rep ticks = clockTicks().load();
    // A failed exchange reloads ticks, so the loop checks again whether another thread has already
    // gone past the goal. The clock therefore never runs backwards: of two threads moving it from
    // 0 to 50 and to 80, it ends at 80 in either order.
    while (ticks < at.time_since_epoch().count() &&
           !clockTicks().compare_exchange_weak(ticks, at.time_since_epoch().count())) {
    }
}

Clock::time_point later(Clock::time_point from, int32_t ms) {
    return from + std::chrono::milliseconds(ms);
}

// What the fake knows of each socket, by exchange number.
struct SocketState {
    std::string localAddress = "0.0.0.0";
    SentDatagram lastSent;
    bool sent = false;
    Clock::time_point sentAt{};  // the first send's moment
    // Compared with the clock at the next send, to tell a repeat at a later moment from a second
    // send at the same one.
    Clock::time_point lastSentAt{};
    // What is still to arrive (when it arrives, in order), and how the receiving ends.
    std::deque<std::pair<Clock::time_point, FakeDatagram>> pending;
    // With 997 the receiving has no end of its own; the caller's deadline decides when to stop.
    int endCode = netplat::ERROR_IO_PENDING_CODE;
    // When a scripted failure falls due: the arrival time of the last datagram. Not looked at
    // while endCode is 997.
    Clock::time_point endAt{};
    // Set once the failure has been handed out; after that nextEvent reports nothing and
    // receiveQueued keeps giving endCode.
    bool ended = false;
    uint32_t dropped = 0;

    // When the socket next has something to hand on: a datagram or its failure.
    bool nextEvent(Clock::time_point& at) const {
        if (!sent || ended) return false;
        if (!pending.empty()) {
            at = pending.front().first;
            return true;
        }
        // Datagrams still pending went first above, so a failure can only surface once they are
        // all taken.
        if (endCode == netplat::ERROR_IO_PENDING_CODE) return false;
        at = endAt;
        return true;
    }
};
std::vector<SocketState>& sockets() {
    static std::vector<SocketState> states;
    return states;
}

bool stepFails(int code, int exchange) {
    // The range is half open: failFromExchange 1 with failUntilExchange 2 fails the second
    // exchange alone.
    return code != 0 && exchange >= script().failFromExchange &&
           exchange < script().failUntilExchange;
}

// Swaps unconditionally, 0x1234 to 0x3412, which is network order on a little-endian machine.
uint16_t swapBytes(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

// An address that a script gives as text; 0.0.0.0 for a malformed one.
Ipv4Address scripted(const std::string& dottedQuad) {
    return Ipv4Address::fromText(dottedQuad).value_or(Ipv4Address());
}

}  // namespace

Script& script() {
    static Script s;
    return s;
}

Log& log() {
    static Log l;
    return l;
}

void reset() {
    // Sockets must be closed before a reset: one still open would keep a handle_ that indexes into
    // the cleared vector, and its later close would take openSockets below 0.
    script() = Script{};
    log() = Log{};
    exchangeCounter() = 0;
    sockets().clear();
    clockTicks().store(0);
}

int64_t clockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(fakeNow().time_since_epoch())
        .count();
}

netplat::ForwardRow broadcastRow(const std::string& localAddress) {
    netplat::ForwardRow row;
    row.destination = Ipv4Address(0xFFFFFFFFu);
    row.mask = Ipv4Address(0xFFFFFFFFu);
    row.nextHop = scripted(localAddress);
    row.type = netplat::ROUTE_TYPE_DIRECT;
    return row;
}

netplat::Adapter adapter(const std::string& name, const std::vector<std::string>& addresses,
                         const std::vector<uint8_t>& mac, bool up, const std::string& description) {
    netplat::Adapter a;
    a.friendlyName = name;
    a.description = description;
    a.up = up;
    a.administrativelyUp = up;
    a.carrier = up;
    a.physicalAddress = mac;
    for (const auto& text : addresses) {
        // "a.b.c.d/N" states the prefix length; a bare address states none.
        const size_t slash = text.find('/');
        netplat::UnicastAddress unicast{scripted(text.substr(0, slash))};
        if (slash != std::string::npos) unicast.prefixLength = std::stoi(text.substr(slash + 1));
        a.unicast.push_back(unicast);
    }
    return a;
}

netplat::Adapter adapterWithoutLink(const std::string& name,
                                    const std::vector<std::string>& addresses) {
    // Built as down, which clears up, carrier and administrativelyUp; only the last is then set
    // again. The hardware address differs from adapter's default so that the two can be told
    // apart.
    netplat::Adapter a = adapter(name, addresses, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x6F}, false);
    a.administrativelyUp = true;
    return a;
}

}  // namespace netfake

namespace netplat {

using netfake::log;
using netfake::script;

int netStartup(uint16_t /*versionWord*/) {
    ++log().startups;
    return script().startupResult;
}

void netCleanup() { ++log().cleanups; }

int readForwardTable(std::vector<ForwardRow>& rows) {
    // Cleared before the result is looked at, so a failing read leaves an empty list and not the
    // caller's old rows.
    rows.clear();
    if (script().forwardTableResult != 0) return script().forwardTableResult;
    rows = script().forwardRows;
    return 0;
}

int readAdapters(std::vector<Adapter>& adapters) {
    // The gate runs before the script is read, so a result or adapter list that it sets still
    // counts for this call.
    if (script().gate) script().gate(netfake::Step::Adapters);
    adapters.clear();
    if (script().adaptersResult != 0) return script().adaptersResult;
    adapters = script().adapters;
    return 0;
}

int receiveRoom(uint64_t& capBytes, uint64_t& replies) {
    // On failure both outputs keep what the caller had in them.
    if (script().receiveRoomResult != 0) return script().receiveRoomResult;
    capBytes = script().receiveBufferCap;
    replies = script().receiveRoomReplies;
    return 0;
}

int numericHost(const UnicastAddress& unicast, std::string& text) {
    std::string dotted = unicast.address.text();
    // Failures win over replacement texts, and text is left untouched when one applies.
    for (const auto& [target, code] : script().numericHostFailures) {
        if (target == dotted) return code;
    }
    text = dotted;
    // There is no early exit, so with several entries for one address the last text holds, while
    // among the failures above the first one does.
    for (const auto& [target, replacement] : script().numericHostTexts) {
        if (target == dotted) text = replacement;
    }
    return 0;
}

// ---------------------------------------------------------------------------

struct UdpSocket::Receiving {};

Clock::time_point now() { return netfake::fakeNow(); }

UdpSocket::UdpSocket() = default;

UdpSocket::~UdpSocket() { close(); }

int UdpSocket::open() {
    // The number is used up and a state added before any check, so that index and number stay in
    // step even when an open fails. If exchange 0 fails, the next socket gets number 1 and finds
    // its state at index 1.
    int exchange = netfake::exchangeCounter()++;
    netfake::sockets().emplace_back();
    if (script().startupResult != 0) return netfake::NOT_STARTED_CODE;  // it never started
    if (netfake::stepFails(script().socketError, exchange)) return script().socketError;
    handle_ = exchange;
    ++log().exchanges;
    ++log().openSockets;
    return 0;
}

int UdpSocket::bindTo(Ipv4Address localAddress) {
    std::string local = localAddress.text();
    // Noted before the scripted failure, so refused binds show up in the log as well.
    log().bindAddresses.push_back(local);
    if (netfake::stepFails(script().bindError, handle_)) return script().bindError;
    netfake::sockets()[static_cast<size_t>(handle_)].localAddress = local;
    boundAddress_ = localAddress;
    return 0;
}

int UdpSocket::allowBroadcast() {
    if (netfake::stepFails(script().broadcastError, handle_)) return script().broadcastError;
    return 0;
}

int UdpSocket::sendBroadcast(const uint8_t* data, int32_t length, uint16_t port) {
    // A failing send returns before anything is recorded: no log entry, no scripted exchange
    // consumed, and the socket does not count as having sent.
    if (netfake::stepFails(script().sendError, handle_)) return script().sendError;
    auto& state = netfake::sockets()[static_cast<size_t>(handle_)];
    // Needs the clock to have moved since the last send. Two sends at 0 ms are not a repeat; one
    // at 0 and one at 200 ms are.
    const bool again = state.sent && state.lastSentAt < netfake::fakeNow();
    state.lastSent = {state.localAddress, std::vector<uint8_t>(data, data + length), port, again};
    log().sent.push_back(state.lastSent);

    // From now on the socket hears what the script says; a test may hold the
    // exchange back here, where a real one would start waiting.
    if (script().gate) script().gate(netfake::Step::Exchange);
    // Left as it is when neither source below has an answer: no datagrams and end code 997, which
    // is silence until the deadline.
    netfake::FakeExchange exchange;
    if (!script().exchanges.empty()) {
        exchange = std::move(script().exchanges.front());
        script().exchanges.pop_front();
    } else if (script().responder) {
        exchange = script().responder(state.lastSent);
    }
    // Read after the gate, because other threads may move the clock while it holds this one;
    // arrival times count from here.
    const Clock::time_point now = netfake::fakeNow();
    const Clock::time_point endAt =
        netfake::later(now, exchange.datagrams.empty() ? 0 : exchange.datagrams.back().atMs);
    std::deque<std::pair<Clock::time_point, netfake::FakeDatagram>> arriving;
    for (auto& datagram : exchange.datagrams) {
        arriving.emplace_back(netfake::later(now, datagram.atMs), std::move(datagram));
    }
    if (again) {
        // Asked again: both sends' datagrams arrive, each at its own time.
        std::deque<std::pair<Clock::time_point, netfake::FakeDatagram>> merged;
        // Both lists are already in time order, which std::merge requires. With datagrams due at
        // 100 and 300 ms, a repeat at 200 ms whose answer takes 50 ms slots in at 250. At equal
        // times the earlier send's datagram stays first.
        std::merge(std::make_move_iterator(state.pending.begin()),
                   std::make_move_iterator(state.pending.end()),
                   std::make_move_iterator(arriving.begin()),
                   std::make_move_iterator(arriving.end()), std::back_inserter(merged),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
        state.pending = std::move(merged);
        // A repeat ending in 997 does not cancel a failure that an earlier send scripted. The
        // later endAt is kept so that the failure still follows the last datagram of both.
        if (exchange.endCode != netplat::ERROR_IO_PENDING_CODE) state.endCode = exchange.endCode;
        state.endAt = std::max(state.endAt, endAt);
        state.dropped += exchange.dropped;
    } else {
        // Several datagrams at one moment: the last one's script holds.
        if (!state.sent) state.sentAt = now;
        state.endCode = exchange.endCode;
        state.dropped = exchange.dropped;
        state.endAt = endAt;
        // Replaces rather than adds: after two sends at one moment only the second exchange's
        // datagrams arrive, though each send took its own exchange from the script.
        state.pending = std::move(arriving);
    }
    state.sent = true;
    state.lastSentAt = now;
    return 0;
}

int UdpSocket::receiveQueued(const DatagramSink& sink, size_t limit) {
    if (handle_ < 0) return 9;  // EBADF
    auto& state = netfake::sockets()[static_cast<size_t>(handle_)];
    if (state.ended) return state.endCode;
    Clock::time_point at;
    size_t taken = 0;
    // Only what is due by the fake clock is handed on. The test is repeated each round because
    // handOnMs may move the clock and make more fall due.
    while (state.nextEvent(at) && at <= netfake::fakeNow()) {
        // An event with nothing pending can only be the failure. It is checked before the limit,
        // so it is reported even when the limit has just been reached.
        if (state.pending.empty()) {  // the scripted failure
            state.ended = true;
            return state.endCode;
        }
        // 0 says that more is due now, 997 that nothing is. With three datagrams due and a limit
        // of 2, the first call hands on two and gives 0; the next hands on the third and gives
        // 997.
        if (taken == limit) return 0;
        // Taken out of the queue before the sink runs, and owned by this round of the loop: the
        // data pointer given to the sink is valid only during that call.
        const netfake::FakeDatagram datagram = std::move(state.pending.front().second);
        state.pending.pop_front();
        // As the real layer does: a datagram too long for the buffer ends the receiving.
        if (datagram.bytes.size() > static_cast<size_t>(RECEIVE_BUFFER_SIZE)) {
            // Whatever is still pending is lost, and the overwritten endCode makes later calls
            // give the same error. A datagram of exactly the buffer size still passes.
            state.ended = true;
            state.endCode = ERROR_MESSAGE_SIZE_CODE;
            return ERROR_MESSAGE_SIZE_CODE;
        }
        Datagram d;
        d.data = datagram.bytes.data();
        d.length = static_cast<int32_t>(datagram.bytes.size());
        d.senderAddress = netfake::scripted(datagram.sender);
        d.senderPort = netfake::swapBytes(datagram.senderPort);
        d.localAddress = boundAddress_;
        if (sink) sink(d);
        ++taken;
        // A slow reader: the time it took, during which more may have come.
        if (script().handOnMs > 0)
            netfake::advanceTo(netfake::fakeNow() + std::chrono::milliseconds(script().handOnMs));
    }
    return ERROR_IO_PENDING_CODE;
}

bool UdpSocket::canReceive() const {
    return handle_ >= 0 && !netfake::sockets()[static_cast<size_t>(handle_)].ended;
}

uint32_t UdpSocket::droppedDatagrams() const {
    if (handle_ < 0) return 0;
    return netfake::sockets()[static_cast<size_t>(handle_)].dropped;
}

int waitReadable(const std::vector<UdpSocket*>& sockets, Clock::time_point deadline,
                 std::vector<size_t>& ready) {
    ready.clear();
    // The earliest thing to come, if it comes before the deadline: the clock goes there.
    Clock::time_point next = deadline;
    // Finds the earliest event before the deadline, with overdue ones counted as now. At 100 ms
    // with a deadline of 500 and events at 250 and 400, the clock goes to 250 and only the first
    // socket is ready.
    for (const UdpSocket* socket : sockets) {
        Clock::time_point at;
        if (socket->handle_ >= 0 &&
            netfake::sockets()[static_cast<size_t>(socket->handle_)].nextEvent(at))
            next = std::min(next, std::max(at, netfake::fakeNow()));
    }
    netfake::advanceTo(next);
    // A second pass, since several sockets may be due at the moment reached; ready receives
    // positions in sockets, not handles. It stays empty when the deadline came first, and the
    // result is 0 either way.
    for (size_t i = 0; i < sockets.size(); ++i) {
        Clock::time_point at;
        if (sockets[i]->handle_ >= 0 &&
            netfake::sockets()[static_cast<size_t>(sockets[i]->handle_)].nextEvent(at) &&
            at <= netfake::fakeNow())
            ready.push_back(i);
    }
    return 0;
}

void UdpSocket::close() {
    if (handle_ < 0) return;
    const auto& state = netfake::sockets()[static_cast<size_t>(handle_)];
    // A socket that never sent leaves no entry in waits. The time runs from its first send, not
    // from a repeat.
    if (state.sent) {
        log().waits.push_back(static_cast<int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(netfake::fakeNow() - state.sentAt)
                .count()));
    }
    // The state stays in sockets(), because removing it would shift the index of every later
    // socket.
    handle_ = -1;
    --log().openSockets;
}

// ---------------------------------------------------------------------------

IcmpHandle::~IcmpHandle() { close(); }

namespace {
// Echoes may run on several threads at once (a plan's probes); the log is kept one at a
// time.
std::mutex& echoLogLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

int IcmpHandle::open() {
    const std::lock_guard<std::mutex> locked(echoLogLock());
    failure_ = IcmpFailure::None;
    systemError_ = 0;
    if (script().echo.openFails) {
        failure_ = script().echo.openFailure;
        systemError_ = script().echo.openSystemError;
        return systemError_;
    }
    // Only marks the handle as open; any value that is not negative would do. A failed open does
    // not get here, so close then leaves the count alone.
    handle_ = 1;
    ++log().openIcmpHandles;
    return 0;
}

uint32_t IcmpHandle::sendEcho(Ipv4Address target, const uint8_t* data, uint16_t size,
                              uint32_t timeoutMs, EchoReply& reply) {
    // Taken before the gate, so time that passes on the clock while the echo is held back counts
    // towards its duration.
    const Clock::time_point start = netfake::fakeNow();
    if (script().gate) script().gate(netfake::Step::Echo);
    // The echo's time on the clock, on every way out.
    struct Takes {
        // Declared before the lock guard and so destroyed after it: the lock is released first,
        // then the clock moves. Three echoes started together at 0 with 30 ms each end at 30, not
        // 90.
        Clock::time_point until;
        ~Takes() { netfake::advanceTo(until); }
    } takes{start + std::chrono::milliseconds(script().echo.durationMs)};
    const std::lock_guard<std::mutex> locked(echoLogLock());
    const auto& echo = script().echo;
    reply = EchoReply{};
    failure_ = IcmpFailure::None;
    systemError_ = 0;
    // Returns before the logging below, so an echo that failed on this host does not appear among
    // the targets sent to.
    if (echo.sendFailure != IcmpFailure::None) {
        failure_ = echo.sendFailure;
        systemError_ = echo.sendSystemError;
        return echo.error;
    }
    std::string targetText = target.text();
    log().echoTargets.push_back(targetText);
    log().echoStartsMs.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count());
    log().echoData.emplace_back(data, data + size);
    log().echoTimeouts.push_back(timeoutMs);
    // When set, this function overrides replies, reply and error: a target that does not answer
    // gives the timeout code, whatever error holds.
    if (echo.answers) {
        if (!echo.answers(targetText)) return IP_REQ_TIMED_OUT_CODE;
        reply = {target, IP_SUCCESS_CODE, 1};
        return IP_SUCCESS_CODE;
    }
    if (echo.replies == 0) {
        if (!echo.errorFrom.empty())
            reply.address = Ipv4Address::fromText(echo.errorFrom).value_or(Ipv4Address());
        return echo.error;
    }
    reply = echo.reply;
    return IP_SUCCESS_CODE;
}

void IcmpHandle::close() {
    if (handle_ < 0) return;
    const std::lock_guard<std::mutex> locked(echoLogLock());
    handle_ = -1;
    --log().openIcmpHandles;
}

namespace {
// The entry of target as the script holds it now, the question noted in asked: 0, or the
// scripted error. Under the echo log's lock.
int scriptedNeighbour(const std::string& targetText, std::vector<std::string>& asked,
                      Neighbour& neighbour) {
    // Noted before the scripted error is given, so failed questions are in the log too.
    asked.push_back(targetText);
    neighbour = Neighbour{};
    if (script().neighbourResult != 0) return script().neighbourResult;
    for (const auto& [address, entry] : script().neighbours) {
        if (address == targetText) neighbour = entry;
    }
    return 0;
}
}  // namespace

int readNeighbour(Ipv4Address target, Neighbour& neighbour) {
    const std::string targetText = target.text();
    const std::lock_guard<std::mutex> locked(echoLogLock());
    return scriptedNeighbour(targetText, log().neighbourLookups, neighbour);
}

int awaitNeighbour(Ipv4Address target, Clock::time_point deadline, Neighbour& neighbour) {
    const std::string targetText = target.text();
    const std::lock_guard<std::mutex> locked(echoLogLock());
    if (const int error = scriptedNeighbour(targetText, log().neighbourWaits, neighbour);
        error != 0)
        return error;
    const Clock::time_point start = netfake::fakeNow();
    // The first change of the entry that ends its resolution, if it comes in time.
    for (const auto& change : script().neighbourChanges) {
        // Changes are tried in list order and the first one too late ends the loop, so a target's
        // changes must be listed by rising afterMs. Each counts from the start of the wait, not
        // from the change before it.
        if (change.address != targetText) continue;
        const Clock::time_point at = netfake::later(start, change.afterMs);
        if (neighbour.state != NeighbourState::Resolving || at > deadline) break;
        netfake::advanceTo(at);
        neighbour = change.entry;
    }
    // An entry still resolving uses up the whole wait; one that was settled from the start costs
    // no time.
    if (neighbour.state == NeighbourState::Resolving) netfake::advanceTo(deadline);
    return 0;
}

ArpAsking arpAsking() { return script().arp.asking; }

int askArp(Ipv4Address target, uint32_t requests, uint32_t withinMs,
           const std::function<bool()>& /*stop*/, ArpAnswer& answer) {
    answer = ArpAnswer{};
    const std::string targetText = target.text();
    {
        // The block releases the lock before the script's answers function is called, so that
        // function may itself use the fake's locked calls.
        const std::lock_guard<std::mutex> locked(echoLogLock());
        log().arpAsked.push_back({targetText, requests, withinMs});
    }
    const netfake::ArpScript& arp = script().arp;
    if (arp.result != 0) return arp.result;
    // Without an answers function nobody answers: the result is still 0 and answered stays as
    // reset. The time allowed is only logged; the clock does not move.
    if (arp.answers && arp.answers(targetText)) {
        answer.answered = true;
        answer.linkAddress = arp.mac;
    }
    return 0;
}

IcmpAccess icmpAccess() { return script().icmpAccess; }

std::string pingGroupRange() { return script().pingGroupRange; }

}  // namespace netplat
