// Peers' reports within one exchange: the first of each kind made, the rest counted per
// sender and summed up when the exchange ends, in bounds whatever the peers send.
#include <gtest/gtest.h>

#include "ExchangeReports.h"
#include "ScannerTestSupport.h"

namespace {

using netfake::broadcastRow;
using netfake::script;

TEST(ExchangeReports, FirstOfEachKindIsMadeTheRestCountedPerSender) {
    ExchangeReports reports;
    // Outside an exchange every report is made.
    EXPECT_TRUE(reports.allow(PeerReport::UnknownVariable, "a", "M", true));
    EXPECT_TRUE(reports.allow(PeerReport::UnknownVariable, "a", "M", true));
    EXPECT_TRUE(reports.end().empty());

    reports.begin();
    struct Step {
        PeerReport kind;
        const char* sender;
        bool made;
    };
    const Step steps[] = {
        {PeerReport::UnknownVariable, "a", true},  {PeerReport::UnknownVariable, "a", false},
        {PeerReport::UnknownVariable, "b", false}, {PeerReport::UnfinishedFrame, "b", true},
        {PeerReport::UnknownVariable, "c", false}, {PeerReport::UnknownVariable, "d", false},
        {PeerReport::UnknownVariable, "e", false},  // the fifth sender: among the others
        {PeerReport::UnknownVariable, "f", false}, {PeerReport::UnknownVariable, "a", false},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(reports.allow(step.kind, step.sender,
                                step.kind == PeerReport::UnknownVariable ? "M" : "F",
                                step.kind == PeerReport::UnknownVariable),
                  step.made)
            << step.sender;
    }
    const std::vector<RepeatedReport> summaries = reports.end();
    std::vector<std::string> texts;
    for (const auto& s : summaries) texts.push_back(s.text());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "M \u2026 and 2 more like it from a", "M \u2026 and 1 more like it from b",
                         "M \u2026 and 1 more like it from c", "M \u2026 and 1 more like it from d",
                         "M \u2026 and 2 more like it from other senders"}))
        << "four senders named, e and f among the others";
    EXPECT_TRUE(summaries[0].shownInBox);
    // Ended: made again.
    EXPECT_TRUE(reports.allow(PeerReport::UnknownVariable, "a", "M", true));
}

TEST(ExchangeReports, CountsAreGroupedByThousands) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {19999, "19,999"}, {1234567, "1,234,567"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(groupedCount(count), text);
    EXPECT_EQ((RepeatedReport{PeerReport::UnknownVariable, "Unknown variable in IP Packet.",
                              "198.18.0.40:7010", 19999, true})
                  .text(),
              "Unknown variable in IP Packet. \u2026 and 19,999 more like it from "
              "198.18.0.40:7010");
}

using FloodTest = ScannerTest;

// An IP packet of a device with an unknown variable after its MAC.
ByteArray unknownVariableFrame() {
    return Packet().type(5, 2).mac({0, 1, 2, 3, 4, 5}).add(0x02, {}).frame();
}

