// Route choice, the broadcast exchange, the scan and the address change over the
// scripted platform.
#include "AddressChange.h"
#include "ScannerTestSupport.h"

namespace {

using netfake::broadcastRow;
using netfake::log;
using netfake::script;

using ExchangeTest = ScannerTest;

// The request expected on the wire, written out byte by byte, so a change in how the scanner
// builds it shows up as a difference. The fifth and sixth bytes hold 4, the number of bytes
// between them and the final two. Those two are the complement of the sum of the 16-bit words
// before them: 0x21 + 0 + 4 + 0x11 + 0x115 = 0x14B, whose complement is 0xFEB4. A changed byte
// therefore needs a new ending as well.
const ByteArray kScanRequest = {0x00, 0x21, 0x00, 0x00, 0x00, 0x04,
                                0x00, 0x11, 0x01, 0x15, 0xFE, 0xB4};

// Makes one line of the scripted route table from dotted texts. In these tests type 3 stands for a
// direct route and type 4 for one that is not, and nextHop is the local address when the route is
// direct.
netplat::ForwardRow row(const std::string& dest, const std::string& mask,
                        const std::string& nextHop, uint32_t type) {
    return {Ipv4Address::fromText(dest).value(), Ipv4Address::fromText(mask).value(),
            Ipv4Address::fromText(nextHop).value(), type};
}

// One scripted exchange: the datagrams one route hears, then the code its receiving ends with. The
// default code means that nothing more is waiting, which is no error. Another code, such as 104,
// makes receiving fail after the last datagram and is reported with its number.
netfake::FakeExchange replies(std::vector<netfake::FakeDatagram> datagrams,
                              int endCode = netplat::ERROR_IO_PENDING_CODE) {
    return {std::move(datagrams), endCode};
}

TEST_F(ExchangeTest, ScanSendsTheRequestFromEachUsableRouteAndListsReplies) {
    script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5")};
    script().exchanges = {
        replies({{deviceFrame(0x02), "192.168.1.31"}, {deviceFrame(0x01), "192.168.1.30"}}),
        replies({{deviceFrame(0x03), "10.0.0.40"}})};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.scanTarvikDevice());

    ASSERT_EQ(log().sent.size(), 2u);
    for (const auto& sent : log().sent) {
        EXPECT_EQ(sent.bytes, kScanRequest);
        EXPECT_EQ(sent.port, 7010);
    }
    EXPECT_EQ(log().sent[0].localAddress, "192.168.1.10");
    EXPECT_EQ(log().sent[1].localAddress, "10.0.0.5");
    // The log holds one wait for each socket. The two entries of 500 are the same half second seen
    // from two sockets and do not add up to a second.
    EXPECT_EQ(log().waits, (std::vector<int32_t>{500, 500}));
    EXPECT_EQ(log().openSockets, 0);

    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x02, 0x01, 0x03}));
    EXPECT_EQ(scanner.deviceList[2]->ipAddressText, "10.0.0.40");
    EXPECT_TRUE(errors().empty());
    // Both ForwardDest lines come before the first sending line, because the route table is read
    // to its end before a datagram goes out.
    EXPECT_EQ(infos(), (std::vector<std::string>{
                           "ForwardDest = 255.255.255.255", "ForwardDest = 255.255.255.255",
                           "Sending a datagram...", "Sending a datagram..."}));
    for (const auto& r : reports) EXPECT_EQ(r.sourceFile, "ScanTarvikModule");
}

// A reply that arrives ms milliseconds after the send it answers, from port 7010, with macLast as
// the last byte of the device's MAC. Tests about order or deadlines use it to give each datagram
// its own moment.
netfake::FakeDatagram at(int32_t ms, uint8_t macLast, const std::string& sender) {
    return {deviceFrame(macLast), sender, 7010, ms};
}

// The times are chosen to cross between sockets. 04 comes at 300 ms on the first route and 03 at
// 299 ms on the second, so 03 must be listed first although its route was asked later. The
// deadline itself still counts: 05 at exactly 500 ms is listed, 06 at 501 ms is not.
TEST_F(ExchangeTest, AllRoutesAreHeardInOneWaitAndEachReplyKeepsItsRoute) {
    script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5"),
                            broadcastRow("172.16.0.5")};
    script().exchanges = {
        replies({at(10, 0x01, "192.168.1.30"), at(300, 0x04, "192.168.1.31")}),
        replies({at(20, 0x02, "10.0.0.40"), at(299, 0x03, "10.0.0.41")}),
        replies({at(500, 0x05, "172.16.0.9"), at(501, 0x06, "172.16.0.10")})};  // 501: too late
    TRKCScanTarvikDevice scanner(500);
    const ScanResult found = scanner.scan();
    EXPECT_TRUE(found.sent);

    // All three sent before any wait; one wait of 500 ms in all, heard by every socket.
    EXPECT_EQ(netfake::clockMs(), 500);
    // Three sockets, each with a wait of 500, while the clock above moved by 500 in all. Waiting
    // for the routes one after another would have taken it to 1500.
    EXPECT_EQ(log().waits, (std::vector<int32_t>{500, 500, 500}));
    EXPECT_EQ(log().openSockets, 0);
    EXPECT_EQ(infos(), (std::vector<std::string>{
                           "ForwardDest = 255.255.255.255", "ForwardDest = 255.255.255.255",
                           "ForwardDest = 255.255.255.255", "Sending a datagram...",
                           "Sending a datagram...", "Sending a datagram..."}));
    EXPECT_EQ(found.askedFrom,
              (std::vector<std::string>{"192.168.1.10", "10.0.0.5", "172.16.0.5"}));

    // In arrival order across the sockets; each record knows the route that heard it.
    ASSERT_EQ(listedMacs(scanner), (std::vector<int>{0x01, 0x02, 0x03, 0x04, 0x05}));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"192.168.1.30", "192.168.1.10"},
        {"10.0.0.40", "10.0.0.5"},
        {"10.0.0.41", "10.0.0.5"},
        {"192.168.1.31", "192.168.1.10"},
        {"172.16.0.9", "172.16.0.5"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(scanner.deviceList[i]->ipAddressText, expected[i].first) << i;
        EXPECT_EQ(scanner.deviceList[i]->localAddressText, expected[i].second) << i;
    }
}

