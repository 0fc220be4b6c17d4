// The address change from start to end over the scripted platform, where the
// command line's tests (tests/cli) do not reach: one device on one network.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "AddressChange.h"
#include "ScannerTestSupport.h"

namespace {

class AddressChange : public ScannerTest {
  protected:
    void SetUp() override {
        ScannerTest::SetUp();
        auto& s = netfake::script();
        s.forwardRows = {netfake::broadcastRow("192.168.1.10")};
        s.adapters = {netfake::adapter("eth0", {"192.168.1.10"})};
        s.responder = [](const netfake::SentDatagram& sent) {
            netfake::FakeExchange exchange;
            if (sent.bytes == buildScanRequest()) exchange.datagrams.push_back({deviceFrame(0x55)});
            return exchange;
        };
    }
};

// The change of the device 00-11-22-33-44-55 to address.
AddressChangeRequest changeTo(const std::string& address) {
    AddressChangeRequest request;
    request.mac = "00-11-22-33-44-55";
    request.address = address;
    return request;
}

TEST_F(AddressChange, StopsWhereTheAdaptersOrTheChangeFail) {
    struct Case {
        const char* what;
        std::function<void(netfake::Script&)> spoil;
        AddressChangeStatus status;
        AdapterProblem adapterProblem;
        bool adapterChosen;
        std::optional<ProbeOutcome> probe;
        std::optional<bool> verified;
        bool reported;  // an error entry in the journal
    };
    const Case cases[] = {
        {"the adapter list cannot be read", [](netfake::Script& s) { s.adaptersResult = 8; },
         AddressChangeStatus::AdapterListFailed, AdapterProblem::None, false, std::nullopt,
         std::nullopt, true},
        {"no adapter is up", [](netfake::Script& s) { s.adapters.clear(); },
         AddressChangeStatus::NoAdapter, AdapterProblem::NoAdapterUp, false, std::nullopt,
         std::nullopt, false},
        {"the change cannot go out",
         [](netfake::Script& s) {
             s.sendError = 101;
             s.failFromExchange = 1;  // the scan before it goes out
         },
         AddressChangeStatus::NotSent, AdapterProblem::None, true, ProbeOutcome::NoAnswer, false,
         true},
    };
    for (const Case& c : cases) {
        SetUp();
        reports.clear();
        c.spoil(netfake::script());
        TRKCScanTarvikDevice scanner(500);
        const AddressChangeResult r = changeDeviceAddress(scanner, changeTo("192.168.1.50"));
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.adapterProblem, c.adapterProblem) << c.what;
        EXPECT_EQ(r.adapter.has_value(), c.adapterChosen) << c.what;
        EXPECT_EQ(r.probe, c.probe) << c.what;
        EXPECT_FALSE(r.sent) << c.what;
        EXPECT_EQ(r.verified, c.verified) << c.what;
        EXPECT_EQ(!errors().empty(), c.reported) << c.what;
        // Only the one scan that found the device went out, and the scanner keeps its wait.
        ASSERT_EQ(netfake::log().sent.size(), 1u) << c.what;
        EXPECT_EQ(netfake::log().sent[0].bytes, buildScanRequest()) << c.what;
        EXPECT_EQ(scanner.replyWaitMs, 500) << c.what;
    }
}

// A device that takes its new address silently: after the command it answers no scan
// for quietScans scans, then answers from the new address.
struct SlowDevice {
    int quietScans = 0;
    int scansSinceChange = -1;  // -1: no change yet
    std::string address = "192.168.1.30";
    std::string newAddress = "192.168.1.50";

    netfake::FakeExchange answer(const netfake::SentDatagram& sent) {
        netfake::FakeExchange exchange;
        if (sent.bytes != buildScanRequest()) {
            scansSinceChange = 0;  // the command
            return exchange;
        }
        if (scansSinceChange >= 0 && scansSinceChange++ < quietScans) return exchange;
        exchange.datagrams.push_back(
            {deviceFrame(0x55), scansSinceChange >= 0 ? newAddress : address});
        return exchange;
    }
};

