// velmora-cli as a program, run inside the PC namespace of a private lab against
// tarvik-sim devices and the kernel's ICMP: every command and every exit code,
// and the address change end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Frame.h"
#include "LabFixture.h"

using nlohmann::json;

namespace {

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using lab::bytesOf;
using lab::hexOf;

// A home folder of its own for each test, so that the journal lands where the test
// can read it.
class CliLab : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("velmora-cli-lab-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    // Runs velmora-cli with args in the lab's PC namespace; stdout and stderr apart.
    CliRun cli(const lab::LabFixture& lab, const std::vector<std::string>& args) {
        const std::string errFile = (home_ / "stderr").string();
        std::vector<std::string> argv = {
            "sh", "-c", "HOME='" + home_.string() + "' exec \"$0\" \"$@\" 2>'" + errFile + "'",
            VELMORA_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        CliRun r;
        r.code = lab.runInPc(argv, &r.out);
        r.err = slurp(errFile);
        return r;
    }

    std::string errorJournal() const { return slurp(home_ / "Tarvik_Data" / "Error_Velmora.log"); }

    std::filesystem::path home_;
};

// Segment 0 of 198.18.0.0/18 (PC 198.18.0.1) with three devices of known names.
std::string writeDeviceFile(const std::filesystem::path& folder) {
    json devices = {{"devices",
                     {{{"mac", "00-11-22-33-44-55"},
                       {"address", "198.18.0.10/18"},
                       {"type", {5, 2}},
                       {"versions", {1, 0, 2, 3}},
                       {"name_hex", "436166E92C202231222E"}},  // Caf<E9>, "1".
                      {{"mac", "00-0A-22-33-44-55"},
                       {"address", "198.18.0.11/18"},
                       {"type", {7, 1}},
                       {"versions", {0, 7, 9, 3}},
                       {"name", "Pump"}},
                      {{"mac", "02-56-4C-00-00-07"},
                       {"address", "198.18.0.12/18"},
                       {"type", {5, 2}},
                       {"versions", {1, 0, 2, 3}},
                       {"name", "Valve"}}}}};
    auto path = folder / "devices.json";
    std::ofstream(path) << devices.dump(2);
    return path.string();
}

lab::LabOptions oneSegment(const std::string& deviceFile) {
    lab::LabOptions o;
    o.segments = 1;
    o.deviceFiles = {deviceFile};
    return o;
}

lab::LabOptions generated(int segments, int devicesPerSegment) {
    lab::LabOptions o;
    o.segments = segments;
    o.devicesPerSegment = devicesPerSegment;
    return o;
}

TEST_F(CliLab, ScanListsTheDevicesInMacOrderInEveryForm) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(oneSegment(writeDeviceFile(home_)));
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_EQ(lab.pcAddress(0), "198.18.0.1");

    CliRun table = cli(lab, {"scan"});
    EXPECT_EQ(table.code, 0) << table.err;
    EXPECT_EQ(table.out,
              "MAC Address        IP Address   Type  Ver FW  Ver HW  Name\n"
              "00-0A-22-33-44-55  198.18.0.11  7.1   7.3     -.-     Pump\n"
              "00-11-22-33-44-55  198.18.0.10  5.2   2.3     1.0     Caf\xC3\xA9, \"1\".\n"
              "02-56-4C-00-00-07  198.18.0.12  5.2   2.3     1.0     Valve\n");

    CliRun asJson = cli(lab, {"scan", "--json"});
    EXPECT_EQ(asJson.code, 0);
    json j = json::parse(asJson.out);
    ASSERT_EQ(j["devices"].size(), 3u);
    EXPECT_EQ(j["devices"][1], (json{{"mac", "00-11-22-33-44-55"},
                                     {"ip", "198.18.0.10"},
                                     {"type", "5.2"},
                                     {"firmware", "2.3"},
                                     {"hardware", "1.0"},
                                     {"name", "Caf\xC3\xA9, \"1\"."}}));

    CliRun csv = cli(lab, {"scan", "--csv", "--wait", "300"});
    EXPECT_EQ(csv.code, 0);
    EXPECT_EQ(csv.out,
              "mac,ip,type,firmware,hardware,name\r\n"
              "00-0A-22-33-44-55,198.18.0.11,7.1,7.3,-.-,Pump\r\n"
              "00-11-22-33-44-55,198.18.0.10,5.2,2.3,1.0,\"Caf\xC3\xA9, \"\"1\"\".\"\r\n"
              "02-56-4C-00-00-07,198.18.0.12,5.2,2.3,1.0,Valve\r\n");

    // Three scans, three requests: exactly the 12 bytes of the scan request each.
    EXPECT_EQ(lab.recordLines(0, "hex=" + hexOf(buildScanRequest())).size(), 3u);

    CliRun verbose = cli(lab, {"scan", "-v", "--json"});
    EXPECT_EQ(verbose.code, 0);
    EXPECT_NE(verbose.err.find("Sending a datagram..."), std::string::npos) << verbose.err;
    EXPECT_EQ(json::parse(verbose.out), j);
}

TEST_F(CliLab, ScanAndAdaptersAcrossTwoSegments) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(generated(2, 2));
    ASSERT_TRUE(lab.ok()) << lab.error();

