// The watch over a site: sequences of scans over the scripted platform (the devices
// of each scan answer the scanner's real scan request) and the events they give.
#include <gtest/gtest.h>

#include <optional>

#include "ScannerTestSupport.h"
#include "SiteWatch.h"

namespace {

// A device's answer in one scan: the last byte of its MAC, where it answers from, and
// what it says of itself.
struct Answer {
    uint8_t mac;
    std::string from;
    std::string name = "Device";
    // Two pairs of major and minor number: the first two bytes come out as hardware 1.0, the last
    // two as firmware 2.3.
    ByteArray versions = {1, 0, 2, 3};
};

std::string macOf(uint8_t last) {
    char text[20];
    std::snprintf(text, sizeof text, "00-11-22-33-44-%02X", last);
    return text;
}

// An event in short: the kind and the MAC, each change as "field old -> new", and for
// a conflict its text.
std::string summary(const WatchEvent& e) {
    // Conflict and resolved events concern two parties, which the kind and one MAC wouldn't show,
    // so their full text is compared.
    if (e.kind == WatchEventKind::Conflict || e.kind == WatchEventKind::Resolved) {
        return watchEventText(e);
    }
    std::string text = std::string(watchEventName(e.kind)) + " " + e.mac;
    for (const auto& c : e.changes) {
        text += std::string(" ") + watchFieldKey(c.field) + " " + c.before + " -> " + c.after;
    }
    return text;
}

class SiteWatchTest : public ScannerTest {
  protected:
    void SetUp() override {
        ScannerTest::SetUp();
        netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10")};
        // The responder reads answers_ at the moment a request goes out, so scan() must set it
        // before it starts the scanner. The datagrams keep the order of the list, which matters
        // where two copies of one MAC answer.
        netfake::script().responder = [this](const netfake::SentDatagram&) {
            netfake::FakeExchange exchange;
            for (const auto& a : answers_) {
                Packet p;
                p.type(5, 2).mac({0x00, 0x11, 0x22, 0x33, 0x44, a.mac}).versions(a.versions);
                p.name(a.name);
                exchange.datagrams.push_back({p.frame(), a.from});
            }
            return exchange;
        };
    }

    // One real scan over the scripted platform in which the devices give answers.
    WatchScan scan(const std::vector<Answer>& answers) {
        answers_ = answers;
        const ScanResult found = scanner_.scan();
        EXPECT_TRUE(found.sent);
        return watchScan(found);
    }

    std::vector<std::string> take(SiteWatch& watch, const std::vector<Answer>& answers) {
        std::vector<std::string> out;
        // Each call is one scan and gets the next stamp: 1, 2, 3 and so on. The watch takes the
        // stamp as the time of the scan, so a test that calls takeScan itself must carry on the
        // count by hand.
        for (const auto& e : watch.takeScan(scan(answers), ++stamp_)) out.push_back(summary(e));
        return out;
    }