TEST_F(FloodTest, AFloodOfOneReportGivesOneBoxAndOneSummaryPerSenderInEachExchange) {
    // 20,000 packets with an unknown variable from one peer, 30 from each of 6 others,
    // beside a genuine device: one box, and the summaries in bounds, in every scan.
    script().forwardRows = {broadcastRow("198.18.0.1")};
    script().responder = [](const netfake::SentDatagram&) {
        netfake::FakeExchange exchange;
        exchange.datagrams.push_back({deviceFrame(0x01), "198.18.0.2"});
        for (int i = 0; i < 20000; ++i)
            exchange.datagrams.push_back({unknownVariableFrame(), "198.18.0.40"});
        for (int peer = 0; peer < 6; ++peer) {
            for (int i = 0; i < 30; ++i)
                exchange.datagrams.push_back(
                    {unknownVariableFrame(), "198.18.0." + std::to_string(50 + peer), 7011});
        }
        return exchange;
    };
    TRKCScanTarvikDevice scanner(500);
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan);
        reports.clear();
        boxes.clear();
        const ScanResult found = scanner.scan();
        EXPECT_TRUE(found.sent);
        EXPECT_EQ(listedMacs(scanner), (std::vector<int>{0x01}));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("Unknown variable in IP Packet."), std::string::npos);
        EXPECT_EQ(errors(),
                  (std::vector<std::string>{
                      "Unknown variable in IP Packet.",
                      "Unknown variable in IP Packet. \u2026 and 19,999 more like it from "
                      "198.18.0.40:7010",
                      "Unknown variable in IP Packet. \u2026 and 30 more like it from "
                      "198.18.0.50:7011",
                      "Unknown variable in IP Packet. \u2026 and 30 more like it from "
                      "198.18.0.51:7011",
                      "Unknown variable in IP Packet. \u2026 and 30 more like it from "
                      "198.18.0.52:7011",
                      "Unknown variable in IP Packet. \u2026 and 90 more like it from other "
                      "senders"}));
        // The first report is as it always was: a box alone; the summaries go to the
        // journal's default outputs for errors.
        EXPECT_EQ(reports[reports.size() - 6].outputs, JOURNAL_OUTPUT_BOX);
        for (size_t i = reports.size() - 5; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].outputs, JOURNAL_OUTPUT_DEFAULT);
            EXPECT_EQ(reports[i].function, "TRKCScanTarvikDevice::receiveUDP_IPData");
        }
        EXPECT_LE(errors().size(), ExchangeReports::kEntriesPerKind);
        ASSERT_EQ(found.repeatedReports.size(), 5u);
        EXPECT_EQ(found.repeatedReports[0].count, 19999u);
    }
    // Outside an exchange (the reader fed directly) each report is made, as before.
    boxes.clear();
    feed(scanner, unknownVariableFrame());
    feed(scanner, unknownVariableFrame());
    EXPECT_EQ(boxes.size(), 2u);
}

// Scans that repeat (the watch) under a flood that changes its counts every time: the
// summaries are grouped by kind and sender, not by their text, so each goes to the
// journal once per run of scans that have it, and again once a scan went without it.
TEST_F(FloodTest, RepeatedScansJournalEachKindAndSenderOncePerRun) {
    script().forwardRows = {broadcastRow("198.18.0.1")};
    // Scan by scan: the senders that flood it, each with a count of its own.
    const std::vector<std::vector<std::string>> floods = {
        {"198.18.0.40"}, {"198.18.0.40", "198.18.0.41"}, {"198.18.0.41"}, {}, {"198.18.0.40"}};
    size_t scanNumber = 0;
    script().responder = [&](const netfake::SentDatagram&) {
        netfake::FakeExchange exchange;
        exchange.datagrams.push_back({deviceFrame(0x01), "198.18.0.2"});
        for (const auto& sender : floods[scanNumber]) {
            for (size_t i = 0; i < 10 + scanNumber * 7; ++i)
                exchange.datagrams.push_back({unknownVariableFrame(), sender});
        }
        return exchange;
    };
    TRKCScanTarvikDevice scanner(500);
    scanner.holdRepeatedSummaries(true);
    // The summaries journaled, scan by scan: only those of a kind and sender that the
    // scan before did not have.
    const std::vector<std::vector<std::string>> journaled = {
        {"Unknown variable in IP Packet. \u2026 and 9 more like it from 198.18.0.40:7010"},
        {"Unknown variable in IP Packet. \u2026 and 17 more like it from 198.18.0.41:7010"},
        {},
        {},
        {"Unknown variable in IP Packet. \u2026 and 37 more like it from 198.18.0.40:7010"},
    };
    for (scanNumber = 0; scanNumber < floods.size(); ++scanNumber) {
        SCOPED_TRACE(scanNumber);
        reports.clear();
        const ScanResult found = scanner.scan();
        std::vector<std::string> summaries;
        for (const auto& e : errors()) {
            if (e.find(" more like it from ") != std::string::npos) summaries.push_back(e);
        }
        EXPECT_EQ(summaries, journaled[scanNumber]);
        // The scan's result has them all, repeated or not.
        EXPECT_EQ(found.repeatedReports.size(), floods[scanNumber].size());
    }

    // Not held (the default, every other scan): each scan journals its own.
    TRKCScanTarvikDevice plain(500);
    for (scanNumber = 0; scanNumber < 2; ++scanNumber) {
        reports.clear();
        plain.scan();
        size_t summaries = 0;
        for (const auto& e : errors())
            summaries += e.find(" more like it from ") != std::string::npos;
        EXPECT_EQ(summaries, floods[scanNumber].size());
    }
}

}  // namespace