    CliRun scan = cli(lab, {"scan", "--json"});
    EXPECT_EQ(scan.code, 0) << scan.err;
    std::vector<std::pair<std::string, std::string>> listed;
    const json found = json::parse(scan.out);
    for (const auto& d : found["devices"]) listed.emplace_back(d["mac"], d["ip"]);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {"02-56-4C-00-00-00", "198.18.0.2"},
                          {"02-56-4C-00-00-01", "198.18.0.3"},
                          {"02-56-4C-01-00-00", "198.18.64.2"},
                          {"02-56-4C-01-00-01", "198.18.64.3"}}));

    CliRun adapters = cli(lab, {"adapters", "--json"});
    EXPECT_EQ(adapters.code, 0) << adapters.err;
    json list = json::parse(adapters.out)["adapters"];
    ASSERT_EQ(list.size(), 2u) << adapters.out;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(list[k]["name"], lab.pcInterface(k));
        EXPECT_EQ(list[k]["ip"], lab.pcAddress(k));
        EXPECT_EQ(list[k]["mask"], "255.255.255.0");
        EXPECT_EQ(list[k]["mac"].get<std::string>().size(), 17u);
        EXPECT_TRUE(list[k].contains("description"));
    }
    CliRun csv = cli(lab, {"adapters", "--csv"});
    EXPECT_EQ(csv.code, 0);
    EXPECT_EQ(csv.out.rfind("name,ip,mask,mac,description\r\nlab0,198.18.0.1,255.255.255.0,", 0),
              0u)
        << csv.out;
}

TEST_F(CliLab, ScanWithNothingAnsweringIsNoFailure) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(generated(1, 0));
    ASSERT_TRUE(lab.ok()) << lab.error();
    CliRun r = cli(lab, {"scan", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json::parse(r.out), (json{{"devices", json::array()}}));
}

TEST_F(CliLab, ProbeAsksTheKernel) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(generated(1, 1));
    ASSERT_TRUE(lab.ok()) << lab.error();
    CliRun used = cli(lab, {"probe", "198.18.0.2"});
    EXPECT_EQ(used.code, 0);
    EXPECT_EQ(used.out, "in use\n");
    CliRun free = cli(lab, {"probe", "198.18.0.200", "--json"});
    EXPECT_EQ(free.code, 0);
    EXPECT_EQ(json::parse(free.out), (json{{"address", "198.18.0.200"}, {"answered", false}}));
    CliRun bad = cli(lab, {"probe", "198.18.0"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.out, "");
}

TEST_F(CliLab, SetIpMovesTheDeviceAndVerifiesIt) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(oneSegment(writeDeviceFile(home_)));
    ASSERT_TRUE(lab.ok()) << lab.error();

    CliRun r = cli(lab, {"set-ip", "00:11:22:33:44:55", "198.18.0.50", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json::parse(r.out), (json{{"mac", "00-11-22-33-44-55"},
                                        {"address", "198.18.0.50"},
                                        {"adapter", "lab0"},
                                        {"probe", "free"},
                                        {"sent", true},
                                        {"verified", true}}));
    // The exact 22 bytes reached the device: its MAC, the new address, the class mask.
    const ByteArray command = buildSetAddressCommand(
        {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, bytesOf("198.18.0.50"), bytesOf("255.255.255.0"));
    EXPECT_EQ(hexOf(command),
              "002a0001000e001122334455c6120032ffffff00" + hexOf({command[20], command[21]}));
    auto rx = lab.recordLines(0, "hex=" + hexOf(command));
    ASSERT_EQ(rx.size(), 1u);
    EXPECT_NE(rx[0].find("len=22"), std::string::npos) << rx[0];
    EXPECT_EQ(lab.recordLines(0,
                              "set-address mac=00-11-22-33-44-55 old=198.18.0.10/18 "
                              "new=198.18.0.50/24")
                  .size(),
              1u);

    // The next scan lists it there; the kernel answers there.
    CliRun scan = cli(lab, {"scan", "--csv"});
    EXPECT_NE(scan.out.find("00-11-22-33-44-55,198.18.0.50,"), std::string::npos) << scan.out;
    EXPECT_EQ(cli(lab, {"probe", "198.18.0.50"}).out, "in use\n");

    CliRun text = cli(lab, {"set-ip", "00-0a-22-33-44-55", "198.18.0.51"});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out,
              "mac       00-0A-22-33-44-55\n"
              "address   198.18.0.51\n"
              "adapter   lab0 (198.18.0.1, mask 255.255.255.0)\n"
              "probe     free\n"
              "sent      yes\n"
              "verified  yes\n");
}