// Two networks, eth0 (192.168.1.10) and eth1 (10.0.0.5), with the adapters' addresses as
// given (a prefix length with them or not); the device answers as device does, on eth0's
// alone.
void twoNetworks(SlowDevice& device, const std::string& eth0 = "192.168.1.10",
                 const std::string& eth1 = "10.0.0.5") {
    auto& s = netfake::script();
    s.forwardRows = {netfake::broadcastRow("192.168.1.10"), netfake::broadcastRow("10.0.0.5")};
    s.adapters = {netfake::adapter("eth0", {eth0}), netfake::adapter("eth1", {eth1})};
    s.responder = [&device](const netfake::SentDatagram& sent) {
        if (sent.localAddress != "192.168.1.10") return netfake::FakeExchange{};
        return device.answer(sent);
    };
}

// The sends of exchange from (counted from 0) up to until fail.
void sendsFail(int from, int until) {
    netfake::script().sendError = 101;
    netfake::script().failFromExchange = from;
    netfake::script().failUntilExchange = until;
}

TEST_F(AddressChange, VerifiesByScanningUntilTheDeviceIsSeenOrTheTimeHasPassed) {
    struct Case {
        int quietScans;
        std::chrono::milliseconds timeout;
        AddressChangeStatus status;
        int scansAfterChange;
    };
    // Each scan waits 500 ms on the platform's clock (which moves without sleeping), but
    // the one that hears the device at its new address ends kSettleMs after its answer.
    const Case cases[] = {
        {0, std::chrono::seconds(5), AddressChangeStatus::Done, 1},
        {3, std::chrono::seconds(5), AddressChangeStatus::Done, 4},  // silent for 1.5 s
        {20, std::chrono::seconds(5), AddressChangeStatus::NotVerified, 10},
        {20, std::chrono::seconds(0), AddressChangeStatus::NotVerified, 1},  // one look
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quietScans);
        SetUp();
        SlowDevice device{c.quietScans};
        netfake::script().responder = [&device](const netfake::SentDatagram& sent) {
            return device.answer(sent);
        };
        TRKCScanTarvikDevice scanner(500);
        AddressChangeRequest request = changeTo("192.168.1.50");
        request.verifyTimeout = c.timeout;
        const int64_t before = netfake::clockMs();
        const AddressChangeResult r = changeDeviceAddress(scanner, request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.sent);
        EXPECT_EQ(r.verified, c.status == AddressChangeStatus::Done);
        EXPECT_FALSE(r.addressAfter.has_value()) << "silent throughout";
        // The scan that found it, the command, then the scans after it.
        EXPECT_EQ(netfake::log().sent.size(), size_t(2 + c.scansAfterChange));
        const bool seen = c.status == AddressChangeStatus::Done;
        EXPECT_EQ(netfake::clockMs() - before, 500 * (1 + c.scansAfterChange - (seen ? 1 : 0)) +
                                                   (seen ? Exchange::kSettleMs : 0));
        EXPECT_EQ(scanner.replyWaitMs, 500);
    }
}

TEST_F(AddressChange, SeenWaitKeepsTheClockMovingWithoutAWaitOfItsOwn) {
    // A scanner without a reply wait still moves the clock: no endless loop.
    TRKCScanTarvikDevice scanner(0);
    SeenWait wait("00-11-22-33-44-66", Ipv4Address::fromText("192.168.1.50").value(),
                  std::chrono::seconds(1));
    EXPECT_FALSE(rescanUntilSeen(scanner, wait));
    EXPECT_EQ(wait.scans(), 1000 / SeenWait::kLeastReplyWaitMs);
    EXPECT_EQ(wait.addressSeen(), std::nullopt);
    EXPECT_EQ(scanner.replyWaitMs, 0);

    // A device listed elsewhere is named where it is.
    SeenWait elsewhere("00-11-22-33-44-55", Ipv4Address::fromText("192.168.1.50").value(),
                       std::chrono::seconds(0));
    EXPECT_TRUE(elsewhere.scanOnce(scanner));
    EXPECT_FALSE(elsewhere.seen());
    EXPECT_EQ(elsewhere.addressSeen(), "192.168.1.20");
}

