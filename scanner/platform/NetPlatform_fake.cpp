// The scripted network platform: answers from netfake::script(), records into
// netfake::log(). No sleeping, no sockets.
#include <cstring>

#include "Frame.h"
#include "NetPlatformFake.h"

namespace netfake {

namespace {

// Exchange numbers handed out since the last reset (one per socket opened or tried).
int& exchangeCounter() {
    static int counter = 0;
    return counter;
}

// What the fake knows of each socket, by exchange number.
struct SocketState {
    std::string localAddress = "0.0.0.0";
    SentDatagram lastSent;
};
std::vector<SocketState>& sockets() {
    static std::vector<SocketState> states;
    return states;
}

bool stepFails(int code, int exchange) {
    return code != 0 && exchange >= script().failFromExchange;
}

uint16_t swapBytes(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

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
    script() = Script{};
    log() = Log{};
    exchangeCounter() = 0;
    sockets().clear();
}

uint32_t address(const std::string& dottedQuadText) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    frameTestIPAddress(dottedQuadText, bytes);
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

netplat::ForwardRow broadcastRow(const std::string& localAddress) {
    netplat::ForwardRow row;
    row.destination = 0xFFFFFFFFu;
    row.mask = 0xFFFFFFFFu;
    row.nextHop = address(localAddress);
    row.type = netplat::ROUTE_TYPE_DIRECT;
    return row;
}

netplat::Adapter adapter(const std::string& name, const std::vector<std::string>& addresses,
                         const std::vector<uint8_t>& mac, bool up, const std::string& description) {
    netplat::Adapter a;
    a.friendlyName = name;
    a.description = description;
    a.up = up;
    a.physicalAddress = mac;
    for (const auto& text : addresses) a.unicast.push_back({address(text)});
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
    rows.clear();
    if (script().forwardTableResult != 0) return script().forwardTableResult;
    rows = script().forwardRows;
    return 0;
}

int readAdapters(std::vector<Adapter>& adapters) {
    if (script().gate) script().gate(netfake::Step::Adapters);
    adapters.clear();
    if (script().adaptersResult != 0) return script().adaptersResult;
    adapters = script().adapters;
    return 0;
}

int numericHost(const UnicastAddress& unicast, std::string& text) {
    std::string dotted = dottedQuad(unicast.address);
    for (const auto& [target, code] : script().numericHostFailures) {
        if (target == dotted) return code;
    }
    text = dotted;
    for (const auto& [target, replacement] : script().numericHostTexts) {
        if (target == dotted) text = replacement;
    }
    return 0;
}

// ---------------------------------------------------------------------------

UdpSocket::~UdpSocket() { close(); }

bool UdpSocket::open(int& error) {
    int exchange = netfake::exchangeCounter()++;
    netfake::sockets().emplace_back();
    if (script().startupResult != 0) {
        error = netfake::NOT_STARTED_CODE;  // the socket layer never started
        return false;
    }
    if (netfake::stepFails(script().socketError, exchange)) {
        error = script().socketError;
        return false;
    }
    handle_ = exchange;
    ++log().exchanges;
    ++log().openSockets;
    return true;
}

bool UdpSocket::bindTo(uint32_t localAddress, int& error) {
    std::string local = dottedQuad(localAddress);
    log().bindAddresses.push_back(local);
    if (netfake::stepFails(script().bindError, handle_)) {
        error = script().bindError;
        return false;
    }
    netfake::sockets()[static_cast<size_t>(handle_)].localAddress = local;
    return true;
}

bool UdpSocket::allowBroadcast(int& error) {
    if (netfake::stepFails(script().broadcastError, handle_)) {
        error = script().broadcastError;
        return false;
    }
    return true;
}

bool UdpSocket::sendBroadcast(const uint8_t* data, int32_t length, uint16_t port, int& error) {
    if (netfake::stepFails(script().sendError, handle_)) {
        error = script().sendError;
        return false;
    }
    auto& state = netfake::sockets()[static_cast<size_t>(handle_)];
    state.lastSent = {state.localAddress, std::vector<uint8_t>(data, data + length), port};
    log().sent.push_back(state.lastSent);
    return true;
}

int UdpSocket::receiveUntil(int32_t waitMs, const DatagramSink& sink) {
    if (script().gate) script().gate(netfake::Step::Exchange);
    log().waits.push_back(waitMs);
    netfake::FakeExchange exchange;
    if (!script().exchanges.empty()) {
        exchange = std::move(script().exchanges.front());
        script().exchanges.pop_front();
    } else if (script().responder) {
        exchange = script().responder(netfake::sockets()[static_cast<size_t>(handle_)].lastSent);
    }
    for (const auto& datagram : exchange.datagrams) {
        // As the real layer does: a datagram too long for the buffer ends the receiving.
        if (datagram.bytes.size() > static_cast<size_t>(RECEIVE_BUFFER_SIZE)) {
            return ERROR_MESSAGE_SIZE_CODE;
        }
        Datagram d;
        d.data = datagram.bytes.data();
        d.length = static_cast<int32_t>(datagram.bytes.size());
        d.senderAddress = netfake::address(datagram.sender);
        d.senderPort = netfake::swapBytes(datagram.senderPort);
        sink(d);
    }
    return exchange.endCode;
}

void UdpSocket::close() {
    if (handle_ < 0) return;
    handle_ = -1;
    --log().openSockets;
}

// ---------------------------------------------------------------------------

IcmpHandle::~IcmpHandle() { close(); }

bool IcmpHandle::open() {
    failure_ = IcmpFailure::None;
    systemError_ = 0;
    if (script().echo.openFails) {
        failure_ = script().echo.openFailure;
        systemError_ = script().echo.openSystemError;
        return false;
    }
    handle_ = 1;
    ++log().openIcmpHandles;
    return true;
}

uint32_t IcmpHandle::sendEcho(uint32_t target, const uint8_t* data, uint16_t size,
                              uint32_t timeoutMs, EchoReply& reply, uint32_t& error) {
    if (script().gate) script().gate(netfake::Step::Echo);
    const auto& echo = script().echo;
    failure_ = IcmpFailure::None;
    systemError_ = 0;
    if (echo.sendFailure != IcmpFailure::None) {
        failure_ = echo.sendFailure;
        systemError_ = echo.sendSystemError;
        error = echo.error;
        return 0;
    }
    std::string targetText = dottedQuad(target);
    log().echoTargets.push_back(targetText);
    log().echoData.emplace_back(data, data + size);
    log().echoTimeouts.push_back(timeoutMs);
    if (echo.answers) {
        if (echo.answers(targetText)) {
            reply = {target, IP_SUCCESS_CODE, 1};
            return 1;
        }
        error = IP_REQ_TIMED_OUT_CODE;
        return 0;
    }
    if (echo.replies == 0) {
        error = echo.error;
        return 0;
    }
    reply = echo.reply;
    return echo.replies;
}

void IcmpHandle::close() {
    if (handle_ < 0) return;
    handle_ = -1;
    --log().openIcmpHandles;
}

IcmpAccess icmpAccess() { return script().icmpAccess; }

std::string pingGroupRange() { return script().pingGroupRange; }

}  // namespace netplat