TEST_F(ExchangeTest, ADeviceHeardOnTwoRoutesIsListedOnceAsTheFirstHeardIt) {
    script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5")};
    script().exchanges = {replies({at(40, 0x07, "192.168.1.30")}),
                          replies({at(30, 0x07, "10.0.0.40")})};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.scanTarvikDevice());
    ASSERT_EQ(listedMacs(scanner), (std::vector<int>{0x07}));
    EXPECT_EQ(scanner.deviceList[0]->ipAddressText, "10.0.0.40");
    EXPECT_EQ(scanner.deviceList[0]->localAddressText, "10.0.0.5");
}

TEST_F(ExchangeTest, AFailingRouteIsNamedAndTheRoutesAfterItStillSendAndAreHeard) {
    // The third route cannot bind: it is named, with its adapter, and the fourth still
    // sends. (Before, the first failing route ended the starting: the fourth never sent.)
    script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5"),
                            broadcastRow("172.16.0.5"), broadcastRow("172.16.1.5")};
    script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                         netfake::adapter("wlan0", {"172.16.0.5"})};
    // The failure applies to exchanges counted from zero, from failFromExchange up to but not
    // including failUntilExchange. With 2 and 3 that is the third route alone. The count runs on
    // over later scans, which is why the second scan below meets no failure.
    script().bindError = 99;
    script().failFromExchange = 2;
    script().failUntilExchange = 3;
    // The first route's receiving fails after its reply at 10 ms; the others' go on.
    script().exchanges = {replies({at(10, 0x01, "192.168.1.30")}, 104),
                          replies({at(100, 0x02, "10.0.0.40"), at(450, 0x03, "10.0.0.41")}),
                          replies({at(200, 0x04, "172.16.1.40")})};
    TRKCScanTarvikDevice scanner(500);
    const ScanResult found = scanner.scan();
    EXPECT_FALSE(found.sent);

    // The order shows the phases. The bind failure and the two reports that follow from it come
    // while the routes are being started, the receive failure comes during the shared wait, and
    // the scan's own summary is last. The adapter is named by looking up which one holds
    // 172.16.0.5.
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "bind returns invalid socket failed", "sendBroadcast_Add failed.",
                            "Nothing was sent through the adapter wlan0 (172.16.0.5)",
                            "WSARecv failed. Eror code = 104", "sendSocket failed."}));
    EXPECT_EQ(log().bindAddresses,
              (std::vector<std::string>{"192.168.1.10", "10.0.0.5", "172.16.0.5", "172.16.1.5"}));
    EXPECT_EQ(log().sent.size(), 3u);
    EXPECT_EQ(found.askedFrom,
              (std::vector<std::string>{"192.168.1.10", "10.0.0.5", "172.16.1.5"}));
    ASSERT_EQ(found.failedRoutes.size(), 1u);
    EXPECT_EQ(found.failedRoutes[0].localAddressText, "172.16.0.5");
    EXPECT_EQ(found.failedRoutes[0].adapterName, "wlan0");
    // Arrival order over the three working sockets: 01 at 10 ms, 02 at 100, 04 at 200 and 03 at
    // 450. The reply that came before the first route's failure is kept.
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x01, 0x02, 0x04, 0x03}));
    EXPECT_EQ(netfake::clockMs(), 500);
    EXPECT_EQ(log().openSockets, 0);

    // The next exchange starts afresh: nothing failed.
    const ScanResult next = scanner.scan();
    EXPECT_TRUE(next.sent);
    EXPECT_TRUE(next.failedRoutes.empty());
}

// No adapters are scripted, so the lookup finds no name and text() falls back to the bare address.
// When there is a name, the address follows it in brackets, as the eth1 case shows.
TEST_F(ExchangeTest, ARouteWhoseAddressNoAdapterHoldsIsNamedByItsAddress) {
    script().forwardRows = {broadcastRow("192.168.1.10")};
    script().sendError = 1;
    TRKCScanTarvikDevice scanner(500);
    const ScanResult found = scanner.scan();
    EXPECT_FALSE(found.sent);
    ASSERT_EQ(found.failedRoutes.size(), 1u);
    EXPECT_EQ(found.failedRoutes[0].text(), "192.168.1.10");
    EXPECT_EQ(FailedRoute({"10.0.0.5", "eth1"}).text(), "eth1 (10.0.0.5)");
    EXPECT_TRUE(found.askedFrom.empty());
}

TEST_F(ExchangeTest, RepliesTheSystemDroppedAreCountedAndReportedForEachRoute) {
    script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5"),
                            broadcastRow("172.16.0.5")};
    // Gives a route one reply and a count of datagrams its socket lost. The end code can be
    // changed as well, to show that a count survives a failed receive.
    auto dropping = [](uint32_t dropped, int endCode = netplat::ERROR_IO_PENDING_CODE) {
        netfake::FakeExchange exchange = replies({at(10, 0x01, "192.168.1.30")}, endCode);
        exchange.dropped = dropped;
        return exchange;
    };
    // The second route's receiving fails; what its socket dropped still counts.
    script().exchanges = {dropping(1200), dropping(0), dropping(34, 104)};
    TRKCScanTarvikDevice scanner(500);
    ScanResult found = scanner.scan();
    EXPECT_TRUE(found.sent);
    // The result adds up the sockets: 1200 + 0 + 34 = 1234. The notes stay separate for each
    // route, and the route that lost nothing gets none, so two notes are expected below. The
    // failed receive does not turn sent to false, since each route did send.
    EXPECT_EQ(found.droppedReplies, 1234u);
    const std::vector<Report> notes = reportsStartingWith("Replies dropped");
    for (const auto& r : notes) {
        EXPECT_EQ(r.function, "TRKCScanTarvikDevice::sendBroadcast_Add");
        EXPECT_EQ(r.level, 0);
    }
    EXPECT_EQ(messagesOf(notes),
              (std::vector<std::string>{"Replies dropped, receive buffer full: 1200",
                                        "Replies dropped, receive buffer full: 34"}));
    // rfind with position 0 matches at the very start of the text or not at all, so this checks
    // that the message begins with the count.
    EXPECT_EQ(Exchange::droppedRepliesText(1234).rfind("1234 replies were dropped", 0), 0u);
    EXPECT_NE(Exchange::droppedRepliesText(1234).find("net.core.rmem_max"), std::string::npos);

    // The next exchange counts afresh.
    reports.clear();
    found = scanner.scan();
    EXPECT_TRUE(found.sent);
    EXPECT_EQ(found.droppedReplies, 0u);
    // Three ForwardDest lines and three sending lines make six. A note about drops would be a
    // seventh.
    EXPECT_EQ(infos().size(), 6u) << "no drop note without drops";

    // Also a scan that cannot read the routes leaves no count of an earlier one.
    script().exchanges = {dropping(5)};
    found = scanner.scan();
    EXPECT_TRUE(found.sent);
    EXPECT_EQ(found.droppedReplies, 5u);
    // The scan before this one counted 5 drops. This one stops at the unreadable route table,
    // before there is a socket to count for, and must still return 0, so the count has to be reset
    // ahead of the first step that can fail.
    script().forwardTableResult = 122;
    found = scanner.scan();
    EXPECT_FALSE(found.sent);
    EXPECT_EQ(found.droppedReplies, 0u);
}

