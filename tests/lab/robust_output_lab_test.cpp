// velmora-cli against peers and networks that misbehave, inside the PC namespace of a
// private lab: a peer flooding every scan with IP packets of an unknown variable, an
// output rule of the PC's packet filter on one adapter (nft, inside the lab's PC
// namespace only), a device name full of control characters, and a device that is
// silent for a while after it takes a new address.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "LabCli.h"

using nlohmann::json;

namespace {

using lab::CliRun;

class RobustOutputLab : public lab::HomeFolderTest {
  protected:
    CliRun cli(const lab::LabFixture& lab, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {VELMORA_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return runInPc(lab, argv);
    }
    std::string errorJournal() const { return slurp(home_ / "Tarvik_Data" / "Error_Velmora.log"); }

    // Drops what leaves the PC through segment k's adapter for UDP port 7010: the sends
    // of that adapter's exchanges fail (EPERM). In the lab's PC namespace only.
    static void refuseOutputOn(const lab::LabFixture& lab, int k) {
        std::string output;
        ASSERT_EQ(lab.runInPc({"nft",
                               "add table ip velmora; add chain ip velmora out { type "
                               "filter hook output priority 0; }; add rule ip velmora "
                               "out oifname " +
                                   lab.pcInterface(k) + " udp dport 7010 drop"},
                              &output),
                  0)
            << output;
    }
};

size_t lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A generated device of segment 0 and a flooding peer beside it.
std::vector<std::string> floodingPeer(int packets) {
    return {"--device",
            "mac=02-48-4F-53-54-00,addr=198.18.0.40/18,name=Flood,behaviour=hostile-"
            "only;flood=" +
                std::to_string(packets) + ";flood-kind=unknown-var;flood-per-datagram=20"};
}

TEST_F(RobustOutputLab, AFloodingPeerGivesBoundedLinesAndJournalEntriesPerScan) {
    // 20,000 IP packets with an unknown variable in answer to every scan request.
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 2, .simArgs = floodingPeer(20000)});
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan);
        const std::string journalBefore = errorJournal();
        CliRun r = cli(lab, {"scan", "--csv"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(lines(r.out), 3u) << "header and the two genuine devices";
        // One box as two lines, and the summary with the count of the others.
        EXPECT_EQ(occurrences(r.err, "Unknown variable in IP Packet."), 2u) << r.err;
        EXPECT_EQ(lines(r.err), 3u) << r.err;
        EXPECT_EQ(r.err.rfind("Velmora error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("velmora-cli: Unknown variable in IP Packet. \u2026 and "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(" more like it from 198.18.0.40:7010\n"), std::string::npos) << r.err;
        // The journal file gains the summary alone.
        const std::string added = errorJournal().substr(journalBefore.size());
        EXPECT_EQ(occurrences(added, "Unknown variable in IP Packet."), 1u) << added;
        std::printf(
            "[ figures  ] scan %d: %zu bytes and %zu lines on stderr, %zu bytes added "
            "to the journal: %s",
            scan, r.err.size(), lines(r.err), added.size(),
            r.err.substr(r.err.rfind("velmora-cli:")).c_str());
    }
}

TEST_F(RobustOutputLab, AnOutputRuleOnOneAdapterHidesNothingTheOtherHeardAndIsNamed) {
    LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 2});
    ASSERT_NO_FATAL_FAILURE(refuseOutputOn(lab, 1));
    const std::string failed = "lab1 (" + lab.pcAddress(1) + ")";

    CliRun scan = cli(lab, {"scan", "--json"});
    EXPECT_EQ(scan.code, 1) << scan.err;
    const json devices = json::parse(scan.out)["devices"];
    ASSERT_EQ(devices.size(), 2u) << scan.out;
    EXPECT_EQ(devices[0]["adapter"], lab.pcAddress(0));
    EXPECT_NE(scan.err.find("could not be sent through " + failed), std::string::npos) << scan.err;
    EXPECT_NE(errorJournal().find("Nothing was sent through the adapter " + failed),
              std::string::npos);
    EXPECT_EQ(lab.recordLines(1, "rx ").size(), 0u);

    // set-ip to a device of the first network: sent there, named where it failed,
    // verified, and the exit code follows the verification.
    CliRun set = cli(lab, {"set-ip", "02-56-4C-00-00-00", "198.18.0.60", "--json"});
    EXPECT_EQ(set.code, 0) << set.err;
    const json j = json::parse(set.out);
    EXPECT_EQ(j["sent"], true);
    EXPECT_EQ(j["verified"], true);
    EXPECT_EQ(j["failed_adapters"], json::array({"lab1"}));
    EXPECT_NE(set.err.find("could not be sent through " + failed + "; it went out through lab0 (" +
                           lab.pcAddress(0) + ")"),
              std::string::npos)
        << set.err;
    EXPECT_TRUE(lab.waitForRecord(0, "set-address mac=02-56-4C-00-00-00", 2000));

    CliRun text = cli(lab, {"set-ip", "02-56-4C-00-00-01", "198.18.0.61"});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("sent      yes\nsent on   lab0 (" + lab.pcAddress(0) + ")\nfailed on " +
                            failed + "\nverified  yes\n"),
              std::string::npos)
        << text.out;

    // A device of the blocked network cannot be reached at all: the scan failed there.
    CliRun blocked = cli(lab, {"set-ip", "02-56-4C-01-00-00", "198.18.64.60"});
    EXPECT_EQ(blocked.code, 1) << blocked.err;
    EXPECT_NE(blocked.err.find("the scan request could not be sent through " + failed),
              std::string::npos)
        << blocked.err;
    EXPECT_TRUE(lab.recordLines(1, "len=22").empty());
}

