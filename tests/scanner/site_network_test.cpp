// The adapter's own network beside the class mask, the refusals and questions that
// keep a device on its network, and the networks named per device: over the scripted
// platform.
#include <optional>

#include "AdapterNetwork.h"
#include "AddressChange.h"
#include "AddressPlan.h"
#include "ScannerTestSupport.h"
#include "TextHelpers.h"

namespace {

TRKCNetBoard adapterRecord(const std::string& name, const std::string& address, int prefix) {
    TRKCNetBoard adapter;
    adapter.name = name;
    adapter.ipAddressText = address;
    adapter.ipAddress = Ipv4Address::fromText(address)->bytes();
    adapter.maskText = adapter.ipAddress[0] <= 127   ? "255.0.0.0"
                       : adapter.ipAddress[0] <= 191 ? "255.255.0.0"
                                                     : "255.255.255.0";
    adapter.mask = Ipv4Address::fromText(adapter.maskText)->bytes();
    adapter.prefixLength = prefix;
    return adapter;
}

TEST(MaskFromText, LeadingOnesOnly) {
    EXPECT_EQ(maskFromText("255.255.255.128"), Ipv4Address(0xFFFFFF80u));
    EXPECT_EQ(maskFromText("255.0.0.0"), Ipv4Address(0xFF000000u));
    EXPECT_EQ(maskFromText("255.255.255.255"), Ipv4Address(0xFFFFFFFFu));
    // Each kind of refusal has its sample: no ones at all, a gap between ones, a stray low bit,
    // prefix notation with and without the slash, three octets, and an octet above 255.
    for (const char* text : {"0.0.0.0", "255.0.255.0", "255.255.255.1", "24", "/24", "255.255.255",
                             "255.255.255.256", ""}) {
        EXPECT_EQ(maskFromText(text), std::nullopt) << text;
    }
}

TEST(AdapterNetwork, ThePrefixTheSystemStatesElseTheClassMask) {
    const TRKCNetBoard slash25 = adapterRecord("lab0", "10.20.30.129", 25);
    EXPECT_EQ(networkMaskOf(slash25).text(), "255.255.255.128");
    EXPECT_EQ(networkText(slash25), "10.20.30.128/25");
    EXPECT_TRUE(inNetworkOf(slash25, *Ipv4Address::fromText("10.20.30.200")));
    EXPECT_FALSE(inNetworkOf(slash25, *Ipv4Address::fromText("10.20.30.100")));

    // With no stated prefix the class mask takes over: 172 lies between 128 and 191, which gives
    // /16 and the network 172.16.0.0.
    const TRKCNetBoard unstated = adapterRecord("eth0", "172.16.5.1", -1);
    EXPECT_EQ(networkText(unstated), "172.16.0.0/16");

    // The class mask 255.0.0.0 against the /25: wider; a /30 is narrower.
    EXPECT_EQ(maskComparison(Ipv4Address(0xFF000000u), slash25),
              "wider than lab0's network 10.20.30.128/25");
    EXPECT_EQ(maskComparison(Ipv4Address::maskOfPrefix(30), slash25),
              "narrower than lab0's network 10.20.30.128/25");
    // Equal masks give an empty text, not a third wording.
    EXPECT_EQ(maskComparison(Ipv4Address::maskOfPrefix(25), slash25), "");
}

TEST(AdapterNetwork, RefusesTheNetworkAndBroadcastAddressOfTheClassAndOfTheAdapter) {
    // An address is held against two networks: the one the sent mask makes around it, and the
    // adapter's own. Being an end of either is enough for a refusal, and the reason names the
    // adapter only in the second case.
    const TRKCNetBoard slash25 = adapterRecord("lab0", "10.20.30.129", 25);
    const Ipv4Address classMask(0xFF000000u);
    struct Case {
        const char* address;
        Ipv4Address mask;  // the mask sent
        bool allowed;
        const char* reason;
    };
    const Case cases[] = {
        {"10.20.30.128", classMask, false,
         "The address 10.20.30.128 is the network address of lab0's network 10.20.30.128/25"},
        {"10.20.30.255", classMask, false,
         "The address 10.20.30.255 is the broadcast address of lab0's network 10.20.30.128/25"},
        {"10.0.0.0", classMask, false,
         "The address 10.0.0.0 is the network address of its network"},
        {"10.255.255.255", classMask, false,
         "The address 10.255.255.255 is the broadcast address of its network"},
        {"10.20.30.130", classMask, true, ""},
        {"10.20.30.254", classMask, true, ""},
        // Outside the adapter's network: not its ends (the network question asks).
        {"10.20.30.127", classMask, true, ""},
        // Under a mask sent of its own, that network's ends.
        {"10.20.31.0", Ipv4Address::maskOfPrefix(24), false,
         "The address 10.20.31.0 is the network address of its network"},
        {"10.20.30.200", Ipv4Address::maskOfPrefix(25), true, ""},
        {"10.20.30.256", classMask, false, "The address 10.20.30.256 is not valid"},
    };
    for (const Case& c : cases) {
        // A fresh reason for each case: an allowed address must leave it empty, which a text left
        // over from the case before would hide.
        std::string reason;
        EXPECT_EQ(checkAddressForAdapter(c.address, slash25, c.mask, reason), c.allowed)
            << c.address;
        EXPECT_EQ(reason, c.reason) << c.address;
    }
    // A network of two addresses has no ends of its own.
    std::string reason;
    // In a /31 the addresses .128 and .129 are both hosts. By the usual rule .128, with its host
    // bit zero, would be the network address. The mask sent and the adapter's prefix are both 31,
    // so both checks have to make the exception.
    EXPECT_TRUE(checkAddressForAdapter("10.20.30.128", adapterRecord("p2p", "10.20.30.129", 31),
                                       Ipv4Address::maskOfPrefix(31), reason))
        << reason;
}

TEST(AdapterNetwork, AsksWhenTheDeviceWouldLeaveItsNetwork) {
    NetBoardList adapters;
    // The list owns the adapters through pointers, so the two references taken below stay good as
    // long as the list lives.
    adapters.push_back(std::make_unique<TRKCNetBoard>(adapterRecord("lab0", "10.20.30.1", 24)));
    adapters.push_back(std::make_unique<TRKCNetBoard>(adapterRecord("lab1", "172.16.5.1", 24)));
    const TRKCNetBoard& lab0 = *adapters[0];
    const TRKCNetBoard& lab1 = *adapters[1];

    NetworkCheck other =
        checkNetworkMove(adapters, "10.20.30.1", lab1, *Ipv4Address::fromText("172.16.5.99"));
    EXPECT_EQ(other.move, NetworkMove::OtherAdapter);
    EXPECT_EQ(other.question,
              "The device answered on lab0 (10.20.30.1). Give it an address in lab1's network?");
    EXPECT_EQ(other.reason,
              "The device answered on lab0 (10.20.30.1), not in lab1's network 172.16.5.0/24");

    // The same target with the device's own adapter chosen: now it is the address that does not
    // fit, and the move is of the other kind.
    NetworkCheck outside =
        checkNetworkMove(adapters, "10.20.30.1", lab0, *Ipv4Address::fromText("172.16.5.99"));
    EXPECT_EQ(outside.move, NetworkMove::OutsideNetwork);
    EXPECT_EQ(outside.reason, "The address 172.16.5.99 lies outside lab0's network 10.20.30.0/24");
    // rfind with position 0 can match only at the very start, so this asks that the question opens
    // with the reason.
    EXPECT_EQ(outside.question.rfind(outside.reason, 0), 0u) << outside.question;

    EXPECT_EQ(
        checkNetworkMove(adapters, "10.20.30.1", lab0, *Ipv4Address::fromText("10.20.30.99")).move,
        NetworkMove::None);
    // Heard where no adapter is known: only the address counts.
    EXPECT_EQ(checkNetworkMove(adapters, "", lab1, *Ipv4Address::fromText("172.16.5.99")).move,
              NetworkMove::None);
}

class SiteNetwork : public ScannerTest {};

TEST_F(SiteNetwork, TheAdapterListCarriesThePrefixTheSystemStates) {
    // One system adapter with two addresses becomes two entries in netBoardList, in the order of
    // its addresses. Only the first address states a prefix, so the second entry gets -1.
    netfake::script().adapters = {netfake::adapter("eth0", {"10.20.30.1/24", "192.168.7.7"})};
    TRKCScanTarvikDevice scanner(500);
    ASSERT_TRUE(scanner.scanNetworkBoard());
    ASSERT_EQ(scanner.netBoardList.size(), 2u);
    EXPECT_EQ(scanner.netBoardList[0]->prefixLength, 24);
    // The mask stays the class mask.
    EXPECT_EQ(scanner.netBoardList[0]->maskText, "255.0.0.0");
    EXPECT_EQ(scanner.netBoardList[1]->prefixLength, -1);
}

TEST_F(SiteNetwork, NamesEachDevicesNetworkAndTheSilentOnes) {
    scriptTwoHalls();
    // Only a request sent from lab0's address brings devices. The one from lab1 gets an empty
    // exchange, and that makes lab1 the silent network.
    netfake::script().responder = [](const netfake::SentDatagram& sent) {
        netfake::FakeExchange exchange;
        if (sent.localAddress == "10.20.30.1") {
            exchange.datagrams.push_back({deviceFrame(0x55), "10.20.30.20"});
            exchange.datagrams.push_back({deviceFrame(0x56), "10.20.30.21"});
        }
        return exchange;
    };
    TRKCScanTarvikDevice scanner(500);
    const ScanResult found = scanner.scan();
    ASSERT_TRUE(found.sent);
    std::vector<LocalAddressName> names;
    ASSERT_TRUE(readLocalAddressNames(names));
    // Writes networkName into the listed devices in place, matching them through the names read
    // from the system just before.
    nameDeviceNetworks(scanner.deviceList, names);
    ASSERT_EQ(scanner.deviceList.size(), 2u);
    for (const auto& d : scanner.deviceList) EXPECT_EQ(d->networkName, "lab0");

    EXPECT_EQ(found.answeredOn, std::vector<std::string>{"10.20.30.1"});
    // The tally starts from the addresses asked from, not from the devices found. Otherwise lab1,
    // with no device, could not appear as "none on lab1".
    const auto tally = tallyNetworks(found.askedFrom, scanner.deviceList, names, found.answeredOn);
    EXPECT_EQ(tallyText(tally), "2 devices on lab0; none on lab1");
    EXPECT_TRUE(someNetworkSilent(tally));
    // One device, and a local address that no adapter holds, named by its address.
    EXPECT_EQ(tallyText({{"10.20.30.1", "lab0", 1, true}, {"192.0.2.1", "192.0.2.1", 0, false}}),
              "1 device on lab0; none on 192.0.2.1");
    EXPECT_FALSE(someNetworkSilent({{"10.20.30.1", "lab0", 1, true}}));
    // A sole network without an answer still gives false. In the true case above, lab1 is silent
    // beside a lab0 that answered.
    EXPECT_FALSE(someNetworkSilent({{"10.20.30.1", "lab0", 0, false}}));
    // A network whose devices all came through another first answered all the same.
    EXPECT_FALSE(
        someNetworkSilent({{"10.20.30.1", "lab0", 1, true}, {"10.9.9.9", "lab2", 0, true}}));
}

// The change over two networks, lab0 (10.20.30.1/25) where the device answers, and lab1.
class SiteNetworkChange : public ScannerTest {
  protected:
    // This replaces the base SetUp, so the base has to be called by hand, and first, before its
    // script is changed.
    void SetUp() override {
        ScannerTest::SetUp();
        scriptTwoHalls(25);
        netfake::script().responder = [this](const netfake::SentDatagram& sent) {
            netfake::FakeExchange exchange;
            if (sent.bytes == buildScanRequest() && sent.localAddress == "10.20.30.1")
                exchange.datagrams.push_back({deviceFrame(0x55), "10.20.30.20"});
            // The command goes out on both routes: one record of it.
            if (readBigEndian16(sent.bytes.data()) == FRAME_SET_ADDRESS &&
                sent.localAddress == "10.20.30.1")
                commands.push_back(sent);
            return exchange;
        };
    }

