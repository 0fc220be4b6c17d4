// velmora-cli apply as a program, in the PC namespace of a private lab, against tarvik-sim
// devices that move their addresses on the segment's interface and the kernel's ICMP:
// the commands in the simulator's record, in their order, and where the devices end up;
// a peer that says a device moved when it did not, and an interrupt in the middle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "LabCli.h"

using nlohmann::json;

namespace {

// The mask, network and mask note columns of apply's CSV for a row of lab0 with the
// class mask of its 198.18.0.0/18.
const std::string kMaskColumns =
    "255.255.255.0,198.18.0.0/18,narrower than lab0's network 198.18.0.0/18";

using lab::CliRun;

std::string mac(int i) { return lab::numberedMac("02-50-4C-00-00-", i); }

class PlanLab : public lab::CliLabTest {
  protected:
    PlanLab() : CliLabTest(VELMORA_CLI) {}

    // Segment 0 of 198.18.0.0/18 (the PC at 198.18.0.1; the class mask makes the
    // devices' network 198.18.0.0/24): two to swap, a chain of two, one in place, one
    // that holds another's target and stays, one with a name guard.
    lab::LabOptions site() {
        std::vector<lab::SimDeviceEntry> devices;
        const std::pair<int, std::string> all[] = {
            {1, "198.18.0.10"}, {2, "198.18.0.11"}, {3, "198.18.0.20"}, {4, "198.18.0.21"},
            {5, "198.18.0.30"}, {6, "198.18.0.40"}, {7, "198.18.0.50"}, {8, "198.18.0.60"}};
        for (const auto& [i, address] : all)
            devices.push_back(
                {mac(i), address + "/18", i == 8 ? "Gate" : "Dev" + std::to_string(i)});
        return oneSegmentOf(devices);
    }

    // Where scan finds each device, by MAC.
    std::map<std::string, std::string> addresses(const lab::LabFixture& lab) {
        std::map<std::string, std::string> out;
        const json scan = json::parse(cli(lab, {"scan", "--json"}).out);
        for (const auto& d : scan["devices"]) out[d["mac"]] = d["ip"];
        return out;
    }

