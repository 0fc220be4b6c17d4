// velmora-cli against peers, networks and machines that misbehave, inside the PC
// namespace of a private lab: a peer flooding every scan with IP packets of an unknown
// variable, an output rule of the PC's packet filter on one adapter (nft, inside the
// lab's PC namespace only), a device name full of control characters, a device that is
// silent for a while after it takes a new address, standard output that cannot be
// written (/dev/full, a reader that has gone), and a home folder on a small tmpfs
// that fills up (mounted in a mount namespace of the test's own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "LabCli.h"

using nlohmann::json;

namespace {

using lab::CliRun;

class RobustOutputLab : public lab::CliLabTest {
  protected:
    RobustOutputLab() : CliLabTest(VELMORA_CLI) {}
    std::string errorJournal() const { return slurp(home_ / "Tarvik_Data" / "Error_Velmora.log"); }

    // Drops what leaves the PC through segment k's adapter for UDP port 7010: the sends
    // of that adapter's exchanges fail (EPERM). In the lab's PC namespace only.
    static void refuseOutputOn(const lab::LabFixture& lab, int k) {
        std::string output;
        ASSERT_EQ(lab.dropScansOut(k, &output), 0) << output;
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
    LAB_OPEN(lab, lab::withDevice(1, 1,
                                  "mac=02-48-4F-53-54-01,addr=198.18.0.41/18,name_hex="
                                  "411B5B324A07090A9B7F5A"));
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
    LAB_OPEN(lab, lab::withDevice(1, 1, lab::SLOW_DEVICE));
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

// What a shell script run as `sh -c SCRIPT velmora-cli` prints between "== name" lines.
std::map<std::string, std::string> sections(const std::string& text) {
    std::map<std::string, std::string> out;
    std::string name;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind("== ", 0) == 0) {
            name = line.substr(3);
            out[name];
        } else {
            out[name] += text.substr(at, end + 1 - at);
        }
        at = end + 1;
    }
    return out;
}

TEST_F(RobustOutputLab, OutputThatCannotBeWrittenEndsTheCommandWithSix) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 3});
    const std::string program = VELMORA_CLI;

    CliRun full = runInPc(lab, {"sh", "-c", "\"$0\" scan --json > /dev/full", program});
    EXPECT_EQ(full.code, 6) << full.err;
    EXPECT_EQ(full.err, "velmora-cli: output could not be written: No space left on device\n");

    // A watch whose reader has gone before the first events: with SIGPIPE ignored (as a
    // service manager starts it) it says so and ends after its first scan; with SIGPIPE at
    // its default the system ends it, as always.
    const std::string watch =
        "start=$(date +%s%N); env $1 \"$0\" watch --interval 1 | true; "
        "echo \"${PIPESTATUS[0]} $(( ($(date +%s%N) - start) / 1000000 ))\"";
    const struct {
        const char* signal;
        int code;
        std::string err;
    } cases[] = {
        {"--ignore-signal=PIPE", 6, "velmora-cli: output could not be written: Broken pipe\n"},
        {"--default-signal=PIPE", 128 + 13, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        const size_t requestsBefore = lab.recordLines(0, "len=12").size();
        CliRun r = runInPc(lab, {"bash", "-c", watch, program, c.signal});
        ASSERT_EQ(r.code, 0) << r.err;
        int code = -1;
        long ms = -1;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %ld", &code, &ms), 2) << r.out;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_LT(ms, 5000) << "the watch went on";
        EXPECT_EQ(lab.recordLines(0, "len=12").size(), requestsBefore + 1) << "one scan only";
        std::printf("[ figures  ] watch, reader gone, %s: exit %d after %ld ms\n", c.signal, code,
                    ms);
    }
}

