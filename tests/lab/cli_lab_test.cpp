// velmora-cli as a program, run inside the PC namespace of a private lab against
// tarvik-sim devices and the kernel's ICMP: every command and every exit code,
// and the address change end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Frame.h"
#include "LabCli.h"

using nlohmann::json;

namespace {

using lab::bytesOf;
using lab::CliRun;
using lab::hexOf;

// velmora-cli with args in the lab's PC namespace (cli); stdout and stderr apart.
class CliLab : public lab::CliLabTest {
  protected:
    // The base class keeps the program's path, so cli(lab, args) in the tests below names only the
    // arguments.
    CliLab() : CliLabTest(VELMORA_CLI) {}

    // Runs velmora-cli with args in the lab's PC namespace as the user and group uid,
    // with no supplementary groups and hence no capabilities.
    CliRun cliAsUser(const lab::LabFixture& lab, uid_t uid, const std::vector<std::string>& args) {
        // The program writes its journal under home_, so that folder must belong to uid before the
        // run. If the hand-over fails, nothing is run and the caller gets an empty CliRun, on
        // which its checks of the output then fail.
        if (!giveHomeAndJournalTo(uid)) return {};
        return cli(lab, args, {.user = uid});
    }

    // Read afresh from disk at each call, so call it after the run whose entry is wanted. The text
    // holds the entries of every earlier run in the same home folder too.
    std::string errorJournal() const { return slurp(home_ / "Tarvik_Data" / "Error_Velmora.log"); }
};

// Segment 0 of 198.18.0.0/18 (PC 198.18.0.1) with three devices of known names.
std::string writeDeviceFile(const std::filesystem::path& folder) {
    // The devices stand out of MAC order on purpose of the sorting check: 00-11 comes before 00-0A
    // here and after it in a scan. The versions {1, 0, 2, 3} are listed as firmware 2.3 and
    // hardware 1.0. With a leading 0, {0, 7, 9, 3} is listed as firmware 7.3 with hardware "-.-",
    // and the 9 is not shown. The first name holds the single byte E9, a comma and quotes, to
    // exercise the conversion to UTF-8 and the quoting in CSV.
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
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is therefore complete before the path goes to the lab.
    std::ofstream(path) << devices.dump(2);
    return path.string();
}

lab::LabOptions oneSegment(const std::string& deviceFile) {
    return {.segments = 1, .deviceFiles = {deviceFile}};
}

// The three output forms are checked against the same devices, so a difference between them comes
// from the formatting and not from what was found.
TEST_F(CliLab, ScanListsTheDevicesInMacOrderInEveryForm) {
    LAB_OPEN(lab, oneSegment(writeDeviceFile(home_)));
    // The addresses in the device file are fixed and reachable only if the PC sits in the same
    // /18. A different PC address would make every expectation below meaningless, so the test
    // stops here.
    ASSERT_EQ(lab.pcAddress(0), "198.18.0.1");

    CliRun table = cli(lab, {"scan"});
    EXPECT_EQ(table.code, 0) << table.err;
    // Columns are as wide as their widest value plus two spaces, counted in characters and not in
    // bytes. The first device's name has 10 characters but 11 bytes in UTF-8, and its row still
    // puts lab0 in the same column as "Pump" followed by 8 spaces.
    EXPECT_EQ(table.out,
              "MAC Address        IP Address   Type  Ver FW  Ver HW  Name        Network\n"
              "00-0A-22-33-44-55  198.18.0.11  7.1   7.3     -.-     Pump        lab0\n"
              "00-11-22-33-44-55  198.18.0.10  5.2   2.3     1.0     Caf\xC3\xA9, \"1\".  lab0\n"
              "02-56-4C-00-00-07  198.18.0.12  5.2   2.3     1.0     Valve       lab0\n");

    CliRun asJson = cli(lab, {"scan", "--json"});
    EXPECT_EQ(asJson.code, 0);
    json j = json::parse(asJson.out);
    ASSERT_EQ(j["devices"].size(), 3u);
    // Index 1 is the device written first in the file, as 00-0A sorts before 00-11. In JSON
    // "adapter" is the PC's local address, where the table shows the interface name.
    EXPECT_EQ(j["devices"][1], (json{{"mac", "00-11-22-33-44-55"},
                                     {"ip", "198.18.0.10"},
                                     {"type", "5.2"},
                                     {"firmware", "2.3"},
                                     {"hardware", "1.0"},
                                     {"name", "Caf\xC3\xA9, \"1\"."},
                                     {"adapter", "198.18.0.1"}}));

    CliRun csv = cli(lab, {"scan", "--csv", "--wait", "300"});
    EXPECT_EQ(csv.code, 0);
    // Lines end in CRLF. The name with a comma and quotes is put in quotes with its own quotes
    // doubled, so \"1\" becomes \"\"1\"\"; the plain names stay bare.
    EXPECT_EQ(csv.out,
              "mac,ip,type,firmware,hardware,name,adapter\r\n"
              "00-0A-22-33-44-55,198.18.0.11,7.1,7.3,-.-,Pump,198.18.0.1\r\n"
              "00-11-22-33-44-55,198.18.0.10,5.2,2.3,1.0,\"Caf\xC3\xA9, \"\"1\"\".\",198.18.0.1\r\n"
              "02-56-4C-00-00-07,198.18.0.12,5.2,2.3,1.0,Valve,198.18.0.1\r\n");

    // Three scans, three requests: exactly the 12 bytes of the scan request each.
    EXPECT_EQ(lab.recordLines(0, "hex=" + hexOf(buildScanRequest())).size(), 3u);

    // This scan sends a fourth request, so it has to come after the count of three above. With -v
    // the progress text goes to stderr, which leaves stdout as JSON that still parses and equals
    // the first JSON scan.
    CliRun verbose = cli(lab, {"scan", "-v", "--json"});
    EXPECT_EQ(verbose.code, 0);
    EXPECT_NE(verbose.err.find("Sending a datagram..."), std::string::npos) << verbose.err;
    EXPECT_EQ(json::parse(verbose.out), j);
}

TEST_F(CliLab, ScanAndAdaptersAcrossTwoSegments) {
    LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 2});

    CliRun scan = cli(lab, {"scan", "--json"});
    EXPECT_EQ(scan.code, 0) << scan.err;
    std::vector<std::vector<std::string>> listed;
    // The parsed document needs a name of its own. Looping over json::parse(...)["devices"]
    // directly would walk through a reference into a temporary that is already destroyed.
    const json found = json::parse(scan.out);
    for (const auto& d : found["devices"]) listed.push_back({d["mac"], d["ip"], d["adapter"]});
    // The fourth byte of a generated MAC is the segment number, so MAC order also groups the
    // devices by segment. The third value ties each device to the local address that heard it.
    EXPECT_EQ(listed, (std::vector<std::vector<std::string>>{
                          {"02-56-4C-00-00-00", "198.18.0.2", "198.18.0.1"},
                          {"02-56-4C-00-00-01", "198.18.0.3", "198.18.0.1"},
                          {"02-56-4C-01-00-00", "198.18.64.2", "198.18.64.1"},
                          {"02-56-4C-01-00-01", "198.18.64.3", "198.18.64.1"}}));

    CliRun adapters = cli(lab, {"adapters", "--json"});
    EXPECT_EQ(adapters.code, 0) << adapters.err;
    json list = json::parse(adapters.out)["adapters"];
    // The loop below indexes the list, so a wrong size must end the test here.
    ASSERT_EQ(list.size(), 2u) << adapters.out;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(list[k]["name"], lab.pcInterface(k));
        EXPECT_EQ(list[k]["ip"], lab.pcAddress(k));
        // This is the class mask of a 198.x address, not the mask of the lab's /18, which would be
        // 255.255.192.0. The set-ip tests below meet the same class mask.
        EXPECT_EQ(list[k]["mask"], "255.255.255.0");
        // The test cannot foretell the PC's MAC, so it checks the length alone: 6 pairs of digits
        // and 5 separators make 17.
        EXPECT_EQ(list[k]["mac"].get<std::string>().size(), 17u);
        EXPECT_TRUE(list[k].contains("description"));
    }
    CliRun csv = cli(lab, {"adapters", "--csv"});
    EXPECT_EQ(csv.code, 0);
    // rfind with position 0 looks for a match at the start and nowhere else, which makes this a
    // prefix test. The text stops before the MAC, which differs from lab to lab.
    EXPECT_EQ(csv.out.rfind("name,ip,mask,mac,description\r\nlab0,198.18.0.1,255.255.255.0,", 0),
              0u)
        << csv.out;
}