// Which senders no device can have, as heard on a route: 0.0.0.0, the limited
// broadcast, and the ends of the local address's own network (its direct route), else
// of its class network.
TEST(RefusedSenders, AreTheEndsOfTheLocalAddresssOwnNetwork) {
    struct Case {
        const char* what;
        std::string local;
        std::vector<netplat::ForwardRow> rows;
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {"a /18 of its own",
         "198.18.0.1",
         {row("198.18.0.0", "255.255.192.0", "198.18.0.1", 3),
          row("255.255.255.255", "255.255.255.255", "198.18.0.1", 3)},
         {"0.0.0.0", "255.255.255.255", "198.18.0.0", "198.18.63.255"}},
        {"no direct route: the class network",
         "10.1.2.3",
         {row("10.1.2.0", "255.255.255.0", "192.168.1.1", 4)},
         {"0.0.0.0", "255.255.255.255", "10.0.0.0", "10.255.255.255"}},
        {"another address's route is not its own",
         "192.168.1.10",
         {row("192.168.0.0", "255.255.0.0", "192.168.1.11", 3)},
         {"0.0.0.0", "255.255.255.255", "192.168.1.0", "192.168.1.255"}},
        {"a /31 has no ends of its own",
         "10.0.0.0",
         {row("10.0.0.0", "255.255.255.254", "10.0.0.0", 3)},
         {"0.0.0.0", "255.255.255.255"}},
        {"a direct default route adds nothing",
         "172.16.5.1",
         {row("0.0.0.0", "0.0.0.0", "172.16.5.1", 3)},
         {"0.0.0.0", "255.255.255.255", "172.16.0.0", "172.16.255.255"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> refused;
        for (const Ipv4Address a :
             Exchange::refusedSenders(*Ipv4Address::fromText(c.local), c.rows))
            refused.push_back(a.text());
        EXPECT_EQ(refused, c.refused) << c.what;
    }
}

// A reply whose sender no device can have is dropped, whatever it holds; one note per
// exchange says how many and names the first.
TEST_F(ExchangeTest, RepliesFromANetworkOrBroadcastAddressOrNoAddressAreDropped) {
    script().forwardRows = {broadcastRow("198.18.0.1"), broadcastRow("10.0.0.5"),
                            row("198.18.0.0", "255.255.192.0", "198.18.0.1", 3)};
    // Sets the replies for the two routes in route order and replaces whatever was scripted
    // before, so each scan below starts from its own pair.
    auto scanWith = [](std::vector<netfake::FakeDatagram> first,
                       std::vector<netfake::FakeDatagram> second) {
        script().exchanges = {replies(std::move(first)), replies(std::move(second))};
    };
    scanWith({at(5, 0x01, "198.18.63.255"), at(6, 0x02, "198.18.0.0"), at(7, 0x03, "0.0.0.0"),
              at(8, 0x04, "198.18.0.255"), at(9, 0x05, "198.18.0.40")},
             {at(5, 0x06, "10.255.255.255"), at(6, 0x07, "10.0.0.0"), at(7, 0x08, "10.0.1.255")});
    TRKCScanTarvikDevice scanner(500);
    ScanResult found = scanner.scan();
    EXPECT_TRUE(found.sent);
    // 198.18.0.255 is a host of the /18; 10.0.1.255 one of the class network.
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x08, 0x04, 0x05}));  // as they came
    // One note covers the whole exchange: three refused on the first route and two on the second
    // make 5. Refused datagrams came on both routes at 5 ms, and the one on the first route is
    // named as the first.
    EXPECT_EQ(messagesOf(reportsStartingWith("Replies from a network")),
              std::vector<std::string>{
                  "Replies from a network or broadcast address or 0.0.0.0 dropped: 5 (the first "
                  "from 198.18.63.255, heard on 198.18.0.1)"});
    EXPECT_TRUE(errors().empty());

    // The next exchange counts afresh; one without such replies says nothing of them.
    reports.clear();
    scanWith({at(5, 0x01, "198.18.0.0")}, {});
    scanner.scan();
    EXPECT_EQ(messagesOf(reportsStartingWith("Replies from a network")),
              std::vector<std::string>{
                  "Replies from a network or broadcast address or 0.0.0.0 dropped: 1 (the first "
                  "from 198.18.0.0, heard on 198.18.0.1)"});
    reports.clear();
    scanWith({at(5, 0x01, "198.18.0.9")}, {});
    scanner.scan();
    EXPECT_TRUE(reportsStartingWith("Replies from a network").empty());
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x01}));

    // One route's exchange drops them too.
    reports.clear();
    script().exchanges = {replies({at(5, 0x01, "198.18.63.255"), at(6, 0x02, "198.18.0.9")})};
    EXPECT_TRUE(scanner.sendBroadcast_Add(*Ipv4Address::fromText("198.18.0.1"), kScanRequest.data(),
                                          static_cast<int32_t>(kScanRequest.size())));
    // (The list of the scan before keeps its 0x01; the exchange adds 0x02 alone.)
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x01, 0x02}));
    EXPECT_EQ(reportsStartingWith("Replies from a network").size(), 1u);
}