TEST_F(CliLab, SetIpRefusesAnAddressInUseUnlessForced) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(oneSegment(writeDeviceFile(home_)));
    ASSERT_TRUE(lab.ok()) << lab.error();

    // 198.18.0.12 is Valve's: the kernel in its namespace answers the echo.
    CliRun refused = cli(lab, {"set-ip", "00-11-22-33-44-55", "198.18.0.12"});
    EXPECT_EQ(refused.code, 3);
    EXPECT_NE(refused.err.find("This IP Address is already used in your network."),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(lab.recordLines(0, "len=22").empty()) << "nothing was sent";

    CliRun forced = cli(
        lab, {"set-ip", "00-11-22-33-44-55", "198.18.0.12", "--force", "--no-verify", "--json"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(json::parse(forced.out)["probe"], "skipped");
    EXPECT_EQ(json::parse(forced.out)["verified"], nullptr);
    EXPECT_TRUE(lab.waitForRecord(0, "set-address mac=00-11-22-33-44-55", 5000));
    EXPECT_EQ(lab.recordLines(0, "len=22").size(), 1u);
}

TEST_F(CliLab, SetIpOntoThePcsOwnAddressIsSentButNotVerified) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(oneSegment(writeDeviceFile(home_)));
    ASSERT_TRUE(lab.ok()) << lab.error();
    // The device takes the PC's own address, so its answers never leave its segment.
    CliRun r = cli(lab, {"set-ip", "02-56-4C-00-00-07", "198.18.0.1", "--force", "--json"});
    EXPECT_EQ(r.code, 4) << r.err;
    json j = json::parse(r.out);
    EXPECT_EQ(j["sent"], true);
    EXPECT_EQ(j["verified"], false);
    EXPECT_NE(r.err.find("did not answer"), std::string::npos) << r.err;
    EXPECT_EQ(lab.recordLines(0, "set-address mac=02-56-4C-00-00-07").size(), 1u);
}

TEST_F(CliLab, SetIpFailuresExitWithTheirCodes) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(oneSegment(writeDeviceFile(home_)));
    ASSERT_TRUE(lab.ok()) << lab.error();

    CliRun unknown = cli(lab, {"set-ip", "00-11-22-33-44-66", "198.18.0.50", "--json"});
    EXPECT_EQ(unknown.code, 5);
    EXPECT_NE(unknown.err.find("00-11-22-33-44-66"), std::string::npos);
    EXPECT_EQ(json::parse(unknown.out)["sent"], false);

    CliRun malformed = cli(lab, {"set-ip", "00-11-22-33-44-55", "198.18.0.256"});
    EXPECT_EQ(malformed.code, 1);
    EXPECT_NE(errorJournal().find("IP Address bad format : 198.18.0.256"), std::string::npos);

    CliRun noAdapter =
        cli(lab, {"set-ip", "00-11-22-33-44-55", "198.18.0.50", "--adapter", "eth9"});
    EXPECT_EQ(noAdapter.code, 2);
    EXPECT_NE(noAdapter.err.find("lab0"), std::string::npos) << noAdapter.err;

    CliRun usage = cli(lab, {"set-ip", "00-11-22-33-44", "198.18.0.50"});
    EXPECT_EQ(usage.code, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_TRUE(lab.recordLines(0, "len=22").empty()) << "nothing was sent";
}

TEST_F(CliLab, SetIpChoosesAmongSeveralAdapters) {
    LAB_SKIP_UNLESS_ROOT();
    lab::LabFixture lab(generated(2, 1));
    ASSERT_TRUE(lab.ok()) << lab.error();

    CliRun ask = cli(lab, {"set-ip", "02-56-4C-01-00-00", "198.18.64.50"});
    EXPECT_EQ(ask.code, 2);
    EXPECT_NE(ask.err.find("--adapter"), std::string::npos);
    EXPECT_NE(ask.err.find("lab0  198.18.0.1"), std::string::npos) << ask.err;
    EXPECT_NE(ask.err.find("lab1  198.18.64.1"), std::string::npos) << ask.err;
    EXPECT_EQ(ask.out, "");

    for (const std::string& adapter : {std::string("lab1"), std::string("198.18.64.1")}) {
        const std::string address = adapter == "lab1" ? "198.18.64.50" : "198.18.64.51";
        CliRun r =
            cli(lab, {"set-ip", "02-56-4C-01-00-00", address, "--adapter", adapter, "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(json::parse(r.out)["adapter"], "lab1");
        EXPECT_EQ(json::parse(r.out)["verified"], true);
    }
}

}  // namespace