TEST_F(AddressChange, ACommandThatFailsOnOneAdapterIsStillVerifiedWhereItWentOut) {
    // Two networks; the command cannot leave through the second.
    SlowDevice device;
    twoNetworks(device);
    // Exchanges: 0 and 1 the scan, 2 and 3 the command (the second fails), then scans.
    sendsFail(3, 4);
    TRKCScanTarvikDevice scanner(500);
    AddressChangeRequest request = changeTo("192.168.1.50");
    const AddressChangeResult r = changeDeviceAddress(scanner, request);
    EXPECT_EQ(r.status, AddressChangeStatus::Done);
    EXPECT_TRUE(r.sent);
    EXPECT_EQ(r.verified, true);
    EXPECT_EQ(r.sentOn, (std::vector<std::string>{"192.168.1.10"}));
    ASSERT_EQ(r.failedRoutes.size(), 1u);
    EXPECT_EQ(r.failedRoutes[0].text(), "eth1 (10.0.0.5)");
    ASSERT_TRUE(r.adapter.has_value());
    EXPECT_EQ(r.adapter->name, "eth0");

    // When it fails on the device's own adapter, it is not sent, but what went out
    // elsewhere is still verified.
    SetUp();
    SlowDevice unreached;
    twoNetworks(unreached);
    sendsFail(2, 3);
    request.verifyTimeout = std::chrono::seconds(1);
    TRKCScanTarvikDevice second(500);
    const AddressChangeResult missed = changeDeviceAddress(second, request);
    EXPECT_EQ(missed.status, AddressChangeStatus::NotVerified);
    EXPECT_FALSE(missed.sent);
    EXPECT_EQ(missed.verified, false);
    EXPECT_EQ(missed.sentOn, (std::vector<std::string>{"10.0.0.5"}));
    EXPECT_EQ(missed.addressAfter, "192.168.1.30");

    // Without verification that is a change not sent.
    SetUp();
    SlowDevice notAsked;
    twoNetworks(notAsked);
    sendsFail(2, 3);
    request.verify = false;
    TRKCScanTarvikDevice third(500);
    EXPECT_EQ(changeDeviceAddress(third, request).status, AddressChangeStatus::NotSent);
}

TEST_F(AddressChange, TheProbeRunsBesideTheScanAndTheChangeCostsTheProbeAlone) {
    // The echo takes a second, the scan half of one; the device answers at once.
    netfake::script().echo.durationMs = 1000;
    SlowDevice device;
    netfake::script().responder = [&device](const netfake::SentDatagram& sent) {
        return device.answer(sent);
    };
    // Both start at 0: the scan's wait is held back until the echo has left, and the
    // echo's second is taken once the scan's wait has moved the clock (each gives up
    // after two real seconds, as it would, one after the other, if they did not overlap).
    std::atomic<bool> echoing{false};
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    netfake::script().gate = [&](netfake::Step step) {
        if (step == netfake::Step::Echo) {
            echoing = true;
            waitFor([] { return netfake::clockMs() >= 500; });
        }
        if (step == netfake::Step::Exchange) waitFor([&] { return echoing.load(); });
    };
    TRKCScanTarvikDevice scanner(500);
    const AddressChangeResult r = changeDeviceAddress(scanner, changeTo("192.168.1.50"));
    EXPECT_EQ(r.status, AddressChangeStatus::Done);
    EXPECT_EQ(r.probe, ProbeOutcome::NoAnswer);
    EXPECT_EQ(scanner.lastProbeOutcome, ProbeOutcome::NoAnswer);
    EXPECT_EQ(netfake::log().echoTargets, std::vector<std::string>{"192.168.1.50"});
    EXPECT_EQ(netfake::log().echoStartsMs, std::vector<int64_t>{0}) << "the echo waited";
    // The probe's second covers the scan; the command waits for nothing, and the scan
    // after it ends once the device has answered there.
    EXPECT_EQ(netfake::clockMs(), 1000 + Exchange::kSettleMs);
    ASSERT_EQ(netfake::log().sent.size(), 3u);
    EXPECT_EQ(netfake::log().waits, (std::vector<int32_t>{500, 0, Exchange::kSettleMs}));
}