    // The line of the plan with the swap, the chain, the one in place, the target held by
    // a device that stays, a MAC nobody has and a failing guard.
    std::string fullPlan() {
        return writePlan("mac,ip,name\r\n" +                     // line 1
                         mac(1) + ",198.18.0.11,Dev1\r\n" +      // 2: swap
                         mac(2) + ",198.18.0.10,\r\n" +          // 3: swap
                         mac(3) + ",198.18.0.21,\r\n" +          // 4: chain, after 5
                         mac(4) + ",198.18.0.22,\r\n" +          // 5: chain
                         mac(5) + ",198.18.0.30,\r\n" +          // 6: already
                         mac(6) + ",198.18.0.50,\r\n" +          // 7: held by 7, which stays
                         "02-50-4C-00-00-99,198.18.0.70,\r\n" +  // 8: nobody
                         mac(8) + ",198.18.0.61,Door\r\n");      // 9: guard fails
    }
};

TEST_F(PlanLab, SwapChainAndEveryOtherRowInOnePlan) {
    LAB_OPEN(lab, site());
    const std::string plan = fullPlan();

    CliRun r = cli(lab, {"apply", plan, "--json"});
    EXPECT_EQ(r.code, 1) << r.err;
    std::vector<std::string> results;
    const json report = json::parse(r.out);
    for (const auto& row : report["rows"]) {
        results.push_back(std::to_string(row["line"].get<int>()) + " " +
                          row["result"].get<std::string>() + " " +
                          (row["detail"].is_null() ? "" : row["detail"].get<std::string>()));
    }
    EXPECT_EQ(results, (std::vector<std::string>{
                           "2 changed via 198.18.0.254",
                           "3 changed ",
                           "4 changed ",
                           "5 changed ",
                           "6 already ",
                           "7 in-use " + mac(7) + " holds it",
                           "8 not-found no device with this MAC answered the scan",
                           "9 refused the device is named \"Gate\", not \"Door\"",
                       }))
        << r.out;
    EXPECT_EQ(r.err,
              "velmora-cli: 8 rows: 4 changed, 1 already, 1 not-found, 1 refused, 1 in-use\n");

    // The commands, in the order the devices took them: the detour and the chain's end
    // first, then what they made free, then the detour's way back.
    EXPECT_EQ(lab::addressChangesTaken(lab),
              (std::vector<std::string>{
                  "set-address mac=" + mac(1) +
                      " old=198.18.0.10/18 new=198.18.0.254/24 mask=255.255.255.0",
                  "set-address mac=" + mac(4) +
                      " old=198.18.0.21/18 new=198.18.0.22/24 mask=255.255.255.0",
                  "set-address mac=" + mac(2) +
                      " old=198.18.0.11/18 new=198.18.0.10/24 mask=255.255.255.0",
                  "set-address mac=" + mac(3) +
                      " old=198.18.0.20/18 new=198.18.0.21/24 mask=255.255.255.0",
                  "set-address mac=" + mac(1) +
                      " old=198.18.0.254/24 new=198.18.0.11/24 mask=255.255.255.0",
              }));
    EXPECT_EQ(lab.recordLines(0, "len=22").size(), 5u);

    EXPECT_EQ(addresses(lab), (std::map<std::string, std::string>{{mac(1), "198.18.0.11"},
                                                                  {mac(2), "198.18.0.10"},
                                                                  {mac(3), "198.18.0.21"},
                                                                  {mac(4), "198.18.0.22"},
                                                                  {mac(5), "198.18.0.30"},
                                                                  {mac(6), "198.18.0.40"},
                                                                  {mac(7), "198.18.0.50"},
                                                                  {mac(8), "198.18.0.60"}}));

    // Once more: what was done is already done, and nothing goes out.
    CliRun again = cli(lab, {"apply", plan, "--csv"});
    EXPECT_EQ(again.code, 1) << again.err;
    EXPECT_EQ(again.err, "velmora-cli: 8 rows: 5 already, 1 not-found, 1 refused, 1 in-use\n");
    EXPECT_EQ(lab.recordLines(0, "len=22").size(), 5u) << "the second run sent something";
}

// The site of two devices: A at .10, B at .11, each with the behaviours given.
lab::LabOptions twoDevices(const std::filesystem::path& folder, const std::string& behaviourOfA,
                           const std::string& behaviourOfB) {
    json devices = json::array();
    const std::pair<std::string, std::string> ab[] = {{"198.18.0.10", behaviourOfA},
                                                      {"198.18.0.11", behaviourOfB}};
    int i = 1;
    for (const auto& [address, behaviour] : ab) {
        json device = {
            {"mac", mac(i)}, {"address", address + "/18"}, {"name", "Dev" + std::to_string(i)}};
        if (!behaviour.empty()) device["behaviour"] = behaviour;
        devices.push_back(device);
        ++i;
    }
    const auto path = folder / "two.json";
    std::ofstream(path) << json{{"devices", devices}}.dump(2);
    return {.segments = 1, .deviceFiles = {path.string()}};
}

// The commands the simulator took (or refused), as its record says them.
std::vector<std::string> setAddressLines(const lab::LabFixture& lab) {
    std::vector<std::string> taken;
    for (const auto& line : lab.recordLines(0, "set-address"))
        taken.push_back(line.substr(line.find("set-address")));
    return taken;
}

TEST_F(PlanLab, APeerThatAnswersForADeviceThatStayedIsNeverTakenForIt) {
    // A never takes a change: it stays at .10, and its twin answers with A's MAC at the
    // address it was given.
    LAB_OPEN(lab, twoDevices(home_, "false-move", ""));

    CliRun setIp = cli(lab, {"set-ip", mac(1), "198.18.0.50", "--verify-timeout", "1"});
    EXPECT_EQ(setIp.code, 4) << setIp.err;
    EXPECT_NE(setIp.err.find("its MAC answers at 198.18.0.50 and at 198.18.0.10 too"),
              std::string::npos)
        << setIp.err;
    EXPECT_NE(setIp.out.find("verified  no"), std::string::npos) << setIp.out;

    // Afresh, a plan that moves A on and B onto A's address: A is not verified, and
    // nothing is sent onto .10, where A still answers.
    ASSERT_TRUE(lab.restartSim(0));
    const std::string plan =
        writePlan("mac,ip\n" + mac(1) + ",198.18.0.60\n" + mac(2) + ",198.18.0.10\n");
    CliRun apply = cli(lab, {"apply", plan, "--verify-timeout", "1", "--csv"});
    EXPECT_EQ(apply.code, 1) << apply.err;
    std::vector<std::string> rows;
    std::istringstream lines(apply.out);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 3u) << apply.out;
    EXPECT_NE(rows[1].find(",not-verified,"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("its MAC answers at two addresses"), std::string::npos) << rows[1];
    EXPECT_NE(
        rows[2].find(",not-sent,\"" + mac(1) + ", which holds 198.18.0.10, was not seen to move"),
        std::string::npos)
        << rows[2];

    EXPECT_EQ(lab.recordLines(0, "mac=" + mac(1) +
                                     " old=198.18.0.10/18 new=198.18.0.50/24 "
                                     "mask=255.255.255.0 false-move")
                  .size(),
              1u);
    EXPECT_EQ(lab.recordLines(0, "mac=" + mac(1) +
                                     " old=198.18.0.10/18 new=198.18.0.60/24 "
                                     "mask=255.255.255.0 false-move")
                  .size(),
              1u);
    EXPECT_EQ(lab.recordLines(0, "mac=" + mac(2)).size(), 0u) << "B was sent somewhere";
    EXPECT_EQ(addresses(lab)[mac(2)], "198.18.0.11");
}

// The process id of the command line program that was given argument (an exact
// argument: the test's own plan file, so that another test's program is never taken
// for it), or 0 when there is none.
pid_t processWithArgument(const std::string& argument) {
    const std::string wanted = '\0' + argument + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)), {});
        if (line.find(VELMORA_CLI) != std::string::npos && line.find(wanted) != std::string::npos)
            return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
}