// Replies that cost long to read cannot stretch an exchange: after its wait it takes
// what came in time for a tenth of the wait more (a turn of datagrams at most beyond
// that), then ends, and says so.
TEST_F(ExchangeTest, AnExchangeEndsSoonAfterItsDeadlineWhateverItsRepliesCost) {
    script().forwardRows = {broadcastRow("192.168.1.10")};
    std::vector<netfake::FakeDatagram> many;
    for (int i = 0; i < 2000; ++i) {
        netfake::FakeDatagram d = at(10, 0x01, "192.168.1.30");
        // The frame made by at() is replaced, and its time and sender are kept. The last two MAC
        // bytes hold i, so 1999 becomes 07 CF, and the 2000 devices all differ. Equal MACs would
        // merge into one entry, and the length of the list could no longer tell how many datagrams
        // were read.
        d.bytes = Packet()
                      .type(5, 2)
                      .mac({0x00, 0x11, 0x22, 0x33, uint8_t(i >> 8), uint8_t(i)})
                      .versions({1, 0, 2, 3})
                      .name("D")
                      .frame();
        many.push_back(std::move(d));
    }
    script().exchanges = {replies(many)};
    // All 2000 datagrams are due at 10 ms, so reading them at a millisecond each would last until
    // about 2010 ms. The exchange has to stop at 500 + 50 = 550 ms, give or take the turn of up to
    // 64 it is in, with most of the queue unread.
    script().handOnMs = 1;  // every datagram takes a millisecond to read
    TRKCScanTarvikDevice scanner(500);
    const ScanResult found = scanner.scan();
    EXPECT_TRUE(found.sent);
    ASSERT_EQ(log().waits.size(), 1u);
    // The wait, a tenth of it, and at most one turn of 64 datagrams.
    EXPECT_GE(log().waits[0], 550);
    EXPECT_LE(log().waits[0], 550 + 64);
    EXPECT_LT(found.devices->size(), 2000u);
    EXPECT_EQ(messagesOf(reportsStartingWith("The replies still queued")),
              std::vector<std::string>{
                  "The replies still queued at the end of the wait were not all read"});

    // Replies that cost nothing are all taken after the deadline, as before.
    netfake::reset();
    reports.clear();
    script().forwardRows = {broadcastRow("192.168.1.10")};
    script().exchanges = {replies(many)};
    TRKCScanTarvikDevice quick(500);
    EXPECT_EQ(quick.scan().devices->size(), 2000u);
    EXPECT_TRUE(reportsStartingWith("The replies still queued").empty());
}

// The check compares how many replies the system's receive buffer has room for with the size of a
// large site. Room for exactly kLargeSiteDevices is already enough, and then there is no advice.
// With less room the advice names both the setting's present value and the number of replies that
// fit.
TEST_F(ExchangeTest, ReceiveRoomForLargeSites) {
    script().receiveBufferCap = 212992;
    script().receiveRoomReplies = 35000;
    ReceiveRoomCheck stock = Exchange::checkReceiveRoom();
    EXPECT_TRUE(stock.known);
    EXPECT_EQ(stock.capBytes, 212992u);
    EXPECT_FALSE(stock.enough);
    EXPECT_NE(stock.advice.find("net.core.rmem_max is 212992 bytes"), std::string::npos);
    EXPECT_NE(stock.advice.find("about 35000 replies"), std::string::npos);

    script().receiveRoomReplies = Exchange::kLargeSiteDevices;
    ReceiveRoomCheck raised = Exchange::checkReceiveRoom();
    EXPECT_TRUE(raised.enough);
    EXPECT_TRUE(raised.advice.empty());

    // A result other than 0 means the room could not be measured. The check then reports that it
    // does not know, which callers must tell apart from a buffer that is too small.
    script().receiveRoomResult = 2;
    EXPECT_FALSE(Exchange::checkReceiveRoom().known);
}

// A single exchange on an address given by the caller. No route rows are scripted, so the address
// is bound as it is, and the wait of 200 is the one given to the constructor.
TEST_F(ExchangeTest, OneRouteExchange) {
    script().exchanges = {replies({at(100, 0x01, "192.168.1.30")})};
    TRKCScanTarvikDevice scanner(200);
    const ByteArray request = buildScanRequest();
    EXPECT_TRUE(scanner.sendBroadcast_Add(*Ipv4Address::fromText("192.168.1.10"), request.data(),
                                          static_cast<int32_t>(request.size())));
    EXPECT_EQ(log().bindAddresses, (std::vector<std::string>{"192.168.1.10"}));
    EXPECT_EQ(log().waits, (std::vector<int32_t>{200}));
    ASSERT_EQ(listedMacs(scanner), (std::vector<int>{0x01}));
    EXPECT_EQ(scanner.deviceList[0]->localAddressText, "192.168.1.10");

    script().sendError = 101;
    EXPECT_FALSE(scanner.sendBroadcast_Add(*Ipv4Address::fromText("192.168.1.10"), request.data(),
                                           static_cast<int32_t>(request.size())));
    // One report only: the further lines about failed adapters and a failed scan belong to the
    // callers above this method. The socket was already open when the send failed, so it has to be
    // closed on this path too.
    EXPECT_EQ(errors(), (std::vector<std::string>{"WSASendTo failed, Error Code = 101"}));
    EXPECT_EQ(log().openSockets, 0);
}

TEST_F(ExchangeTest, AWaitThatAsksAgainSendsOnEveryRouteWhileSomethingIsMissing) {
    script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5")};
    // Each send is answered 50 ms later by a device of its route, another one each time.
    uint8_t next = 0x01;
    std::vector<int64_t> sentAt;
    script().responder = [&](const netfake::SentDatagram& sent) {
        sentAt.push_back(netfake::clockMs());
        const std::string sender = sent.localAddress == "10.0.0.5" ? "10.0.0.40" : "192.168.1.30";
        return replies({at(50, next++, sender)});
    };
    TRKCScanTarvikDevice scanner(600);
    const std::vector<ByteArray> datagrams = {buildScanRequest(), buildScanRequest()};
    int asked = 0;
    ExchangeWait wait;
    // Two further asks divide the wait into three equal parts: 600 / 3 = 200, so the moments are
    // 200 and 400 ms. There is no ask at the end of the wait, where no time would be left for an
    // answer.
    wait.askAgain = 2;
    wait.missing = [&] {
        ++asked;
        return true;
    };
    const BroadcastResult result = scanner.broadcast(datagrams, 600, wait);
    EXPECT_TRUE(result.sent);
    // The question is put once at each moment for the whole exchange, not once for each route or
    // datagram. Two moments give two questions, while each yes sends four datagrams.
    EXPECT_EQ(asked, 2);
    // Both datagrams on both routes at 0, then again at 200 and 400 ms.
    EXPECT_EQ(sentAt, (std::vector<int64_t>{0, 0, 0, 0, 200, 200, 200, 200, 400, 400, 400, 400}));
    EXPECT_EQ(log().waits, (std::vector<int32_t>{600, 600}));
    // (The fake hears one script per route and moment: the last datagram's.)
    EXPECT_EQ(listedMacs(scanner).size(), 6u);
    EXPECT_EQ(log().openSockets, 0);

    // Nothing missing: the first ask is the only one; no question without a wait.
    sentAt.clear();
    wait.missing = [] { return false; };
    scanner.broadcast(datagrams, 600, wait);
    EXPECT_EQ(sentAt.size(), 4u);
    sentAt.clear();
    wait.missing = [&] {
        ADD_FAILURE() << "asked with no wait";
        return true;
    };
    // A wait of 0 has no moments inside it, so both datagrams go out once on both routes and the
    // callback must not run.
    scanner.broadcast(datagrams, 0, wait);
    EXPECT_EQ(sentAt.size(), 4u);
}