TEST_F(CliLab, ScanWithNothingAnsweringIsNoFailure) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 0});
    CliRun r = cli(lab, {"scan", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // With no device found the key is still there with an empty array, so a script can loop over
    // it without a special case.
    EXPECT_EQ(json::parse(r.out), (json{{"devices", json::array()}}));
    // The advice goes to stderr, so stdout stays valid JSON.
    EXPECT_EQ(r.err,
              "velmora-cli: no device answered the scan request sent from 198.18.0.1.\n"
              "A host firewall can drop the devices' replies, which come from UDP port 7010.\n");
}

TEST_F(CliLab, ProbeAsksTheKernel) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1});
    CliRun used = cli(lab, {"probe", "198.18.0.2"});
    // Exit code 0 means that the probe reached a verdict, whichever it is: the used address here
    // and the free one below both give 0. A script has to read the output to tell them apart.
    EXPECT_EQ(used.code, 0);
    EXPECT_EQ(used.out, "in use\n");
    CliRun free = cli(lab, {"probe", "198.18.0.200", "--json"});
    EXPECT_EQ(free.code, 0);
    // Silence is "answered": false with a null reason. Where no echo could be sent, "answered" is
    // null instead and the reason says why, as the case without a route shows.
    EXPECT_EQ(json::parse(free.out),
              (json{{"address", "198.18.0.200"}, {"answered", false}, {"reason", nullptr}}));
    // With three of the four parts the address is a usage error, code 2, which is kept apart from
    // code 1 for a probe that cannot tell.
    CliRun bad = cli(lab, {"probe", "198.18.0"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.out, "");

    // The PC namespace has no route beyond its own segments: the echo cannot leave.
    CliRun noRoute = cli(lab, {"probe", "203.0.113.5"});
    EXPECT_EQ(noRoute.code, 1) << noRoute.err;
    EXPECT_EQ(noRoute.out, "cannot tell: there is no route to 203.0.113.5\n");
    CliRun noRouteJson = cli(lab, {"probe", "203.0.113.5", "--json"});
    EXPECT_EQ(noRouteJson.code, 1);
    EXPECT_EQ(json::parse(noRouteJson.out), (json{{"address", "203.0.113.5"},
                                                  {"answered", nullptr},
                                                  {"reason", "there is no route to 203.0.113.5"}}));
}