TEST_F(PlanLab, SigintWhileADeviceIsOnItsDetourLeavesItThereSaidAndARerunFinishes) {
    // A swap; B takes 300 ms to answer at its new address.
    LAB_OPEN(lab, twoDevices(home_, "", "apply-delay=300"));
    const std::string plan =
        writePlan("mac,ip\n" + mac(1) + ",198.18.0.11\n" + mac(2) + ",198.18.0.10\n");

    CliRun apply;
    std::thread applying([&] { apply = cli(lab, {"apply", plan, "--csv"}); });
    // The moment: A is on its detour and B's command has gone out.
    const bool bSent = lab.waitForRecord(0, "set-address mac=" + mac(2), 20000);
    pid_t pid = bSent ? processWithArgument(plan) : 0;
    if (pid > 0) ::kill(pid, SIGINT);
    applying.join();
    ASSERT_TRUE(bSent);
    ASSERT_GT(pid, 0);

    EXPECT_EQ(apply.code, 1) << apply.err;
    EXPECT_EQ(apply.out,
              "line,mac,from,to,mask,network,mask_note,adapter,result,detail\r\n"
              "2," +
                  mac(1) + ",198.18.0.10,198.18.0.11," + kMaskColumns +
                  ",lab0,not-sent,on detour 198.18.0.254; run the plan again\r\n"
                  "3," +
                  mac(2) + ",198.18.0.11,198.18.0.10," + kMaskColumns + ",lab0,changed,\r\n");
    EXPECT_NE(apply.err.find("stopped on request; no further change was sent."), std::string::npos)
        << apply.err;
    EXPECT_EQ(setAddressLines(lab).size(), 2u) << "a change went out after the interrupt";
    EXPECT_EQ(addresses(lab)[mac(1)], "198.18.0.254");

    // The PC's neighbour entry for .11 still names the segment, from B's time there; it
    // is forgotten here, so that the rerun's probe asks afresh.
    std::string output;
    ASSERT_EQ(lab.runInPc({"ip", "neigh", "flush", "all"}, &output), 0) << output;
    CliRun again = cli(lab, {"apply", plan});
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(again.err, "velmora-cli: 2 rows: 1 changed, 1 already\n");
    EXPECT_EQ(addresses(lab), (std::map<std::string, std::string>{{mac(1), "198.18.0.11"},
                                                                  {mac(2), "198.18.0.10"}}));
}