TEST_F(ExchangeTest, RepliesThatCameBeforeTheMomentCountInTheQuestion) {
    script().forwardRows = {broadcastRow("192.168.1.10")};
    script().responder = [](const netfake::SentDatagram& sent) {
        // The first ask is answered just before the first moment to ask again.
        return sent.again ? replies({}) : replies({at(99, 0x01, "192.168.1.30")});
    };
    // 300 ms with two further asks puts the first moment at 100 ms, one millisecond after the
    // reply. What has arrived must be read into the list before the question is put. In the
    // opposite order the list would still look empty and a second request would go out.
    TRKCScanTarvikDevice scanner(300);
    ExchangeWait wait;
    wait.askAgain = 2;
    // Looks at the scanner's own list while the scan is filling it, so the answer changes from
    // true to false during the exchange.
    wait.missing = [&scanner] { return scanner.deviceList.empty(); };
    scanner.scan(300, wait);
    EXPECT_EQ(log().sent.size(), 1u);
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x01}));
}

TEST_F(ExchangeTest, EachScanRebuildsTheList) {
    script().forwardRows = {broadcastRow("192.168.1.10")};
    script().responder = [](const netfake::SentDatagram&) {
        return replies({{deviceFrame(0x01), "192.168.1.30"}});
    };
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x01}));

    // Without replies the list must end up empty, which shows that a scan drops the old entries
    // before it listens. The two scans above could not show this alone, since the same MAC is
    // listed once in any case. A scan nobody answers still succeeds.
    script().responder = nullptr;
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_TRUE(scanner.deviceList.empty());
}

// A row is used when its destination and mask are both all ones, its type is 3 and its next hop is
// not loopback. Each unusable row here breaks one of these rules or, for the default route,
// several. Three of the eight rows remain, and the repeated one is bound and sent on again.
TEST_F(ExchangeTest, RouteChoice) {
    script().forwardRows = {
        row("0.0.0.0", "0.0.0.0", "192.168.1.1", 4),                 // default route
        broadcastRow("192.168.1.10"),                                // usable
        row("255.255.255.255", "255.255.255.255", "127.0.0.1", 3),   // loopback
        row("192.168.1.255", "255.255.255.255", "192.168.1.10", 3),  // subnet broadcast
        row("255.255.255.255", "255.255.255.0", "10.0.0.5", 3),      // mask not all ones
        row("255.255.255.255", "255.255.255.255", "10.0.0.6", 4),    // not direct
        broadcastRow("10.0.0.5"),                                    // usable
        broadcastRow("192.168.1.10"),                                // same again: not merged
    };
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.sendBroadcast(kScanRequest.data(), 12));
    EXPECT_EQ(log().bindAddresses,
              (std::vector<std::string>{"192.168.1.10", "10.0.0.5", "192.168.1.10"}));
    EXPECT_EQ(log().sent.size(), 3u);

    // Every row is reported, used or not, so the lines show the whole table in its order. That
    // makes eight lines, at indexes 0 to 7, and the first sending line must then be at index 8.
    const std::vector<Report> forwardLines = reportsStartingWith("ForwardDest = ");
    for (const auto& r : forwardLines) {
        EXPECT_EQ(r.function, "TRKCScanTarvikDevice::sendBroadcast");
        EXPECT_EQ(r.level, 0);
        EXPECT_EQ(r.outputs, 255);
    }
    EXPECT_EQ(messagesOf(forwardLines),
              (std::vector<std::string>{
                  "ForwardDest = 0.0.0.0", "ForwardDest = 255.255.255.255",
                  "ForwardDest = 255.255.255.255", "ForwardDest = 192.168.1.255",
                  "ForwardDest = 255.255.255.255", "ForwardDest = 255.255.255.255",
                  "ForwardDest = 255.255.255.255", "ForwardDest = 255.255.255.255"}));
    // All ForwardDest lines come before the first exchange.
    EXPECT_EQ(reports[8].message, "Sending a datagram...");
}

TEST_F(ExchangeTest, OnlyLoopbackOrNoRowsSendsNothing) {
    for (auto rows : {std::vector<netplat::ForwardRow>{},
                      std::vector<netplat::ForwardRow>{
                          row("255.255.255.255", "255.255.255.255", "127.0.0.1", 3),
                          row("127.0.0.0", "255.0.0.0", "127.0.0.1", 3)}}) {
        // The cases share one test, so the fake platform and the reports are cleared by hand for
        // each. Left-over entries would upset the exact counts below.
        netfake::reset();
        reports.clear();
        script().forwardRows = rows;
        script().exchanges = {replies({{deviceFrame(1)}})};  // never asked for
        TRKCScanTarvikDevice scanner(500);
        // Having no usable route is not a failure: the scan returns true with an empty list and
        // without an error. The reports are the ForwardDest lines alone, one for each row, so
        // their number equals that of the rows.
        EXPECT_TRUE(scanner.scanTarvikDevice());
        EXPECT_TRUE(scanner.deviceList.empty());
        EXPECT_TRUE(log().sent.empty());
        EXPECT_TRUE(log().waits.empty());
        EXPECT_EQ(log().exchanges, 0);
        EXPECT_EQ(reports.size(), rows.size());
        EXPECT_TRUE(errors().empty());
    }
}

// One step of starting an exchange and what its failure looks like. The code is a pointer to a
// member of the script, so a single loop can make a different step fail each time. A socket that
// cannot be created never reaches bind, hence 0 binds for it and 1 for the later steps.
struct StepFailure {
    const char* name;
    int netfake::Script::*code;
    std::string report;
    size_t binds;  // binds tried by the failing exchange
};