TEST_F(RobustOutputLab, AControlCharacterNameLeavesRawInNoForm) {
    // ESC [ 2 J, BEL, TAB, LF, C1 CSI (0x9B) and DEL.
    LAB_OPEN(lab, {.segments = 1,
                   .devicesPerSegment = 1,
                   .simArgs = {"--device",
                               "mac=02-48-4F-53-54-01,addr=198.18.0.41/18,name_hex="
                               "411B5B324A07090A9B7F5A"}});
    CliRun table = cli(lab, {"scan"});
    CliRun csv = cli(lab, {"scan", "--csv"});
    CliRun asJson = cli(lab, {"scan", "--json"});
    for (const CliRun* r : {&table, &csv, &asJson}) {
        EXPECT_EQ(r->code, 0) << r->err;
        for (unsigned char c : r->out) {
            EXPECT_TRUE((c >= 0x20 && c != 0x7F) || c == '\n' || c == '\r') << int(c);
        }
        EXPECT_EQ(r->out.find("\xC2\x9B"), std::string::npos) << r->out;
    }
    EXPECT_NE(table.out.find("A?[2J?????Z"), std::string::npos) << table.out;
    EXPECT_NE(csv.out.find(",A?[2J?????Z,"), std::string::npos) << csv.out;
    EXPECT_NE(asJson.out.find(R"("A\u001b[2J\u0007\t\n\u009b\u007fZ")"), std::string::npos)
        << asJson.out;
}

TEST_F(RobustOutputLab, ADeviceSilentWhileItTakesItsNewAddressIsVerified) {
    // Silent for 1.5 s after the change, then at its new address.
    LAB_OPEN(lab, {.segments = 1,
                   .devicesPerSegment = 1,
                   .simArgs = {"--device",
                               "mac=02-48-4F-53-54-02,addr=198.18.0.42/18,name=Slow,"
                               "behaviour=apply-delay=1500"}});
    CliRun r = cli(lab, {"set-ip", "02-48-4F-53-54-02", "198.18.0.62", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["verified"], true) << r.out;
    EXPECT_EQ(lab.recordLines(0, "quiet-ms=1500").size(), 1u);
    // The scans made while it was silent went unanswered: more than one after the change.
    EXPECT_GE(lab.recordLines(0, "len=12").size(), 4u);

    // Given less time than it takes, the change is not verified (exit 4).
    CliRun hurried =
        cli(lab, {"set-ip", "02-48-4F-53-54-02", "198.18.0.63", "--verify-timeout", "0"});
    EXPECT_EQ(hurried.code, 4) << hurried.err;
    EXPECT_NE(hurried.err.find("did not answer the scans that followed"), std::string::npos)
        << hurried.err;
}

}  // namespace