TEST_F(PlanLab, ARefusedPlanAndADryRunSendNoChange) {
    LAB_OPEN(lab, site());

    const std::string refused = writePlan("mac,ip\n" + mac(1) + ",198.18.0.11\n" + mac(1) +
                                          ",198.18.0.12\n" + mac(2) + ",198.18.0.x\n");
    CliRun r = cli(lab, {"apply", refused});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velmora-cli: line 3: the MAC address " + mac(1) +
                         " is also on line 2\n"
                         "velmora-cli: line 4: not an IPv4 address: 198.18.0.x\n"
                         "velmora-cli: the plan was refused; nothing was sent.\n");

    CliRun dry = cli(lab, {"apply", fullPlan(), "--dry-run"});
    EXPECT_EQ(dry.code, 1) << dry.err;
    EXPECT_NE(dry.out.find("Steps it would send, in order:\n"
                           "  1. " +
                           mac(1) + "  198.18.0.10 -> 198.18.0.254  on lab0  (detour)\n"),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("  5. " + mac(1) +
                           "  198.18.0.254 -> 198.18.0.11  on lab0  (from the detour)  after "
                           "step 3\n"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(dry.err.rfind("velmora-cli: dry run, no address change sent: 8 rows:", 0), 0u)
        << dry.err;

    EXPECT_TRUE(lab.recordLines(0, "len=22").empty()) << "an address change was sent";
    EXPECT_TRUE(lab.recordLines(0, "set-address").empty());
}

// Plans as installers have them: a workbook saved under a .csv name, a file in
// Windows-1252, a folder, a file this user may not read. Each is refused before anything
// goes on the wire, not even a scan request. One separated by semicolons is carried out.
TEST_F(PlanLab, PlansThatCannotBeReadSendNothingAndSemicolonsAreRead) {
    LAB_OPEN(lab, site());
    auto planFile = [this](const std::string& name, const std::string& text, unsigned mode) {
        const auto path = home_ / name;
        std::ofstream(path, std::ios::binary) << text;
        std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
        return path.string();
    };
    const std::string usage =
        "Usage: velmora-cli apply PLAN [--pool FIRST-LAST] [--mask class|adapter|MASK] "
        "[--dry-run] [--force] [--verify-timeout S] [--wait MS] [--report FILE.html] "
        "[--json | --csv] "
        "[-v]\n";
    const std::string refusal = "velmora-cli: the plan was refused; nothing was sent.\n";
    const std::string secret = planFile("secret.csv", "mac,ip\n", 0600);
    const struct {
        const char* what;
        std::string path;
        uid_t user;
        std::string err;
    } cases[] = {
        {"a workbook",
         planFile("site.csv", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml",
                  0644),
         0, "velmora-cli: line 1: not a text CSV file (an Excel workbook?)\n" + refusal},
        {"Windows-1252",
         planFile("site-1252.csv", "mac;ip;name\r\n" + mac(8) + ";198.18.0.61;Geb\xE4ude\r\n",
                  0644),
         0, "velmora-cli: line 2: not UTF-8 (save the plan as CSV UTF-8)\n" + refusal},
        {"a folder", home_.string(), 0,
         "velmora-cli: cannot read the plan " + home_.string() + ": is a folder\n" + usage},
        {"a file this user may not read", secret, 1500,
         "velmora-cli: cannot read the plan " + secret + ": Permission denied\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CliRun r = runInPc(lab, {VELMORA_CLI, "apply", c.path}, {.user = c.user});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(lab.recordLines(0, "len=").empty()) << "something was sent";

    const std::string semicolons =
        planFile("site-semicolons.csv", "MAC;IP;Name\r\n" + mac(6) + ";198.18.0.45;Dev6\r\n", 0644);
    CliRun applied = cli(lab, {"apply", semicolons, "--csv"});
    EXPECT_EQ(applied.code, 0) << applied.err;
    EXPECT_EQ(applied.out,
              "line,mac,from,to,mask,network,mask_note,adapter,result,detail\r\n2," + mac(6) +
                  ",198.18.0.40,198.18.0.45,255.255.255.0,198.18.0.0/18,narrower than lab0's "
                  "network 198.18.0.0/18,lab0,changed,\r\n");
    EXPECT_FALSE(lab.recordLines(0, "len=12").empty()) << "the record shows what was sent";
}

}  // namespace