// HOME on a 64 kB tmpfs, filled but for one page; 60 set-ip runs that each journal one
// error ("IP Address bad format"). The entries that fit are whole, the others lost, each
// run that lost its entry says so once; doctor calls the folder a problem, full and
// nearly full. In a mount namespace of its own: nothing is mounted on the machine's tree.
TEST_F(RobustOutputLab, AFullDiskKeepsEveryJournalEntryWholeAndSaysEachLossOnce) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    const std::string script =
        "mount -t tmpfs -o size=64k velmora-full \"$HOME\" || exit 9\n"
        "mkdir \"$HOME/Tarvik_Data\"\n"
        "dd if=/dev/zero of=\"$HOME/filler\" bs=4096 2>/dev/null\n"
        "truncate -s -4096 \"$HOME/filler\"\n"
        "i=0\n"
        "while [ $i -lt 60 ]; do\n"
        "  echo \"== run $i\"\n"
        "  \"$0\" set-ip 02-56-4C-00-00-00 198.18.0.$((300 + i)) 2>&1 >/dev/null\n"
        "  i=$((i + 1))\n"
        "done\n"
        "echo '== journal'\n"
        "cat \"$HOME/Tarvik_Data/Error_Velmora.log\"\n"
        "echo\n"
        "echo '== doctor full'\n"
        "\"$0\" doctor | grep 'journal folder'\n"
        "truncate -s -16384 \"$HOME/filler\"\n"
        "echo '== doctor nearly full'\n"
        "\"$0\" doctor | grep 'journal folder'\n";
    CliRun r = runInPc(
        lab, {"unshare", "--mount", "--propagation", "private", "sh", "-c", script, VELMORA_CLI});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    auto parts = sections(r.out);

    const std::string folder = (home_ / "Tarvik_Data").string();
    const std::string note = "velmora-cli: a journal entry could not be written to " + folder +
                             "/Error_Velmora.log: No space left on device (later ones may be "
                             "lost too)\n";
    int written = 0;
    int lostRuns = 0;
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const std::string& err = parts["run " + std::to_string(i)];
        const std::string refused =
            "velmora-cli: The address 198.18.0." + std::to_string(300 + i) + " is not valid.\n";
        EXPECT_TRUE(err == refused || err == refused + note || err == note + refused) << err;
        if (err == refused) {
            EXPECT_EQ(lostRuns, 0) << "an entry written after one was lost";
            ++written;
        } else {
            ++lostRuns;
        }
    }
    EXPECT_GT(written, 0);
    EXPECT_GT(lostRuns, 0);

    // The journal: mark, header, then whole entries of the first runs, in order.
    std::string journal = parts["journal"];
    ASSERT_FALSE(journal.empty());
    journal.pop_back();  // the shell's echo
    const std::string head =
        "\xEF\xBB\xBF"
        "Error Log File\t\tVelmora\t\tVelmora diagnostics "
        "journal\r\n\r\nDate Hour File Function Line Error description\r\n\r\n";
    ASSERT_EQ(journal.compare(0, head.size(), head), 0) << journal.substr(0, 200);
    size_t at = head.size();
    int entries = 0;
    while (at < journal.size()) {
        const size_t stampEnd = journal.find("\r\n", at);
        ASSERT_NE(stampEnd, std::string::npos) << "cut at " << at;
        const std::string message =
            "IP Address bad format : 198.18.0." + std::to_string(300 + entries) + "\r\n\r\n";
        ASSERT_EQ(journal.compare(stampEnd + 2, message.size(), message), 0)
            << "entry " << entries << " cut or glued: " << journal.substr(at, 120);
        EXPECT_NE(journal.substr(at, stampEnd - at).find(" changeDeviceAddress"),
                  std::string::npos);
        at = stampEnd + 2 + message.size();
        ++entries;
    }
    EXPECT_EQ(entries, written);
    EXPECT_LE(journal.size(), 4096u);

    EXPECT_EQ(parts["doctor full"],
              "journal folder: problem: " + folder +
                  " cannot be written (No space left on device), so failures go unrecorded. "
                  "Fix: make it writable for this user, or set HOME to a folder of this "
                  "user.\n");
    const std::string nearly = parts["doctor nearly full"];
    EXPECT_EQ(nearly.rfind("journal folder: problem: " + folder + " has only ", 0), 0u) << nearly;
    EXPECT_NE(nearly.find(" kB free on its disk, so failures soon go unrecorded."),
              std::string::npos)
        << nearly;
    std::printf(
        "[ figures  ] 60 failing changes on a full disk: %d entries whole (%zu bytes), "
        "%d lost, each said once by its run\n",
        entries, journal.size(), lostRuns);
}

// The error file at its bound: the next entry renames it Error_Velmora.log.1 and begins a
// new one; the next after that follows in the new one.
TEST_F(RobustOutputLab, AJournalFileAtItsBoundIsRenamedAndBegunAfresh) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    const auto folder = home_ / "Tarvik_Data";
    std::filesystem::create_directories(folder);
    const auto file = folder / "Error_Velmora.log";
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF"
                                             "old";
    std::filesystem::resize_file(file, 10000000);
    for (int i = 0; i < 2; ++i) {
        CliRun r = cli(lab, {"set-ip", "02-56-4C-00-00-00", "198.18.0." + std::to_string(300 + i)});
        EXPECT_EQ(r.code, 2) << r.err;
    }
    EXPECT_EQ(std::filesystem::file_size(folder / "Error_Velmora.log.1"), 10000000u);
    EXPECT_EQ(slurp(folder / "Error_Velmora.log.1").substr(0, 6),
              "\xEF\xBB\xBF"
              "old");
    const std::string fresh = errorJournal();
    EXPECT_EQ(fresh.rfind("\xEF\xBB\xBF"
                          "Error Log File\t\tVelmora",
                          0),
              0u)
        << fresh;
    EXPECT_NE(fresh.find("IP Address bad format : 198.18.0.300\r\n\r\n"), std::string::npos);
    EXPECT_NE(fresh.find("IP Address bad format : 198.18.0.301\r\n\r\n"), std::string::npos);
    EXPECT_LT(fresh.size(), 1000u);
}

}  // namespace