TEST_F(ExchangeTest, ExchangeFailures) {
    const StepFailure steps[] = {
        {"socket", &netfake::Script::socketError, "WSASocket returns invalid socket failed", 0},
        {"bind", &netfake::Script::bindError, "bind returns invalid socket failed", 1},
        {"broadcast", &netfake::Script::broadcastError, "setsockopt failed", 1},
        {"send", &netfake::Script::sendError, "WSASendTo failed, Error Code = 10051", 1},
    };
    const std::vector<std::string> routes = {"192.168.1.10", "10.0.0.5", "172.16.0.5"};
    for (const auto& step : steps) {
        for (int failingExchange : {0, 1}) {
            SCOPED_TRACE(std::string(step.name) + " in exchange " +
                         std::to_string(failingExchange));
            netfake::reset();
            reports.clear();
            script().forwardRows = {broadcastRow(routes[0]), broadcastRow(routes[1]),
                                    broadcastRow(routes[2])};
            script().*step.code = 10051;
            // The range covers one exchange, from failingExchange up to but not including the
            // next. Failing the first and then the second shows that the routes after a failure,
            // and those before it, still do their work.
            script().failFromExchange = failingExchange;
            script().failUntilExchange = failingExchange + 1;
            // Two scripts for three routes: the failing route takes none, so the two that work get
            // them in order. The list is therefore 01 and 02 whichever route fails.
            script().exchanges = {replies({{deviceFrame(0x01), "192.168.1.30"}}),
                                  replies({{deviceFrame(0x02), "10.0.0.40"}})};
            TRKCScanTarvikDevice scanner(500);
            const ScanResult found = scanner.scan();
            EXPECT_FALSE(found.sent);

            const std::string failed = routes[static_cast<size_t>(failingExchange)];
            // The failure is reported on its way up: the step that failed, the broadcast that
            // called it, the adapter that sent nothing, and the scan. The function names below
            // confirm this, with sendBroadcast appearing twice because it makes the two middle
            // reports.
            EXPECT_EQ(errors(),
                      (std::vector<std::string>{step.report, "sendBroadcast_Add failed.",
                                                "Nothing was sent through the adapter " + failed,
                                                "sendSocket failed."}));
            std::vector<std::string> functions;
            for (const auto& r : reports)
                if (r.level == -1) functions.push_back(r.function);
            EXPECT_EQ(functions,
                      (std::vector<std::string>{"TRKCScanTarvikDevice::sendBroadcast_Add",
                                                "TRKCScanTarvikDevice::sendBroadcast",
                                                "TRKCScanTarvikDevice::sendBroadcast",
                                                "TRKCScanTarvikDevice::scanTarvikDevice"}));
            // Every other route was served.
            EXPECT_EQ(log().sent.size(), 2u);
            // The two working routes bind once each. The failing one adds step.binds, so a socket
            // failure gives 2 and the other steps give 3.
            EXPECT_EQ(log().bindAddresses.size(), 2 + step.binds);
            ASSERT_EQ(found.failedRoutes.size(), 1u);
            EXPECT_EQ(found.failedRoutes[0].localAddressText, failed);
            EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x01, 0x02}));
            EXPECT_EQ(log().openSockets, 0);
        }
    }
}

TEST_F(ExchangeTest, ForwardTableUnreadable) {
    script().forwardTableResult = 122;
    // A usable row is present, but the table's result is checked first, so the row is not used and
    // nothing is sent.
    script().forwardRows = {broadcastRow("192.168.1.10")};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_FALSE(scanner.scanTarvikDevice());
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"GetIpForwardTable failed.", "sendSocket failed."}));
    EXPECT_EQ(reports[0].function, "TRKCScanTarvikDevice::sendBroadcast");
    EXPECT_TRUE(log().sent.empty());
}

TEST_F(ExchangeTest, ReceiveFailureKeepsWhatCameAndGoesOn) {
    script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5")};
    // 5000 bytes are more than one receive can take, which ends this socket's receiving with code
    // 10040. The reply with 09 queued behind it is lost, while 01 before it and 02 on the other
    // route are listed. The scan still returns true, because sending worked on both routes.
    ByteArray tooLong(5000, 0x00);
    script().exchanges = {replies({{deviceFrame(0x01), "192.168.1.30"},
                                   {tooLong, "192.168.1.31"},
                                   {deviceFrame(0x09), "192.168.1.32"}}),
                          replies({{deviceFrame(0x02), "10.0.0.40"}}, 104)};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_EQ(errors(), (std::vector<std::string>{"WSARecv failed. Eror code = 10040",
                                                  "WSARecv failed. Eror code = 104"}));
    EXPECT_EQ(reports[3].function, "TRKCScanTarvikDevice::sendBroadcast_Add");
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x01, 0x02}));
    EXPECT_EQ(log().openSockets, 0);
}

// A receive failure early on one route's socket (a connection reset, a datagram too
// long, anything else) ends that socket's receiving only: the other route is heard to
// the end of the wait, and what came before the failure stays listed.
TEST_F(ExchangeTest, AnEarlyReceiveFailureOnOneSocketEndsNeitherTheOthersNorTheWait) {
    for (const int code : {10054, 10040, 104}) {
        SCOPED_TRACE(code);
        // Called again for each code so that the clock, the sockets and the reports start anew.
        // The expected 500 ms is an absolute reading of the fake clock and would not hold in a
        // second round otherwise.
        SetUp();
        script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5")};
        script().exchanges = {replies({at(5, 0x01, "192.168.1.30")}, code),
                              replies({at(20, 0x02, "10.0.0.40"), at(450, 0x03, "10.0.0.41")})};
        TRKCScanTarvikDevice scanner(500);
        scanner.scanTarvikDevice();
        EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x01, 0x02, 0x03}));
        EXPECT_EQ(netfake::clockMs(), 500);
        EXPECT_EQ(log().openSockets, 0);
    }
}