    TRKCScanTarvikDevice scanner_{500};
    std::vector<Answer> answers_;
    int64_t stamp_ = 0;
};

const std::string A = "192.168.1.20";
const std::string B = "192.168.1.21";
const std::string C = "192.168.1.22";

// What the devices answer in one scan, and the exact events, in order, that this scan must give.
// An empty event list is a check in itself: the scan must pass without a word.
struct Step {
    std::vector<Answer> answers;
    std::vector<std::string> events;
};

struct Sequence {
    const char* what;
    std::vector<Step> steps;
    int misses = 3;
};

const Answer one{1, A};
const Answer two{2, B};

// With misses at 3, a device heard in scan 1 and missing in scans 2, 3 and 4 vanishes at scan 4.
// In the second sequence two misses are followed by an answer, which sets the count back, so the
// later single miss starts again from 1. A resolved event repeats the parties and addresses of its
// conflict, even when one device has moved since.
std::vector<Sequence> sequences() {
    const std::string m1 = macOf(1);
    const std::string m2 = macOf(2);
    return {
        {"the first scan reports every device as appeared, an unchanged one nothing",
         {{{one, two}, {"appeared " + m1, "appeared " + m2}}, {{one, two}, {}}}},
        {"a device that misses fewer scans than --misses is no event",
         {{{one, two}, {"appeared " + m1, "appeared " + m2}},
          {{one}, {}},
          {{one}, {}},
          {{one, two}, {}},
          {{one}, {}},
          {{one, two}, {}}}},
        {"missing --misses scans in a row is vanished, said once; answering again is returned",
         {{{one, two}, {"appeared " + m1, "appeared " + m2}},
          {{one}, {}},
          {{one}, {}},
          {{one}, {"vanished " + m2}},
          {{one}, {}},
          {{one, two}, {"returned " + m2}}}},
        {"--misses 1: one missed scan is vanished",
         {{{one, two}, {"appeared " + m1, "appeared " + m2}}, {{two}, {"vanished " + m1}}},
         1},
        {"changed: each field that differs, old and new",
         {{{one}, {"appeared " + m1}},
          {{{1, C, "Motor-B", {1, 0, 2, 4}}},
           {"changed " + m1 + " ip " + A + " -> " + C +
            " firmware 2.3 -> 2.4 name Device -> "
            "Motor-B"}},
          {{{1, C, "Motor-B", {1, 1, 2, 4}}}, {"changed " + m1 + " hardware 1.0 -> 1.1"}}}},
        {"returned with other values carries the changes",
         {{{one}, {"appeared " + m1}},
          {{}, {}},
          {{}, {}},
          {{}, {"vanished " + m1}},
          {{{1, C}}, {"returned " + m1 + " ip " + A + " -> " + C}}}},
        {"two MACs from one address: a conflict said once, resolved when one moves away",
         {{{one}, {"appeared " + m1}},
          {{one, {2, A}},
           {"appeared " + m2, "conflict " + A + " answered by " + m1 + " and " + m2}},
          {{one, {2, A}}, {}},
          {{one, {2, B}},
           {"changed " + m2 + " ip " + A + " -> " + B,
            "resolved " + A + " answered by " + m1 + " and " + m2}}}},
        {"a conflict whose second device goes quiet ends when that device has vanished",
         {{{one, {2, A}},
           {"appeared " + m1, "appeared " + m2,
            "conflict " + A + " answered by " + m1 + " and " + m2}},
          {{one}, {}},
          {{one}, {}},
          {{one}, {"vanished " + m2, "resolved " + A + " answered by " + m1 + " and " + m2}}}},
        {"one MAC from two addresses at once: a conflict, over after --misses scans without it",
         {{{one}, {"appeared " + m1}},
          {{one, {1, C}}, {"conflict " + m1 + " answers from " + A + " and " + C}},
          {{one, {1, C}}, {}},
          {{one}, {}},
          {{one}, {}},
          {{one}, {"resolved " + m1 + " answers from " + A + " and " + C}}}},
        {"one MAC from two addresses whose other copy came first: the conflict, no change",
         {{{one}, {"appeared " + m1}},
          {{{1, C, "Copy"}, one}, {"conflict " + m1 + " answers from " + A + " and " + C}},
          {{one}, {}}}},
    };
}

TEST_F(SiteWatchTest, ScanSequencesGiveTheirEvents) {
    for (const auto& sequence : sequences()) {
        SCOPED_TRACE(sequence.what);
        // Each sequence starts with a new watch that knows no device, so its first scan gives
        // appeared events. The scanner and stamp_ carry on from the sequence before, and the
        // events must not depend on that.
        SiteWatch watch(sequence.misses);
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            SCOPED_TRACE("scan " + std::to_string(i + 1));
            EXPECT_EQ(take(watch, sequence.steps[i].answers), sequence.steps[i].events);
        }
    }
}