TEST_F(AddressChange,
       NoEchoGoesToAnAddressThatTheAdapterRefusesAndARefusalAfterTheScanSendsNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> adapter;
        std::string address;
        AddressChangeStatus status;
        std::vector<std::string> echoes;
    };
    // eth0 is 192.168.1.10/24, where the device answers; eth1 10.0.0.5/8.
    const Case cases[] = {
        {"the network address of eth0's network",
         "eth0",
         "192.168.1.0",
         AddressChangeStatus::AddressRefused,
         {}},
        {"the broadcast address of eth0's network, eth0 chosen by the device's network",
         std::nullopt,
         "192.168.1.255",
         AddressChangeStatus::AddressRefused,
         {}},
        {"outside every adapter's network",
         std::nullopt,
         "172.16.0.9",
         AddressChangeStatus::OtherNetwork,
         {}},
        {"outside the adapter named", "eth0", "10.0.0.9", AddressChangeStatus::OtherNetwork, {}},
        // Only the scan shows that the device is on another network than eth1's: the
        // echo made beside it costs nothing but time.
        {"eth1's network, the device on eth0's",
         "eth1",
         "10.0.0.9",
         AddressChangeStatus::OtherNetwork,
         {"10.0.0.9"}},
        {"allowed", std::nullopt, "192.168.1.50", AddressChangeStatus::Done, {"192.168.1.50"}},
    };
    for (const Case& c : cases) {
        SetUp();
        SlowDevice device;
        twoNetworks(device, "192.168.1.10/24", "10.0.0.5/8");
        TRKCScanTarvikDevice scanner(500);
        AddressChangeRequest request = changeTo(c.address);
        request.adapter = c.adapter;
        request.verify = false;
        const AddressChangeResult r = changeDeviceAddress(scanner, request);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.reason;
        EXPECT_EQ(netfake::log().echoTargets, c.echoes) << c.what;
        // A refusal sends nothing but the scan, on each network.
        const size_t sent = c.status == AddressChangeStatus::Done ? 4u : 2u;
        EXPECT_EQ(netfake::log().sent.size(), sent) << c.what;
    }
}

TEST_F(AddressChange, AMacHeardAtTheNewAddressAndAtAnotherIsNotVerified) {
    // The device stays at its old address; after the command, something answers with its
    // MAC at the new one too (in either order).
    for (const bool newFirst : {true, false}) {
        SetUp();
        bool changed = false;
        netfake::script().responder = [&](const netfake::SentDatagram& sent) {
            netfake::FakeExchange exchange;
            if (sent.bytes != buildScanRequest()) {
                changed = true;
                return exchange;
            }
            exchange.datagrams.push_back({deviceFrame(0x55), "192.168.1.30", 7010, 1});
            if (changed) {
                netfake::FakeDatagram liar{deviceFrame(0x55), "192.168.1.50", 7010,
                                           newFirst ? 0 : 2};
                exchange.datagrams.insert(
                    newFirst ? exchange.datagrams.begin() : exchange.datagrams.end(), liar);
            }
            return exchange;
        };
        TRKCScanTarvikDevice scanner(500);
        AddressChangeRequest request = changeTo("192.168.1.50");
        request.verifyTimeout = std::chrono::seconds(1);
        const AddressChangeResult r = changeDeviceAddress(scanner, request);
        EXPECT_EQ(r.status, AddressChangeStatus::NotVerified) << newFirst;
        EXPECT_EQ(r.verified, false) << newFirst;
        EXPECT_TRUE(r.alsoAtTarget) << newFirst;
        EXPECT_EQ(r.addressAfter, "192.168.1.30") << newFirst;
    }
}