TEST_F(ExchangeTest, AFrameSplitBetweenOtherSendersDatagramsIsCompletedWithinItsExchange) {
    script().forwardRows = {broadcastRow("192.168.1.10")};
    const ByteArray a = deviceFrame(0x05);
    const ByteArray b = deviceFrame(0x06);
    // The first frame is cut after 10 bytes and the second after 3, which is inside its 6-byte
    // header. The pieces have to be kept apart by sender, also while the length is not yet known.
    // Devices are listed as their frames become complete: 07 arrives whole, then 06 is finished,
    // then 05.
    script().exchanges = {replies({{ByteArray(a.begin(), a.begin() + 10), "192.168.1.30"},
                                   {ByteArray(b.begin(), b.begin() + 3), "192.168.1.31"},
                                   {deviceFrame(0x07), "192.168.1.32"},
                                   {ByteArray(b.begin() + 3, b.end()), "192.168.1.31"},
                                   {ByteArray(a.begin() + 10, a.end()), "192.168.1.30"}})};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x07, 0x06, 0x05}));
    EXPECT_EQ(scanner.deviceList[2]->ipAddressText, "192.168.1.30");
    // A finished frame leaves no state behind, so the reader holds nothing more for any of the
    // three senders.
    EXPECT_EQ(scanner.frameReader().frameStateCount(), 0u);
}

TEST_F(ExchangeTest, NothingCarriesFromOneExchangeOrScanIntoTheNext) {
    // The start of a frame in the first exchange (and scan), its end in the second: each
    // exchange starts afresh, so the end is read as a frame of its own and lists nothing.
    // Then a lone header declaring L = 65535 at the end of a scan: the next scan lists
    // its device, although the header's sender answers first.
    script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5")};
    const ByteArray frame = deviceFrame(0x05);
    const ByteArray loneHeader = {0x00, 0x23, 0x00, 0x00, 0xFF, 0xFF};
    // Six scripts serve three scans of two routes each. The first scan gets the two halves of one
    // frame on different routes, the second a lone header on both, the third a whole frame on
    // each.
    script().exchanges = {replies({{ByteArray(frame.begin(), frame.begin() + 10), "10.0.0.40"}}),
                          replies({{ByteArray(frame.begin() + 10, frame.end()), "10.0.0.40"}}),
                          replies({{loneHeader, "10.0.0.40"}}),
                          replies({{loneHeader, "10.0.0.40"}}),
                          replies({{frame, "10.0.0.40"}}),
                          replies({{deviceFrame(0x06), "10.0.0.40"}})};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_TRUE(scanner.deviceList.empty());
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_TRUE(scanner.deviceList.empty());
    // The reader is asked with the port as it lies in the received address, with its two bytes
    // swapped: 7010 is 0x1B62 and becomes 0x621B.
    const uint16_t port = static_cast<uint16_t>((7010 >> 8) | (7010 & 0xFF) << 8);  // as received
    // The unfinished header is still held after its scan has ended, under the sender, its port and
    // the route that heard it. It is therefore the start of the next exchange that has to discard
    // it. Otherwise the next frame would be taken as part of the 65535 bytes the header declares,
    // and 05 would not be listed.
    EXPECT_NE(scanner.frameReader().frameState("10.0.0.40", port, "10.0.0.5"), nullptr);
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x05, 0x06}));
    EXPECT_EQ(scanner.checksumErrorCount, 0);
}

TEST_F(ExchangeTest, ASenderHeardOnTwoRoutesAtOnceHasAFrameOnEach) {
    // One device on both networks answers each route with its reply split in two, and the
    // routes' halves interleave: each route assembles its own reply.
    script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5")};
    const ByteArray frame = deviceFrame(0x05);
    const ByteArray head(frame.begin(), frame.begin() + 10), tail(frame.begin() + 10, frame.end());
    auto halves = [&](int32_t first, int32_t second) {
        netfake::FakeExchange exchange = replies({{head, "10.0.0.40"}, {tail, "10.0.0.40"}});
        exchange.datagrams[0].atMs = first;
        exchange.datagrams[1].atMs = second;
        return exchange;
    };
    // The halves arrive at 10, 20, 30 and 40 ms in the order head, head, tail, tail, taking turns
    // between the routes. If frames were kept by sender alone, the second head would be appended
    // to the first and the frame would be spoiled. Both replies carry the same MAC, so one device
    // is listed.
    script().exchanges = {halves(10, 30), halves(20, 40)};
    TRKCScanTarvikDevice scanner(500);
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x05}));
    EXPECT_EQ(scanner.checksumErrorCount, 0);
    EXPECT_EQ(scanner.frameReader().frameStateCount(), 0u);
}

TEST_F(ExchangeTest, ReplyWaitIsTheConstructorArgument) {
    script().forwardRows = {broadcastRow("192.168.1.10")};
    TRKCScanTarvikDevice scanner(75);
    EXPECT_EQ(scanner.replyWaitMs, 75);
    EXPECT_TRUE(scanner.scanTarvikDevice());
    EXPECT_EQ(log().waits, (std::vector<int32_t>{75}));
}

TEST_F(ExchangeTest, StartupAndCleanup) {
    script().startupResult = 10091;
    script().forwardRows = {broadcastRow("192.168.1.10")};
    {
        // A failed startup is reported, but the object is still built and can be used. The block
        // around it makes the destructor run before the counts of startups and cleanups are read.
        TRKCScanTarvikDevice scanner(500);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, "WSAStartup failed");
        EXPECT_EQ(reports[0].function, "TRKCScanTarvikDevice::TRKCScanTarvikDevice");
        EXPECT_EQ(reports[0].level, -1);
        EXPECT_EQ(scanner.frameReader().frameStateCount(), 0u);
        // Every exchange then fails at its first step.
        EXPECT_FALSE(scanner.scanTarvikDevice());
        // The startup failure is still the first error in the list, so the scan's own first error
        // is at index 1.
        EXPECT_EQ(errors()[1], "WSASocket returns invalid socket failed");
    }
    EXPECT_EQ(log().startups, 1);
    // The destructor calls cleanup once even though the startup reported a failure.
    EXPECT_EQ(log().cleanups, 1);
}

// ---------------------------------------------------------------------------
// Address change

TRKCTarvikDevice device(std::array<uint8_t, 6> mac) {
    TRKCTarvikDevice d;
    d.macAddress = mac;
    return d;
}

// An adapter with nothing but a mask, the one value of it that shows up in the expected command
// below.
TRKCNetBoard adapterWithMask(std::array<uint8_t, 4> mask) {
    TRKCNetBoard b;
    b.mask = mask;
    return b;
}