// A saved scan as a baseline: what it lists is known before the first scan.
WatchDevice saved(uint8_t mac, const std::string& ip, const std::string& firmware,
                  bool withAdapter) {
    WatchDevice d;
    d.mac = macOf(mac);
    d.fields[WATCH_IP] = ip;
    d.fields[WATCH_TYPE] = "5.2";
    d.fields[WATCH_FIRMWARE] = firmware;
    d.fields[WATCH_HARDWARE] = "1.0";
    d.fields[WATCH_NAME] = "Device";
    // A field that is not set gives no change: a baseline entry without an adapter stays quiet
    // about it when the scan reports 192.168.1.10.
    if (withAdapter) d.fields[WATCH_ADAPTER] = "10.9.9.9";
    d.record = {{"mac", d.mac}, {"ip", ip}};
    return d;
}

TEST_F(SiteWatchTest, TheFirstScanIsComparedWithABaseline) {
    // With misses at 2, device 03 is missed in the first scan without an event and vanishes at the
    // second. Device 01 is known from the baseline, so it is compared, 2.2 against 2.3, where 02
    // is new and appears.
    SiteWatch watch(2);
    // 01 saved with an older firmware and without an adapter (a file of an older
    // program); 03 saved and never heard.
    watch.setBaseline({saved(1, A, "2.2", false), saved(3, C, "2.3", true)});
    EXPECT_EQ(take(watch, {one, two}),
              (std::vector<std::string>{"changed " + macOf(1) + " firmware 2.2 -> 2.3",
                                        "appeared " + macOf(2)}));
    EXPECT_EQ(take(watch, {one, two}), (std::vector<std::string>{"vanished " + macOf(3)}));
    // No scan ever heard this device, so it keeps 0, a value below the first stamp, which is 1.
    EXPECT_EQ(watch.devices().at(macOf(3)).lastSeen, 0);
    EXPECT_TRUE(watch.devices().at(macOf(3)).fromBaseline);
}

TEST_F(SiteWatchTest, VanishedCarriesTheLastRecordAndWhenItWasSeen) {
    SiteWatch watch(2);
    take(watch, {one, two});
    take(watch, {one, {2, C}});  // changed, seen at stamp 2
    take(watch, {one});
    // Calls the watch directly to get at the whole event, and passes 4 because take() has used up
    // stamps 1 to 3. This is the second miss in a row after the one at stamp 3, so the device
    // vanishes.
    auto events = watch.takeScan(scan({one}), 4);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Vanished);
    EXPECT_EQ(events[0].lastSeen, 2);
    // The event holds the device as it was last heard, so the address is C from the second scan
    // and not B from the first.
    EXPECT_EQ(events[0].device.address(), C);
    EXPECT_EQ(events[0].device.record.front(),
              (std::pair<std::string, std::string>{"mac", macOf(2)}));
}

TEST_F(SiteWatchTest, TheScannerKeepsTheOtherAddressOfAMacOncePerAddress) {
    // Heard three times from C and once more from A: one other address is kept.
    auto s = scan({one, {1, C}, {1, C}, one, {1, C}});
    ASSERT_EQ(scanner_.deviceList.size(), 1u);
    EXPECT_EQ(s.otherAddresses, (std::vector<std::pair<std::string, std::string>>{{macOf(1), C}}));
    // The next scan starts afresh.
    EXPECT_TRUE(scan({one}).otherAddresses.empty());
}