// Where the namespace's ping group range leaves the user out and the user has no
// cap_net_raw, no echo can be sent: the probe cannot tell, and set-ip changes nothing.
TEST_F(CliLab, UserWithoutIcmpCannotTellAndSetIpSendsNothing) {
    LAB_OPEN(lab, oneSegment(writeDeviceFile(home_)));
    // The setting belongs to the lab's PC namespace alone.
    ASSERT_EQ(lab.runInPc({"sysctl", "-qw", "net.ipv4.ping_group_range=1 0"}), 0);
    // The range "1 0" set above has its low end over its high end, so it takes in no group, and
    // the group of this id is left out like the rest.
    constexpr uid_t kUser = 1500;

    // 198.18.0.12 is Valve's and answers.
    CliRun probe = cliAsUser(lab, kUser, {"probe", "198.18.0.12"});
    // The address is in use, yet the answer must not be "free" just because no echo came back: a
    // request that was not sent proves nothing.
    EXPECT_EQ(probe.code, 1) << probe.err;
    EXPECT_EQ(probe.out.rfind("cannot tell: ", 0), 0u) << probe.out;
    EXPECT_NE(probe.out.find("net.ipv4.ping_group_range"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("cap_net_raw"), std::string::npos) << probe.out;
    // The journal can hold this entry because cliAsUser gave the folder to the user before the
    // run.
    EXPECT_NE(errorJournal().find("\tUnable to open handle.\n"), std::string::npos);

    CliRun probeJson = cliAsUser(lab, kUser, {"probe", "198.18.0.12", "--json"});
    EXPECT_EQ(probeJson.code, 1);
    EXPECT_EQ(json::parse(probeJson.out)["answered"], nullptr);

    // Without --force an unanswered question counts against the change. The target belongs to
    // another device, so sending here would give two devices one address.
    CliRun setIp = cliAsUser(lab, kUser, {"set-ip", "00-11-22-33-44-55", "198.18.0.12", "--json"});
    EXPECT_EQ(setIp.code, 1) << setIp.err;
    EXPECT_NE(setIp.err.find("(--force changes the address all the same)"), std::string::npos)
        << setIp.err;
    // "not checked" means that the probe was tried and could not tell. A probe left out because of
    // --force reads "skipped" instead, as a later test shows.
    EXPECT_EQ(json::parse(setIp.out)["probe"], "not checked");
    EXPECT_EQ(json::parse(setIp.out)["sent"], false);
    // The scan went out and was answered; no address change followed it.
    EXPECT_FALSE(lab.recordLines(0, "hex=" + hexOf(buildScanRequest())).empty());
    // The simulator records the length of what it receives. An address change is 22 bytes long and
    // a scan request 12, so "len=22" picks out address changes. The next check looks for the
    // record of a device taking one.
    EXPECT_TRUE(lab.recordLines(0, "len=22").empty()) << "an address change was sent";
    EXPECT_TRUE(lab.recordLines(0, "set-address").empty());

    // Root may open a raw socket there all the same.
    CliRun asRoot = cli(lab, {"probe", "198.18.0.12"});
    // The same probe succeeds as root, so the failures above come from the user's missing right
    // and not from the address or the lab.
    EXPECT_EQ(asRoot.code, 0) << asRoot.err;
    EXPECT_EQ(asRoot.out, "in use\n");
}

TEST_F(CliLab, SetIpRefusesAddressesNoDeviceCanHold) {
    LAB_OPEN(lab, oneSegment(writeDeviceFile(home_)));
    // Under the adapter's class mask 255.255.255.0.
    for (const char* address : {"198.18.0.0", "198.18.0.255", "127.0.0.1", "224.0.0.1"}) {
        CliRun r = cli(lab, {"set-ip", "00-11-22-33-44-55", address, "--force"});
        EXPECT_EQ(r.code, 2) << address << ": " << r.err;
        EXPECT_NE(r.err.find(address), std::string::npos) << r.err;
    }
    // One check after the loop covers all four attempts, as the records add up over the life of
    // the lab.
    EXPECT_TRUE(lab.recordLines(0, "len=22").empty()) << "an address change was sent";
}

TEST_F(CliLab, SetIpMovesTheDeviceAndVerifiesIt) {
    LAB_OPEN(lab, oneSegment(writeDeviceFile(home_)));

    // The MAC goes in with colons and comes out with dashes. The new address lies in the lab's
    // network and no device holds it, so the probe can say "free".
    CliRun r = cli(lab, {"set-ip", "00:11:22:33:44:55", "198.18.0.50", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The whole object is compared, so a key added to or dropped from the output fails here.
    // "network" is the adapter's real /18, while "mask" is the class mask that was sent.
    EXPECT_EQ(json::parse(r.out), (json{{"mac", "00-11-22-33-44-55"},
                                        {"address", "198.18.0.50"},
                                        {"adapter", "lab0"},
                                        {"network", "198.18.0.0/18"},
                                        {"mask", "255.255.255.0"},
                                        {"probe", "free"},
                                        {"sent", true},
                                        {"verified", true},
                                        {"failed_adapters", json::array()}}));
    // The exact 22 bytes reached the device: its MAC, the new address, the class mask.
    const ByteArray command = buildSetAddressCommand(
        {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, bytesOf("198.18.0.50"), bytesOf("255.255.255.0"));
    EXPECT_EQ(hexOf(command),
              "002a0001000e001122334455c6120032ffffff00" + hexOf({command[20], command[21]}));
    auto rx = lab.recordLines(0, "hex=" + hexOf(command));
    // Exactly one record: the command is not repeated on the way to the device.
    ASSERT_EQ(rx.size(), 1u);
    EXPECT_NE(rx[0].find("len=22"), std::string::npos) << rx[0];
    // The device had a /18 and now has a /24, because it takes over the mask in the command along
    // with the address.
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
    // The lower-case MAC is printed in upper case. The mask line carries a remark because the /24
    // that was sent does not match the adapter's /18.
    EXPECT_EQ(text.out,
              "mac       00-0A-22-33-44-55\n"
              "address   198.18.0.51\n"
              "adapter   lab0 (198.18.0.1, network 198.18.0.0/18)\n"
              "mask      255.255.255.0 (narrower than lab0's network 198.18.0.0/18)\n"
              "probe     free\n"
              "sent      yes\n"
              "verified  yes\n");
}

TEST_F(CliLab, SetIpRefusesAnAddressInUseUnlessForced) {
    LAB_OPEN(lab, oneSegment(writeDeviceFile(home_)));

    // 198.18.0.12 is Valve's: the kernel in its namespace answers the echo.
    CliRun refused = cli(lab, {"set-ip", "00-11-22-33-44-55", "198.18.0.12"});
    // Code 3 stands for an address in use, so a script can tell this refusal from a usage error
    // (2) or a probe that cannot tell (1).
    EXPECT_EQ(refused.code, 3);
    EXPECT_NE(refused.err.find("This IP Address is already used in your network."),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(lab.recordLines(0, "len=22").empty()) << "nothing was sent";

    // --force leaves the probe out and --no-verify the check afterwards. The output says so with
    // "skipped" and null, which keeps them apart from a probe that found the address free and a
    // check that failed.
    CliRun forced = cli(
        lab, {"set-ip", "00-11-22-33-44-55", "198.18.0.12", "--force", "--no-verify", "--json"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(json::parse(forced.out)["probe"], "skipped");
    EXPECT_EQ(json::parse(forced.out)["verified"], nullptr);
    // With --no-verify the program does not wait for the device, so its record may come later than
    // the exit. The wait has to stand before the count below, which could otherwise run too early.
    EXPECT_TRUE(lab.waitForRecord(0, "set-address mac=00-11-22-33-44-55", 5000));
    // The count covers both runs: the refused one added nothing and the forced one sent a single
    // command.
    EXPECT_EQ(lab.recordLines(0, "len=22").size(), 1u);
}

TEST_F(CliLab, SetIpOntoThePcsOwnAddressIsSentButNotVerified) {
    LAB_OPEN(lab, oneSegment(writeDeviceFile(home_)));
    // The device takes the PC's own address, so its answers never leave its segment.
    CliRun r = cli(lab, {"set-ip", "02-56-4C-00-00-07", "198.18.0.1", "--force", "--json"});
    // Code 4 is for a change that was sent but not confirmed. It is no proof that the device kept
    // its old address: the record checked at the end shows that it took the new one.
    EXPECT_EQ(r.code, 4) << r.err;
    json j = json::parse(r.out);
    EXPECT_EQ(j["sent"], true);
    EXPECT_EQ(j["verified"], false);
    EXPECT_NE(r.err.find("did not answer"), std::string::npos) << r.err;
    EXPECT_EQ(lab.recordLines(0, "set-address mac=02-56-4C-00-00-07").size(), 1u);
}

TEST_F(CliLab, SetIpFailuresExitWithTheirCodes) {
    LAB_OPEN(lab, oneSegment(writeDeviceFile(home_)));

    // No device has a MAC ending in 66. The address is free and valid, so code 5 can only come
    // from the missing device.
    CliRun unknown = cli(lab, {"set-ip", "00-11-22-33-44-66", "198.18.0.50", "--json"});
    EXPECT_EQ(unknown.code, 5);
    EXPECT_NE(unknown.err.find("00-11-22-33-44-66"), std::string::npos);
    // A device that was not found still yields a JSON result with "sent": false, unlike the usage
    // errors below, which leave stdout empty.
    EXPECT_EQ(json::parse(unknown.out)["sent"], false);

    // A malformed address is a usage error with its reason; the journal keeps its entry.
    CliRun malformed = cli(lab, {"set-ip", "00-11-22-33-44-55", "198.18.0.256"});
    // 256 is one more than an octet can hold.
    EXPECT_EQ(malformed.code, 2);
    EXPECT_EQ(malformed.err, "velmora-cli: The address 198.18.0.256 is not valid.\n");
    EXPECT_NE(errorJournal().find("IP Address bad format : 198.18.0.256"), std::string::npos);

    CliRun noAdapter =
        cli(lab, {"set-ip", "00-11-22-33-44-55", "198.18.0.50", "--adapter", "eth9"});
    EXPECT_EQ(noAdapter.code, 2);
    // The message names the adapters there are, so the user can correct the option.
    EXPECT_NE(noAdapter.err.find("lab0"), std::string::npos) << noAdapter.err;

    // This MAC has five pairs instead of six.
    CliRun usage = cli(lab, {"set-ip", "00-11-22-33-44", "198.18.0.50"});
    EXPECT_EQ(usage.code, 2);
    EXPECT_EQ(usage.out, "");
    // Checked last, so it holds for the four failed runs together.
    EXPECT_TRUE(lab.recordLines(0, "len=22").empty()) << "nothing was sent";
}

TEST_F(CliLab, SetIpChoosesAmongSeveralAdapters) {
    LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 1});

    // Without --adapter: the adapter whose address heard the device.
    CliRun heard = cli(lab, {"set-ip", "02-56-4C-01-00-00", "198.18.64.49", "--json"});
    EXPECT_EQ(heard.code, 0) << heard.err;
    EXPECT_EQ(json::parse(heard.out)["adapter"], "lab1");
    EXPECT_EQ(json::parse(heard.out)["verified"], true);

    // --adapter takes either the interface name or the local address, and both are reported as
    // lab1.
    for (const std::string& adapter : {std::string("lab1"), std::string("198.18.64.1")}) {
        const std::string address = adapter == "lab1" ? "198.18.64.50" : "198.18.64.51";
        CliRun r =
            cli(lab, {"set-ip", "02-56-4C-01-00-00", address, "--adapter", adapter, "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(json::parse(r.out)["adapter"], "lab1");
        EXPECT_EQ(json::parse(r.out)["verified"], true);
    }
}

// ---- Two halls: 10.20.30.0/24 on lab0 and 172.16.5.0/24 on lab1, one device each
// (02-56-4C-00-00-00 at 10.20.30.2, 02-56-4C-01-00-00 at 172.16.5.2).

lab::LabOptions twoHalls() {
    return {.segments = 2, .devicesPerSegment = 1, .ranges = {"10.20.30.0/24", "172.16.5.0/24"}};
}

TEST_F(CliLab, SetIpRefusesTheNetworkAndBroadcastAddressOfASlash25Adapter) {
    // A /25 from .128 runs to .255, so the PC gets .129 and the two ends of the range are the
    // addresses refused below.
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 1, .ranges = {"10.20.30.128/25"}});
    ASSERT_EQ(lab.pcAddress(0), "10.20.30.129");
    // The class mask 255.0.0.0 alone would let both through.
    const std::pair<const char*, const char*> cases[] = {
        {"10.20.30.128",
         "velmora-cli: The address 10.20.30.128 is the network address of lab0's "
         "network 10.20.30.128/25.\n"},
        {"10.20.30.255",
         "velmora-cli: The address 10.20.30.255 is the broadcast address of "
         "lab0's network 10.20.30.128/25.\n"},
    };
    for (const auto& [address, message] : cases) {
        // Both rounds expect the same code and text. The message offers no --force, since that
        // option does not help here.
        for (bool force : {false, true}) {
            std::vector<std::string> args = {"set-ip", "02-56-4C-00-00-00", address};
            if (force) args.push_back("--force");
            CliRun r = cli(lab, args);
            EXPECT_EQ(r.code, 2) << address;
            EXPECT_EQ(r.err, message) << address;
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_TRUE(lab.recordLines(0, "len=22").empty()) << "an address change was sent";
}

TEST_F(CliLab, SetIpKeepsADeviceOnItsNetworkUnlessForced) {
    LAB_OPEN(lab, twoHalls());
    ASSERT_EQ(lab.pcAddress(0), "10.20.30.1");

    // A HallB address through HallB's adapter: the device answered on HallA.
    CliRun other = cli(lab, {"set-ip", "02-56-4C-00-00-00", "172.16.5.99", "--adapter", "lab1"});
    EXPECT_EQ(other.code, 2);
    EXPECT_EQ(other.err,
              "velmora-cli: The device answered on lab0 (10.20.30.1), not in lab1's network "
              "172.16.5.0/24.\n(--force changes the address all the same.)\n");
    // A HallB address through the adapter that heard it.
    CliRun outside = cli(lab, {"set-ip", "02-56-4C-00-00-00", "172.16.5.99", "--json"});
    EXPECT_EQ(outside.code, 2);
    EXPECT_EQ(outside.out, "");
    EXPECT_EQ(outside.err,
              "velmora-cli: The address 172.16.5.99 lies outside lab0's network "
              "10.20.30.0/24.\n(--force changes the address all the same.)\n");
    // Both segments are looked at, because a command sent by mistake could have left through
    // either adapter.
    for (int k : {0, 1}) EXPECT_TRUE(lab.recordLines(k, "len=22").empty()) << "segment " << k;

    // Forced, it goes: lab1's class mask with it.
    CliRun forced = cli(lab, {"set-ip", "02-56-4C-00-00-00", "172.16.5.99", "--adapter", "lab1",
                              "--force", "--no-verify", "--json"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(json::parse(forced.out)["mask"], "255.255.0.0");
    // The record is expected on segment 0, where the device sits, although --adapter names lab1: a
    // forced command must still reach the device on the network that heard it. The new mask
    // arrives as /16.
    EXPECT_TRUE(lab.waitForRecord(0, "set-address mac=02-56-4C-00-00-00 old=10.20.30.2/24", 5000));
    EXPECT_TRUE(lab.waitForRecord(0, "new=172.16.5.99/16 mask=255.255.0.0", 5000));
}

TEST_F(CliLab, SetIpSendsTheMaskAskedForAndShowsTheOneSent) {
    LAB_OPEN(lab, twoHalls());
    CliRun byClass = cli(lab, {"set-ip", "02-56-4C-00-00-00", "10.20.30.77"});
    EXPECT_EQ(byClass.code, 0) << byClass.err;
    EXPECT_NE(byClass.out.find("adapter   lab0 (10.20.30.1, network 10.20.30.0/24)\n"
                               "mask      255.0.0.0 (wider than lab0's network 10.20.30.0/24)\n"),
              std::string::npos)
        << byClass.out;
    EXPECT_TRUE(lab.waitForRecord(0, "new=10.20.30.77/8 mask=255.0.0.0", 5000));

    CliRun own =
        cli(lab, {"set-ip", "02-56-4C-00-00-00", "10.20.30.78", "--mask", "255.255.255.0"});
    EXPECT_EQ(own.code, 0) << own.err;
    // The line break straight after the mask matters: a mask equal to the adapter's own carries no
    // remark.
    EXPECT_NE(own.out.find("mask      255.255.255.0\n"), std::string::npos) << own.out;
    // On the wire: the command's last four bytes before the checksum, as the device took them.
    const ByteArray command = buildSetAddressCommand(
        {0x02, 0x56, 0x4C, 0x00, 0x00, 0x00}, bytesOf("10.20.30.78"), bytesOf("255.255.255.0"));
    EXPECT_EQ(lab.recordLines(0, "hex=" + hexOf(command)).size(), 1u);
    EXPECT_TRUE(lab.waitForRecord(0, "new=10.20.30.78/24 mask=255.255.255.0", 5000));
}

TEST_F(CliLab, SetIpTakesEachMacFormPeopleWrite) {
    LAB_OPEN(lab, twoHalls());
    // Every round moves the same device, so each needs a fresh address, .60 to .64. An address
    // used twice would already be held by the device and be found in use.
    int last = 60;
    for (const char* mac : {"02564C000000", "0256.4c00.0000", " 02:56:4c:00:00:00 ",
                            "02-56-4C-00-00-00", "0256.4C00.0000"}) {
        const std::string address = "10.20.30." + std::to_string(last++);
        CliRun r = cli(lab, {"set-ip", mac, address, "--no-verify", "--json"});
        EXPECT_EQ(r.code, 0) << mac << ": " << r.err;
        EXPECT_EQ(json::parse(r.out)["mac"], "02-56-4C-00-00-00") << mac;
        // The slash after the address marks its end in the record. The wait is needed because
        // --no-verify returns before the device has confirmed anything.
        EXPECT_TRUE(lab.waitForRecord(0, "new=" + address + "/", 5000)) << mac;
    }
    // This has 12 digits too, but groups of four are accepted with dots and not with dashes. The
    // form is refused before anything is sent.
    CliRun bad = cli(lab, {"set-ip", "0256-4c00-0000", "10.20.30.70"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("12 hexadecimal digits"), std::string::npos) << bad.err;
}

TEST_F(CliLab, ScanNamesEachDevicesNetworkAndASilentOne) {
    // HallA's device answers; HallB's is there but does not.
    const auto hallA = home_ / "hallA.json";
    const auto hallB = home_ / "hallB.json";
    // As in writeDeviceFile, the temporary stream closes the file at the end of the statement,
    // before the lab opens it.
    std::ofstream(hallA) << json{
        {"devices",
         {{{"mac", "02-56-4C-00-00-00"},
           {"address", "10.20.30.2/24"},
           {"name", "Sim-0"}}}}}.dump();
    std::ofstream(hallB) << json{{"devices",
                                  {{{"mac", "02-56-4C-01-00-09"},
                                    {"address", "172.16.5.9/24"},
                                    {"behaviour", "silent"}}}}}
                                .dump();
    lab::LabOptions options = twoHalls();
    options.deviceFiles = {hallA.string(), hallB.string()};
    LAB_OPEN(lab, options);

    CliRun table = cli(lab, {"scan"});
    EXPECT_EQ(table.code, 0) << table.err;
    EXPECT_EQ(table.out.rfind("MAC Address        IP Address  ", 0), 0u) << table.out;
    // "Sim-0" is one character longer than "Name", so the heading is followed by three spaces, one
    // to fill the column and two between columns.
    EXPECT_NE(table.out.find("  Name   Network\n02-56-4C-00-00-00  10.20.30.2  "),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("  Sim-0  lab0\n"), std::string::npos) << table.out;
    // A segment where nothing answered is named when another one did answer, so a silent hall is
    // not taken for an empty one. The exit code stays 0.
    EXPECT_EQ(table.err, "velmora-cli: 1 device on lab0; none on lab1.\n");
    // CSV and JSON keep the local address as "adapter".
    CliRun csv = cli(lab, {"scan", "--csv"});
    EXPECT_EQ(csv.out.rfind("mac,ip,type,firmware,hardware,name,adapter\r\n", 0), 0u);
    EXPECT_NE(csv.out.find(",10.20.30.1\r\n"), std::string::npos) << csv.out;
    // The note is the same whatever the output form, and it stays on stderr, where it cannot spoil
    // the CSV.
    EXPECT_EQ(csv.err, table.err);
}

}  // namespace