    // Each call scans with a new scanner, so nothing found by an earlier call carries over.
    // Without an adapter the one the device answered on is used, and without a mask the class mask
    // is sent.
    AddressChangeResult change(const std::string& address,
                               std::optional<std::string> adapter = std::nullopt,
                               bool force = false, std::optional<Ipv4Address> mask = {}) {
        TRKCScanTarvikDevice scanner(500);
        AddressChangeRequest request;
        request.mac = "00-11-22-33-44-55";
        request.address = address;
        request.adapter = std::move(adapter);
        request.force = force;
        // The scripted device never takes its new address, so a check afterwards would not find it
        // there. Done therefore says here that the command went out.
        request.verify = false;
        request.mask = mask;
        return changeDeviceAddress(scanner, request);
    }

    // Grows over all calls of change() within a test, in the order sent. Each test has its own
    // fixture and so starts with none.
    std::vector<netfake::SentDatagram> commands;
};

TEST_F(SiteNetworkChange, KeepsTheDeviceOnItsNetworkUnlessForced) {
    // 200 is above 127, the last address of lab0's /25, though it shares the first three octets
    // with the device.
    const AddressChangeResult outside = change("10.20.30.200");
    EXPECT_EQ(outside.status, AddressChangeStatus::OtherNetwork);
    EXPECT_EQ(outside.reason, "The address 10.20.30.200 lies outside lab0's network 10.20.30.0/25");
    const AddressChangeResult other = change("172.16.5.99", "lab1");
    EXPECT_EQ(other.status, AddressChangeStatus::OtherNetwork);
    EXPECT_EQ(other.reason,
              "The device answered on lab0 (10.20.30.1), not in lab1's network 172.16.5.0/24");
    EXPECT_TRUE(commands.empty());
    // Outside every adapter's network: no echo. The other network shows only in the
    // scan, beside which the probe ran: its echo went out, and nothing else.
    EXPECT_EQ(netfake::log().echoTargets, std::vector<std::string>{"172.16.5.99"});

    // The same request as the one refused above, with force as the only difference.
    const AddressChangeResult forced = change("172.16.5.99", "lab1", true);
    EXPECT_EQ(forced.status, AddressChangeStatus::Done);
    ASSERT_EQ(commands.size(), 1u);
    // lab1's class mask.
    EXPECT_EQ(ByteArray(commands[0].bytes.begin() + 16, commands[0].bytes.begin() + 20),
              (ByteArray{255, 255, 0, 0}));
}

TEST_F(SiteNetworkChange, RefusesTheAdaptersOwnEndsEvenWhenForced) {
    for (const char* address : {"10.20.30.0", "10.20.30.127"}) {
        // Force lifts the question about leaving the network, not this refusal: both runs must end
        // in AddressRefused and send nothing.
        for (bool force : {false, true}) {
            const AddressChangeResult r = change(address, std::nullopt, force);
            EXPECT_EQ(r.status, AddressChangeStatus::AddressRefused) << address;
            // The tail common to both wordings, since .0 is refused as the network address and
            // .127 as the broadcast address.
            EXPECT_NE(r.reason.find("of lab0's network 10.20.30.0/25"), std::string::npos)
                << r.reason;
        }
    }
    EXPECT_TRUE(commands.empty());
}

TEST_F(SiteNetworkChange, SendsTheMaskAskedForAndSaysWhichItWas) {
    const AddressChangeResult byClass = change("10.20.30.50");
    EXPECT_EQ(byClass.status, AddressChangeStatus::Done);
    // No mask was asked for, so the class mask of a 10 address is reported, not lab0's /25.
    EXPECT_EQ(byClass.mask, Ipv4Address(0xFF000000u));
    const AddressChangeResult own =
        change("10.20.30.51", std::nullopt, false, Ipv4Address::maskOfPrefix(25));
    EXPECT_EQ(own.status, AddressChangeStatus::Done);
    EXPECT_EQ(own.mask, Ipv4Address::maskOfPrefix(25));
    // The adapter reported is the adapter as it is.
    EXPECT_EQ(own.adapter->maskText, "255.0.0.0");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(ByteArray(commands[0].bytes.begin() + 16, commands[0].bytes.begin() + 20),
              (ByteArray{255, 0, 0, 0}));
    EXPECT_EQ(ByteArray(commands[1].bytes.begin() + 16, commands[1].bytes.begin() + 20),
              (ByteArray{255, 255, 255, 128}));
}

TEST_F(SiteNetworkChange, AMalformedAddressIsRefusedBeforeAnythingIsSentAndJournalled) {
    const AddressChangeResult r = change("10.20.30.256");
    EXPECT_EQ(r.status, AddressChangeStatus::AddressRefused);
    EXPECT_EQ(r.reason, "The address 10.20.30.256 is not valid");
    EXPECT_EQ(errors(), std::vector<std::string>{"IP Address bad format : 10.20.30.256"});
    // Not even a scan request went out, so the format is checked before the device is looked for.
    // The refusals over the network, by contrast, need the scan first.
    EXPECT_TRUE(netfake::log().sent.empty());
}

// Plans take the same refusals, and a mask column.
TEST_F(SiteNetworkChange, PlansRefuseWhatSetIpRefusesAndSendTheirMask) {
    const AddressPlan bad =
        readAddressPlan("mac,ip,mask\n001122334455,10.20.30.50,255.0.255.0\n", macFromText);
    ASSERT_EQ(bad.problems.size(), 1u);
    EXPECT_EQ(bad.problems[0].message, "line 2: not a subnet mask: 255.0.255.0");

    const AddressPlan plan = readAddressPlan(
        "mac,ip,mask\n"
        "0011.2233.4455,10.20.30.50,255.255.255.128\n",
        macFromText);
    // The streamed text is evaluated only when the assertion fails, and then problems has a first
    // entry.
    ASSERT_TRUE(plan.problems.empty()) << plan.problems[0].message;
    ASSERT_EQ(plan.rows.size(), 1u);
    // MACs are brought to one form with dashes, whichever way the plan writes them.
    EXPECT_EQ(plan.rows[0].mac, "00-11-22-33-44-55");
    TRKCScanTarvikDevice scanner(500);
    PlanOptions options;
    options.verifyTimeoutMs = 0;
    const PlanPreparation prepared = preparePlan(scanner, plan, options);
    ASSERT_EQ(prepared.rows.size(), 1u);
    EXPECT_EQ(prepared.rows[0].result, PlanResult::Planned) << prepared.rows[0].detail;
    executePlan(scanner, prepared, options);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(ByteArray(commands[0].bytes.begin() + 16, commands[0].bytes.begin() + 20),
              (ByteArray{255, 255, 255, 128}));

    // The /25's broadcast address, and an address off the device's network.
    const struct {
        const char* ip;
        bool force;
        const char* detail;
    } cases[] = {
        {"10.20.30.127", true,
         "The address 10.20.30.127 is the broadcast address of lab0's network 10.20.30.0/25"},
        {"10.20.30.200", false,
         "The address 10.20.30.200 lies outside lab0's network 10.20.30.0/25"},
    };
    // The first address is refused although force is set, the second because it is not. These
    // plans are only prepared, never executed.
    for (const auto& c : cases) {
        const AddressPlan one =
            readAddressPlan(std::string("mac,ip\n00-11-22-33-44-55,") + c.ip + "\n", macFromText);
        ASSERT_TRUE(one.problems.empty()) << c.ip;
        PlanOptions o;
        o.force = c.force;
        const PlanPreparation p = preparePlan(scanner, one, o);
        ASSERT_EQ(p.rows.size(), 1u);
        EXPECT_EQ(p.rows[0].result, PlanResult::Refused) << c.ip;
        EXPECT_EQ(p.rows[0].detail, c.detail) << c.ip;
    }
    // Forced, the device may leave its network.
    PlanOptions forced;
    forced.force = true;
    const PlanPreparation away = preparePlan(
        scanner, readAddressPlan("mac,ip\n00-11-22-33-44-55,10.20.30.200\n", macFromText), forced);
    EXPECT_EQ(away.rows[0].result, PlanResult::Planned) << away.rows[0].detail;
}

}  // namespace