TEST_F(SiteWatchTest, EventTextsSayWhatHappened) {
    SiteWatch watch;
    auto events = watch.takeScan(scan({{1, A, "Motor A"}}), 1);
    ASSERT_EQ(events.size(), 1u);
    // The name stands in quotes, which keeps its blank from looking like the gap between two
    // fields. Type 5.2 comes from type(5, 2), firmware and hardware from the default versions {1,
    // 0, 2, 3}.
    EXPECT_EQ(watchEventText(events[0]), "appeared " + macOf(1) + " ip=" + A +
                                             " type=5.2 firmware=2.3 hardware=1.0 name=\"Motor "
                                             "A\" adapter=192.168.1.10");
    // An empty name is a value like any other: losing the name counts as a change, and the quotes
    // keep the empty side visible.
    events = watch.takeScan(scan({{1, A, ""}}), 2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(watchEventText(events[0]), "changed " + macOf(1) + " name \"Motor A\" -> \"\"");
}

// The confirmation before a vanishing: the devices answer as the test says, ask by ask
// (the scan's first request, then each request its exchange sends again); each ask's
// moment on the fake clock is recorded.
class SiteWatchConfirmTest : public SiteWatchTest {
  protected:
    void SetUp() override {
        SiteWatchTest::SetUp();
        netfake::script().responder = [this](const netfake::SentDatagram& sent) {
            if (!sent.again) ask_ = 0;
            askedAt.push_back(netfake::clockMs() - (sent.again ? scanStart_ : 0));
            if (!sent.again) scanStart_ = netfake::clockMs();
            netfake::FakeExchange exchange;
            const size_t ask = ask_++;
            if (ask < asks_.size()) {
                for (const auto& a : asks_[ask]) {
                    Packet p;
                    p.type(5, 2).mac({0x00, 0x11, 0x22, 0x33, 0x44, a.mac}).versions(a.versions);
                    p.name(a.name);
                    exchange.datagrams.push_back({p.frame(), a.from, 7010, 10});
                }
            }
            return exchange;
        };
    }

    // One scan of the watch, the answers given ask by ask: its events.
    std::vector<std::string> watchScanOf(SiteWatch& watch,
                                         const std::vector<std::vector<Answer>>& asks) {
        asks_ = asks;
        askedAt.clear();
        const ScanResult found = scanner_.scan(500, watch.confirmingWait(scanner_.deviceList));
        EXPECT_TRUE(found.sent);
        std::vector<std::string> out;
        for (const auto& e : watch.takeScan(watchScan(found), ++stamp_)) out.push_back(summary(e));
        return out;
    }

    // The moments of the last scan's requests: the first at the clock's time, the
    // others in milliseconds after it.
    std::vector<int64_t> askedAt;

  private:
    std::vector<std::vector<Answer>> asks_;
    size_t ask_ = 0;
    int64_t scanStart_ = 0;
};

TEST_F(SiteWatchConfirmTest, OnTheLastAllowedMissTheScanAsksAgainAndOnlySilenceCounts) {
    const std::string m2 = macOf(2);
    struct Case {
        const char* what;
        std::vector<std::vector<Answer>> asks;  // the third scan's answers, ask by ask
        std::vector<std::string> events;
        size_t requests;  // the third scan's requests
    };
    const std::vector<Case> cases = {
        {"silent to all three asks: vanished", {{one}, {one}, {one}}, {"vanished " + m2}, 3},
        {"answers the second ask: no miss, no third ask", {{one}, {one, two}}, {}, 2},
        {"answers the third ask: no miss", {{one}, {one}, {one, two}}, {}, 3},
        {"answers the first: one request", {{one, two}}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SiteWatch watch(3);
        ASSERT_EQ(watchScanOf(watch, {{one, two}}),
                  (std::vector<std::string>{"appeared " + macOf(1), "appeared " + m2}));
        // Two misses with one to spare: one request each, the device not asked for.
        for (int miss = 1; miss <= 2; ++miss) {
            EXPECT_EQ(watchScanOf(watch, {{one}, {one}, {one}}), std::vector<std::string>{});
            EXPECT_EQ(askedAt.size(), 1u) << "miss " << miss;
            EXPECT_EQ(watch.devices().at(m2).misses, miss);
        }
        EXPECT_EQ(watchScanOf(watch, c.asks), c.events);
        EXPECT_EQ(askedAt.size(), c.requests);
        EXPECT_EQ(watch.devices().at(m2).vanished, !c.events.empty());
        EXPECT_EQ(watch.devices().at(m2).misses, c.events.empty() ? 0 : 3);
    }
}

TEST_F(SiteWatchConfirmTest, TheAsksAreSpreadWithinTheWaitWhichTheyDoNotLengthen) {
    SiteWatch watch(1);  // every known device is on its last allowed miss
    watchScanOf(watch, {{one, two}});
    netfake::log().waits.clear();
    EXPECT_EQ(watchScanOf(watch, {{one}, {one}, {one}}),
              (std::vector<std::string>{"vanished " + macOf(2)}));
    ASSERT_EQ(askedAt.size(), 3u);
    EXPECT_EQ(askedAt[1], 166);  // a third of the 500 ms wait, and two thirds
    EXPECT_EQ(askedAt[2], 333);
    EXPECT_EQ(netfake::log().waits, (std::vector<int32_t>{500}));
    // A vanished device is asked for no more; the plain scan asks once.
    watchScanOf(watch, {{one}});
    EXPECT_EQ(askedAt.size(), 1u);
    scanner_.scan(500);
    EXPECT_EQ(netfake::log().sent.size(), 1u + 3u + 1u + 1u);
}

}  // namespace

namespace {

// An adapter that loses its link: named once, its devices not missed meanwhile (their
// network was not asked), named again when the link is back; then its devices count
// as before.
TEST(SiteWatchLinks, AnAdapterWithoutLinkIsNamedAndItsDevicesAreNotMissed) {
    auto device = [](uint8_t last, const std::string& ip, const std::string& local) {
        TRKCTarvikDevice d;
        d.macAddressText = macOf(last);
        d.ipAddressText = ip;
        d.localAddressText = local;
        return watchDevice(d);
    };
    const WatchDevice onEth0 = device(0x01, "192.168.1.20", "192.168.1.10");
    const WatchDevice onEth1 = device(0x02, "10.0.0.20", "10.0.0.5");
    const AdapterWithoutLink eth1{"eth1", {"10.0.0.5"}};
    struct WatchStep {
        std::vector<WatchDevice> heard;
        std::vector<AdapterWithoutLink> withoutLink;
        std::vector<std::string> events;
    };
    const std::vector<WatchStep> steps = {
        {{onEth0, onEth1},
         {},
         {"appeared 00-11-22-33-44-01 ip=192.168.1.20 type=\"Not defined\" firmware=\"Not "
          "defined\" hardware=\"Not defined\" name=\"Not defined\" adapter=192.168.1.10",
          "appeared 00-11-22-33-44-02 ip=10.0.0.20 type=\"Not defined\" firmware=\"Not "
          "defined\" hardware=\"Not defined\" name=\"Not defined\" adapter=10.0.0.5"}},
        {{onEth0}, {eth1}, {"eth1 lost its link"}},
        {{onEth0}, {eth1}, {}},
        {{onEth0}, {eth1}, {}},
        {{onEth0, onEth1}, {}, {"eth1 link back"}},
        {{onEth0}, {}, {}},
        {{onEth0},
         {},
         {"vanished 00-11-22-33-44-02 ip=10.0.0.20 type=\"Not defined\" "
          "firmware=\"Not defined\" hardware=\"Not defined\" name=\"Not "
          "defined\" adapter=10.0.0.5"}},
    };
    SiteWatch watch(2);
    int64_t stamp = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        WatchScan scan;
        scan.devices = steps[i].heard;
        scan.withoutLink = steps[i].withoutLink;
        std::vector<std::string> texts;
        for (const auto& e : watch.takeScan(scan, ++stamp)) texts.push_back(watchEventText(e));
        EXPECT_EQ(texts, steps[i].events) << "scan " << i + 1;
    }

    // With nothing to ask at all, the links alone are said, and the devices stay.
    SiteWatch alone(1);
    WatchScan first;
    first.devices = {onEth1};
    alone.takeScan(first, 1);
    const auto lost = alone.takeLinks({eth1});
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].kind, WatchEventKind::LinkLost);
    EXPECT_EQ(lost[0].adapterAddresses, std::vector<std::string>{"10.0.0.5"});
    EXPECT_TRUE(alone.takeLinks({eth1}).empty());
    EXPECT_FALSE(alone.devices().at(macOf(0x02)).vanished);
    const auto back = alone.takeLinks({});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(watchEventName(back[0].kind), std::string("link-back"));
}

}  // namespace