TEST_F(ExchangeTest, AddressChangeCommand) {
    script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5")};
    TRKCScanTarvikDevice scanner(500);
    auto target = device({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    auto board = adapterWithMask({255, 255, 255, 0});
    EXPECT_TRUE(scanner.velmora(target, board, "192.168.1.50"));
    const ByteArray expected = {0x00, 0x2A, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x11, 0x22, 0x33, 0x44,
                                0x55, 0xC0, 0xA8, 0x01, 0x32, 0xFF, 0xFF, 0xFF, 0x00, 0xD8, 0x51};
    ASSERT_EQ(log().sent.size(), 2u);
    EXPECT_EQ(log().sent[0].bytes, expected);
    EXPECT_EQ(log().sent[1].bytes, expected);
    EXPECT_EQ(log().sent[1].localAddress, "10.0.0.5");
    EXPECT_TRUE(errors().empty());

    // A record that never had a MAC gives a command to 00 00 00 00 00 00.
    EXPECT_TRUE(scanner.velmora(TRKCTarvikDevice(), board, "192.168.1.50"));
    // The first command went out on two routes, so index 2 is the first datagram of the second
    // command. Its MAC takes bytes 6 to 11, directly after the header.
    EXPECT_EQ(ByteArray(log().sent[2].bytes.begin() + 6, log().sent[2].bytes.begin() + 12),
              ByteArray(6, 0x00));
}

TEST_F(ExchangeTest, AVerifyingScanEndsOnceEveryAwaitedDeviceAnsweredAndListsAllItHeard) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> awaited;  // MAC, target
        int64_t endsAtMs;
        std::vector<int> listed;
    };
    // 01 at 10 ms and 03 at 120 ms on the first network, 02 at 100 ms on the second;
    // then 04 at 200 ms and 05 at 400 ms.
    const Case cases[] = {
        {"both awaited answer at their targets: as long again as they took, then the end",
         {{"00-11-22-33-44-01", "192.168.1.30"}, {"00-11-22-33-44-02", "10.0.0.40"}},
         200,
         {0x01, 0x02, 0x03, 0x04}},
        {"an early answer: the least settling time after it",
         {{"00-11-22-33-44-01", "192.168.1.30"}},
         10 + Exchange::kSettleMs,
         {0x01}},
        {"one awaited never answers: the whole wait",
         {{"00-11-22-33-44-01", "192.168.1.30"}, {"00-11-22-33-44-09", "192.168.1.39"}},
         500,
         {0x01, 0x02, 0x03, 0x04, 0x05}},
        {"one answers at another address than its target: the whole wait",
         {{"00-11-22-33-44-01", "192.168.1.31"}},
         500,
         {0x01, 0x02, 0x03, 0x04, 0x05}},
    };
    for (const Case& c : cases) {
        SetUp();
        script().forwardRows = {broadcastRow("192.168.1.10"), broadcastRow("10.0.0.5")};
        script().exchanges = {
            replies({at(10, 0x01, "192.168.1.30"), at(120, 0x03, "192.168.1.32"),
                     at(200, 0x04, "192.168.1.33"), at(400, 0x05, "192.168.1.34")}),
            replies({at(100, 0x02, "10.0.0.40")})};
        TRKCScanTarvikDevice scanner(500);
        std::vector<std::pair<std::string, Ipv4Address>> awaited;
        for (const auto& [mac, target] : c.awaited)
            awaited.emplace_back(mac, *Ipv4Address::fromText(target));
        // Built before the scan but asked during it, so it has to follow the scanner's list as it
        // fills and not a copy made at this point.
        AwaitedAnswers answers(scanner.deviceList, awaited);
        ExchangeWait wait;
        wait.satisfied = [&answers] { return answers.allHeard(); };
        const ScanResult found = scanner.scan(500, wait);
        EXPECT_TRUE(found.sent) << c.what;
        EXPECT_EQ(netfake::clockMs(), c.endsAtMs) << c.what;
        // The waits logged are those that really took place: two sockets, each until the early end
        // and not the 500 ms asked for.
        EXPECT_EQ(log().waits, (std::vector<int32_t>(2, static_cast<int32_t>(c.endsAtMs))))
            << c.what;
        EXPECT_EQ(listedMacs(scanner), c.listed) << c.what;
        EXPECT_EQ(log().openSockets, 0) << c.what;
    }
}

// Without a satisfied callback an early answer does not shorten the wait. The device is heard at
// 10 ms, and the scan still listens until 500 in case others answer later.
TEST_F(ExchangeTest, ThePlainScanKeepsItsWholeWait) {
    script().forwardRows = {broadcastRow("192.168.1.10")};
    script().exchanges = {replies({at(10, 0x01, "192.168.1.30")})};
    TRKCScanTarvikDevice scanner(500);
    scanner.scan();
    EXPECT_EQ(netfake::clockMs(), 500);
    EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x01}));
}

TEST_F(ExchangeTest, AddressChangeRefusesBadText) {
    script().forwardRows = {broadcastRow("192.168.1.10")};
    TRKCScanTarvikDevice scanner(500);
    // The texts cover a number above 255, an empty part, a letter, no text at all and a fifth
    // part. The text is checked before anything else is done: the single report leaves no room for
    // a ForwardDest line, so the routes are not even read.
    for (std::string text : {"192.168.1.256", "10..1.2", "192.168.a.1", "", "1.2.3.4.5"}) {
        reports.clear();
        EXPECT_FALSE(scanner.velmora(TRKCTarvikDevice(), TRKCNetBoard(), text));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, "IP Address bad format : " + text);
        EXPECT_EQ(reports[0].function, "TRKCScanTarvikDevice::velmora");
        EXPECT_EQ(reports[0].level, -1);
    }
    EXPECT_TRUE(log().sent.empty());
}

TEST_F(ExchangeTest, AddressChangeSendFailure) {
    script().forwardRows = {broadcastRow("192.168.1.10")};
    script().sendError = 101;
    TRKCScanTarvikDevice scanner(500);
    EXPECT_FALSE(scanner.velmora(TRKCTarvikDevice(), TRKCNetBoard(), "192.168.1.50"));
    EXPECT_EQ(errors(),
              (std::vector<std::string>{
                  "WSASendTo failed, Error Code = 101", "sendBroadcast_Add failed.",
                  "Nothing was sent through the adapter 192.168.1.10", "sendSocket failed."}));
    // A scan ends its failures with the same message, so the function name is what tells that an
    // address change failed here.
    EXPECT_EQ(reports.back().function, "TRKCScanTarvikDevice::velmora");
}

}  // namespace