TEST_F(AddressChange, AStopSendsNothingOnceAskedAndCutsTheVerificationShort) {
    // Asked during the scan: no command goes out.
    TRKCScanTarvikDevice scanner(500);
    AddressChangeRequest request = changeTo("192.168.1.50");
    int stops = 0;
    request.stopRequests = [&stops] { return stops; };
    netfake::script().gate = [&stops](netfake::Step step) {
        if (step == netfake::Step::Exchange) stops = 1;
    };
    const AddressChangeResult before = changeDeviceAddress(scanner, request);
    EXPECT_EQ(before.status, AddressChangeStatus::Stopped);
    EXPECT_TRUE(before.stopped);
    EXPECT_FALSE(before.sent);
    ASSERT_EQ(netfake::log().sent.size(), 1u);

    // Asked once the command is out, with a device that never answers there: the scans
    // go on for a second, not for the verification's five.
    for (const int requests : {1, 2}) {
        SetUp();
        SlowDevice silent{1000};
        netfake::script().responder = [&silent](const netfake::SentDatagram& sent) {
            return silent.answer(sent);
        };
        stops = 0;
        netfake::script().gate = [&stops, requests](netfake::Step step) {
            if (step == netfake::Step::Exchange && netfake::log().sent.size() == 2)
                stops = requests;
        };
        TRKCScanTarvikDevice second(500);
        const AddressChangeResult after = changeDeviceAddress(second, request);
        EXPECT_EQ(after.status, AddressChangeStatus::NotVerified) << requests;
        EXPECT_TRUE(after.sent) << requests;
        EXPECT_TRUE(after.stopped) << requests;
        // The first scan; the scan after the command sees the request at its first look,
        // then goes on for the grace after one request, or ends at once after two (and
        // hears the rest of what answers, as any verifying scan that ends early).
        const int64_t look = 500 + Exchange::kSatisfiedCheckMs;
        EXPECT_EQ(netfake::clockMs(),
                  look + (requests == 1 ? StopState::kStopGraceMs : 0) + Exchange::kSettleMs)
            << requests;
    }
}

TEST_F(AddressChange, AMalformedAddressSendsNothingAndNamesNoAdapterItWentOutOn) {
    TRKCScanTarvikDevice scanner(500);
    const AddressChangeResult r = changeDeviceAddress(scanner, changeTo("192.168.1.256"));
    // Refused before anything is sent, the scan included.
    EXPECT_EQ(r.status, AddressChangeStatus::AddressRefused);
    EXPECT_TRUE(r.sentOn.empty());
    EXPECT_TRUE(netfake::log().sent.empty());
}

// The PC's neighbour table still names a device at the new address that it has since
// left: the scan that found the device to change settles it. Heard elsewhere, the
// address is free; not heard at all, the probe cannot tell and nothing is sent.
TEST_F(AddressChange, AnOldNeighbourEntryIsSettledByTheScan) {
    for (const bool movedDeviceAnswers : {true, false}) {
        SetUp();
        reports.clear();
        auto& s = netfake::script();
        s.responder = [movedDeviceAnswers](const netfake::SentDatagram& sent) {
            netfake::FakeExchange exchange;
            if (sent.bytes != buildScanRequest()) return exchange;
            exchange.datagrams.push_back({deviceFrame(0x55)});
            if (movedDeviceAnswers)
                exchange.datagrams.push_back({deviceFrame(0x66), "192.168.1.60"});
            return exchange;
        };
        netplat::Neighbour old;
        old.state = netplat::NeighbourState::Resolved;
        old.entry = netplat::NeighbourEntry::Stale;
        old.linkAddress = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
        old.confirmedMsAgo = 9000;
        s.neighbours = {{"192.168.1.47", old}};
        TRKCScanTarvikDevice scanner(500);
        AddressChangeRequest request = changeTo("192.168.1.47");
        request.verify = false;
        const AddressChangeResult r = changeDeviceAddress(scanner, request);
        if (movedDeviceAnswers) {
            EXPECT_EQ(r.status, AddressChangeStatus::Done);
            EXPECT_EQ(r.probe, ProbeOutcome::NoAnswer);
            EXPECT_TRUE(r.sent);
        } else {
            EXPECT_EQ(r.status, AddressChangeStatus::NotProbed);
            EXPECT_EQ(r.probe, ProbeOutcome::NotChecked);
            EXPECT_NE(r.reason.find("names 00-11-22-33-44-66 at 192.168.1.47"), std::string::npos)
                << r.reason;
            EXPECT_EQ(netfake::log().sent.size(), 1u);  // the scan alone
        }
        // One scan only: the change's own.
        EXPECT_EQ(netfake::log().sent[0].bytes, buildScanRequest());
    }
}

}  // namespace
