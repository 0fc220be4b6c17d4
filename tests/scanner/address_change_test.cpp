// The address change from start to end over the scripted platform, where the
// command line's tests (tests/cli) do not reach: one device on one network.
#include <optional>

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
        AddressChangeRequest request;
        request.mac = "00-11-22-33-44-55";
        request.address = "192.168.1.50";
        const AddressChangeResult r = changeDeviceAddress(scanner, request);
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

}  // namespace
