// Each command of the command line, run whole (parsing included) over the
// scripted platform: a responder plays the devices on one network.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "CliApp.h"
#include "CliTestRun.h"
#include "FakeSite.h"
#include "Frame.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "JournalPlatform.h"
#include "JournalPlatformFake.h"
#include "NetPlatformFake.h"
#include "OutputStream.h"
#include "ScratchFolder.h"

using namespace vcli;
using nlohmann::json;

namespace {

using testsupport::deviceFrame;
using testsupport::FakeDevice;
using testsupport::isScanRequest;

using clitest::Outcome;

class CliCommands : public clitest::CliSiteTest {
  protected:
    CliCommands() : CliSiteTest("velmora-cli-test") {}

    // The base class must go first: it resets the scripted platform, and adapters or echo answers
    // set before that would be lost. Some tests call netfake::reset and SetUp again in mid-test to
    // start over. That restores the script and the device list, but nothing here clears commands
    // or busyAddress.
    void SetUp() override {
        CliSiteTest::SetUp();
        auto& s = netfake::script();
        s.adapters = {netfake::adapter("eth0", {"192.168.1.10"})};
        // The lambda reads devices and busyAddress when an echo is sent, not when it is set up. A
        // device that set-ip has moved therefore answers at its new address and no longer at the
        // old one, and a test may set busyAddress after SetUp.
        s.echo.answers = [this](const std::string& target) {
            for (const auto& d : devices) {
                if (d.address == target) return true;
            }
            return target == busyAddress;
        };
        // Motor-A is devices[0] and Pump is devices[1], the reverse of their MAC order (00-0A
        // comes before 00-11). Printed lists therefore start with Pump, so an index into devices
        // is not an index into the output.
        devices = {testsupport::kMotorA,
                   {{0x00, 0x0A, 0x22, 0x33, 0x44, 0x55}, "192.168.1.21", "Pump"}};
    }

    // Devices answer a scan request, and take an address-change command meant for them.
    netfake::FakeExchange respond(const netfake::SentDatagram& sent) { return site_.respond(sent); }

    // Output and exit code are fresh for each run, but the folder is the test's own and stays. The
    // journal's files, the change history and the plans written there carry over from one run to
    // the next within a test.
    Outcome run(std::vector<std::string> args) {
        return clitest::runCommandLine(std::move(args), folder_.string());
    }

    // A second adapter beside eth0: eth1 (10.0.0.5), with its broadcast route.
    static netfake::Script& withSecondAdapter() {
        // The new route goes after eth0's, so in each round of requests eth0 comes first and eth1
        // second. Counting exchanges from 0, a scan is 0 and 1, and a set-ip goes on with 2 and 3
        // for its command and 4 and 5 for its verifying scan. The tests that make one exchange
        // fail rely on these numbers.
        auto& s = netfake::script();
        s.forwardRows.push_back(netfake::broadcastRow("10.0.0.5"));
        s.adapters.push_back(netfake::adapter("eth1", {"10.0.0.5"}));
        return s;
    }

    // Counts requests, not scans: a scan over two routes adds two. The count runs over the whole
    // log since it was last reset or cleared, so a test with several runs must compare with the
    // earlier total. Only datagrams equal to a scan request byte for byte count, which leaves
    // address changes out.
    int scanRequestsSent() const {
        int n = 0;
        for (const auto& s : netfake::log().sent) n += s.bytes == buildScanRequest();
        return n;
    }

    // A reference into the site, which outlives it as a member of the base class. It grows over
    // the runs of a test, so a check after the second run sees the first run's command too.
    std::vector<ByteArray>& commands = site_.changes;
    // An address that answers the echo although no entry of devices holds it. The probe finds it
    // taken while a scan knows nothing of it, which sets this case apart from an address that
    // another listed device holds.
    std::string busyAddress;
};

// ---- scan

TEST_F(CliCommands, ScanPrintsTheTableInMacOrder) {
    // The devices stand in the list as Motor-A, Pump, and the table must come out as Pump,
    // Motor-A. The comparison is of the whole text, so it also fixes the column widths: Name is as
    // wide as its longest cell, Motor-A.
    Outcome r = run({"scan"});
    EXPECT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(r.out,
              "MAC Address        IP Address    Type  Ver FW  Ver HW  Name     Network\n"
              "00-0A-22-33-44-55  192.168.1.21  5.2   2.3     1.0     Pump     eth0\n"
              "00-11-22-33-44-55  192.168.1.20  5.2   2.3     1.0     Motor-A  eth0\n");
    EXPECT_EQ(r.err, "");
    // One broadcast route means one exchange, so one wait is logged; 500 ms is what scan uses when
    // --wait is not given.
    EXPECT_EQ(netfake::log().waits, std::vector<int32_t>{500});
}

TEST_F(CliCommands, ScanWaitsAsToldOnEachNetwork) {
    netfake::script().forwardRows.push_back(netfake::broadcastRow("10.0.0.1"));
    EXPECT_EQ(run({"scan", "--wait", "1234"}).code, EXIT_DONE);
    EXPECT_EQ(netfake::log().waits, (std::vector<int32_t>{1234, 1234}));
}

TEST_F(CliCommands, ScanSaysOnStandardErrorHowManyRepliesTheSystemDropped) {
    // Wraps the fixture's own answer and changes nothing but the dropped count, so the devices are
    // still heard and the exit code stays EXIT_DONE.
    netfake::script().responder = [this](const netfake::SentDatagram& sent) {
        netfake::FakeExchange exchange = respond(sent);
        exchange.dropped = 37;
        return exchange;
    };
    for (const char* format : {"--csv", "--json"}) {
        Outcome r = run({"scan", format});
        EXPECT_EQ(r.code, EXIT_DONE);
        // The note goes to standard error, so the CSV or JSON on standard output can still be read
        // by a program. The comparison is exact: one line for the one network, and nothing else.
        EXPECT_EQ(r.err, "velmora-cli: " + Exchange::droppedRepliesText(37) + "\n");
    }
}

TEST_F(CliCommands, ScanJsonCarriesEveryFieldAndNamesAsUtf8) {
    // The explicit length carries the bytes behind the embedded zero into the name; built from the
    // literal alone, the string would end at the zero. The 14 bytes are nine up to the second
    // quote, the zero, x, y, z and the literal's own final zero. Only the first nine may show in
    // the output.
    devices[0].name = std::string("Caf\xE9, \"1\"\0xyz", 14);
    // The 7 and the 3 come out as firmware 7.3. The 0 and the 9 are then left for the hardware
    // version, which is shown as \"-.-\" and not as 0.9.
    devices[1].versions = {0, 7, 9, 3};
    Outcome r = run({"scan", "--json"});
    EXPECT_EQ(r.code, EXIT_DONE);
    json j = json::parse(r.out);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j["devices"].size(), 2u);
    EXPECT_EQ(j["devices"][0], (json{{"mac", "00-0A-22-33-44-55"},
                                     {"ip", "192.168.1.21"},
                                     {"type", "5.2"},
                                     {"firmware", "7.3"},
                                     {"hardware", "-.-"},
                                     {"name", "Pump"},
                                     {"adapter", "192.168.1.10"}}));
    EXPECT_EQ(j["devices"][1]["mac"], "00-11-22-33-44-55");
    EXPECT_EQ(j["devices"][1]["name"], "Caf\xC3\xA9, \"1\"");  // é, up to the zero
    // The raw text is searched as well because the parser would take an escaped é for the same
    // name. This fixes that the letter leaves as its two UTF-8 bytes, while the quotes are escaped
    // with backslashes.
    EXPECT_NE(r.out.find("\"Caf\xC3\xA9, \\\"1\\\"\""), std::string::npos);
    // Members in the order of the table's columns.
    size_t at = 0;
    // The order has to be checked on the text: nlohmann's json keeps the members of an object
    // sorted by key, so the parsed value no longer shows how they were written. Each search starts
    // where the previous key was found, which makes the keys follow one another.
    for (const char* key : {"\"mac\"", "\"ip\"", "\"type\"", "\"firmware\"", "\"hardware\"",
                            "\"name\"", "\"adapter\""}) {
        size_t next = r.out.find(key, at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
}

TEST_F(CliCommands, ScanCsvQuotesPerRfc4180) {
    // One name needs quoting and the other does not. The comma and the quotes put the first name
    // in quotes, with its inner quotes doubled, and byte E9 leaves as UTF-8; Plain stays bare. The
    // lines end in CR LF, the header's too.
    devices[0].name = "Caf\xE9, \"1\"";
    devices[1].name = "Plain";
    Outcome r = run({"scan", "--csv"});
    EXPECT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(
        r.out,
        "mac,ip,type,firmware,hardware,name,adapter\r\n"
        "00-0A-22-33-44-55,192.168.1.21,5.2,2.3,1.0,Plain,192.168.1.10\r\n"
        "00-11-22-33-44-55,192.168.1.20,5.2,2.3,1.0,\"Caf\xC3\xA9, \"\"1\"\"\",192.168.1.10\r\n");
}

TEST_F(CliCommands, ScanNamesTheLocalAddressThatHeardEachDevice) {
    netfake::script().forwardRows = {netfake::broadcastRow("10.0.0.1"),
                                     netfake::broadcastRow("192.168.1.10")};
    // This MAC falls between the other two, so the rows must change network and change back:
    // 192.168.1.x, 10.0.0.x, 192.168.1.x. A list that was sorted within each network and then
    // joined would not give this order.
    devices.push_back({{0x00, 0x0B, 0x22, 0x33, 0x44, 0x55}, "10.0.0.20", "Far"});
    netfake::script().responder = [this](const netfake::SentDatagram& sent) {
        // Each device answers on its own network only.
        netfake::FakeExchange exchange;
        for (const auto& d : devices) {
            if ((d.address.rfind("10.", 0) == 0) == (sent.localAddress == "10.0.0.1"))
                exchange.datagrams.push_back({deviceFrame(d), d.address});
        }
        return exchange;
    };
    Outcome r = run({"scan", "--csv"});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    EXPECT_EQ(r.out,
              "mac,ip,type,firmware,hardware,name,adapter\r\n"
              "00-0A-22-33-44-55,192.168.1.21,5.2,2.3,1.0,Pump,192.168.1.10\r\n"
              "00-0B-22-33-44-55,10.0.0.20,5.2,2.3,1.0,Far,10.0.0.1\r\n"
              "00-11-22-33-44-55,192.168.1.20,5.2,2.3,1.0,Motor-A,192.168.1.10\r\n");
    // The table names each device's network: the adapter that holds the address that
    // heard it, or that address when no adapter does.
    EXPECT_EQ(run({"scan"}).out,
              "MAC Address        IP Address    Type  Ver FW  Ver HW  Name     Network\n"
              "00-0A-22-33-44-55  192.168.1.21  5.2   2.3     1.0     Pump     eth0\n"
              "00-0B-22-33-44-55  10.0.0.20     5.2   2.3     1.0     Far      10.0.0.1\n"
              "00-11-22-33-44-55  192.168.1.20  5.2   2.3     1.0     Motor-A  eth0\n");
    netfake::script().adapters.push_back(netfake::adapter("eth1", {"10.0.0.1"}));
    EXPECT_NE(run({"scan"}).out.find("10.0.0.20     5.2   2.3     1.0     Far      eth1\n"),
              std::string::npos);
}

TEST_F(CliCommands, ScanNamesOnStandardErrorANetworkThatGaveNoAnswer) {
    netfake::script().forwardRows.push_back(netfake::broadcastRow("10.0.0.1"));
    netfake::script().adapters.push_back(netfake::adapter("eth1", {"10.0.0.1"}));
    netfake::script().responder = [this](const netfake::SentDatagram& sent) {
        // An empty exchange is a request that went out and got no reply, which is different from a
        // request that could not be sent. That is why the exit code below is still EXIT_DONE.
        if (sent.localAddress == "10.0.0.1") return netfake::FakeExchange{};
        return respond(sent);
    };
    // The third run stands for the table format: 500 ms is the default wait, so the option changes
    // nothing but fills the place of a format in the loop.
    for (const char* format : {"--csv", "--json", "--wait=500"}) {
        Outcome r = run({"scan", format});
        EXPECT_EQ(r.code, EXIT_DONE) << format;
        EXPECT_EQ(r.err, "velmora-cli: 2 devices on eth0; none on eth1.\n") << format;
    }
    // Every network answered: nothing to say.
    netfake::script().forwardRows.pop_back();
    // The route is gone but eth1 is still among the adapters. The note speaks of networks that
    // were asked, so an adapter that has link but no broadcast route is not mentioned.
    EXPECT_EQ(run({"scan"}).err, "");
}

// An adapter whose cable is pulled has no route to scan from: scan names it, whatever
// else it says; with it the only adapter, nothing is sent.
TEST_F(CliCommands, ScanNamesAnAdapterWithoutLink) {
    // The adapter gets no broadcast route, so the scan goes out through eth0 alone. The missing
    // link is a remark on standard error and leaves the exit code at EXIT_DONE, because another
    // network could be asked.
    netfake::script().adapters.push_back(netfake::adapterWithoutLink("lab1", {"198.18.64.1"}));
    for (const char* format : {"--csv", "--json", "--wait=500"}) {
        Outcome r = run({"scan", format});
        EXPECT_EQ(r.code, EXIT_DONE) << format;
        EXPECT_EQ(r.err, "velmora-cli: lab1 (198.18.64.1): no link (cable?)\n") << format;
    }
    EXPECT_EQ(run({"scan"}).out,
              "MAC Address        IP Address    Type  Ver FW  Ver HW  Name     Network\n"
              "00-0A-22-33-44-55  192.168.1.21  5.2   2.3     1.0     Pump     eth0\n"
              "00-11-22-33-44-55  192.168.1.20  5.2   2.3     1.0     Motor-A  eth0\n");
    // The adapters list keeps to those that are up.
    EXPECT_EQ(run({"adapters", "--csv"}).out.find("lab1"), std::string::npos);

    netfake::script().forwardRows.clear();
    // Now the adapter without link is the only one and there is no route at all. Both lines are
    // expected: first the likely cause, then the fact that nothing was sent, which makes the run
    // EXIT_FAILED.
    netfake::script().adapters = {netfake::adapterWithoutLink("lab0", {"198.18.0.1"})};
    Outcome alone = run({"scan"});
    EXPECT_EQ(alone.code, EXIT_FAILED);
    EXPECT_EQ(alone.err,
              "velmora-cli: lab0 (198.18.0.1): no link (cable?)\n"
              "velmora-cli: no scan request was sent: no network adapter can broadcast.\n");

    // Administratively down, or without an IPv4 address: nothing to name.
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.10")};
    // Three adapters that must not be reported beside a working eth0: eth1 is set down by its last
    // argument, eth2 has no link but no address either, and docker0, added below, has an address
    // and no link but is marked as an empty bridge.
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                                  netfake::adapter("eth1", {"10.0.0.1"}, {1, 2, 3, 4, 5, 6}, false),
                                  netfake::adapterWithoutLink("eth2", {})};
    netfake::Script& s = netfake::script();
    netplat::Adapter bridge = netfake::adapterWithoutLink("docker0", {"172.17.0.1"});
    // Apart from this flag the bridge looks just like lab1 above, with an address and no link. The
    // flag alone keeps it out of the cable warning.
    bridge.emptyBridge = true;
    s.adapters.push_back(bridge);
    EXPECT_EQ(run({"scan"}).err, "");
}

TEST_F(CliCommands, ScanWithNoAnswerIsNoFailureAndSaysWhereItAsked) {
    devices.clear();
    netfake::script().forwardRows.push_back(netfake::broadcastRow("10.0.0.1"));
    // The sender addresses come in the order of the routes, and the same note is expected whatever
    // the output format. An empty site is a valid result, so the run exits with EXIT_DONE, and
    // standard output still holds a complete document: an empty devices list, or the header line.
    const std::string note =
        "velmora-cli: no device answered the scan request sent from 192.168.1.10, 10.0.0.1.\n"
        "A host firewall can drop the devices' replies, which come from UDP port 7010.\n";
    Outcome asJson = run({"scan", "--json"});
    EXPECT_EQ(asJson.code, EXIT_DONE);
    EXPECT_EQ(asJson.out, "{\n  \"devices\": []\n}\n");
    EXPECT_EQ(asJson.err, note);
    Outcome csv = run({"scan", "--csv"});
    EXPECT_EQ(csv.out, "mac,ip,type,firmware,hardware,name,adapter\r\n");
    EXPECT_EQ(csv.err, note);
    Outcome table = run({"scan"});
    EXPECT_EQ(table.code, EXIT_DONE);
    EXPECT_EQ(table.out, "MAC Address  IP Address  Type  Ver FW  Ver HW  Name  Network\n");
    EXPECT_EQ(table.err, note);
}

TEST_F(CliCommands, ScanWithoutABroadcastRouteSendsNothingAndExitsOne) {
    // A loopback route and a route that is not a limited broadcast cannot be used.
    netplat::ForwardRow loopback = netfake::broadcastRow("127.0.0.1");
    netplat::ForwardRow subnet = netfake::broadcastRow("192.168.1.10");
    subnet.destination = *Ipv4Address::fromText("192.168.1.0");
    subnet.mask = *Ipv4Address::fromText("255.255.255.0");
    netfake::script().forwardRows = {loopback, subnet};
    // The -v run stands for the table format and adds progress notes to standard error, so the
    // message is searched for and not compared with the whole text.
    for (const char* format : {"--json", "--csv", "-v"}) {
        Outcome r = run({"scan", format});
        EXPECT_EQ(r.code, EXIT_FAILED) << format;
        EXPECT_NE(r.err.find("velmora-cli: no scan request was sent: no network adapter can "
                             "broadcast.\n"),
                  std::string::npos)
            << r.err;
        // Saying that no device answered would be wrong here, because none was asked. The two
        // messages must not appear together.
        EXPECT_EQ(r.err.find("no device answered"), std::string::npos) << r.err;
    }
    EXPECT_EQ(json::parse(run({"scan", "--json"}).out), (json{{"devices", json::array()}}));
    EXPECT_TRUE(netfake::log().sent.empty());

    // set-ip needs the scan to find the device. When no request can go out it stops there, and the
    // probe of the new address is not sent either, as the empty list of echo targets shows.
    Outcome setIp = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50"});
    EXPECT_EQ(setIp.code, EXIT_FAILED);
    EXPECT_NE(setIp.err.find("no scan request was sent"), std::string::npos) << setIp.err;
    EXPECT_TRUE(netfake::log().sent.empty());
    EXPECT_TRUE(netfake::log().echoTargets.empty());
}

TEST_F(CliCommands, ScanThatCannotGoOutFails) {
    // Here the route table itself cannot be read. Unlike the empty table of the test above, which
    // still prints an empty devices list, this failure leaves standard output empty even with
    // --json. The message sends the user to the journal's error file, which names the call that
    // failed.
    netfake::script().forwardTableResult = 5;
    Outcome r = run({"scan", "--json"});
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error_Velmora.log"), std::string::npos);
    EXPECT_NE(errorFile().find("GetIpForwardTable failed."), std::string::npos);
}

TEST_F(CliCommands, MessageBoxesAndVerboseNotesGoToStandardError) {
    // A reply with an unknown variable raises the decoder's box.
    netfake::script().responder = [](const netfake::SentDatagram&) {
        ByteArray data = {VAR_TYPE, 0, 5, 0, 2, 0x02};
        netfake::FakeExchange e;
        e.datagrams.push_back({buildFrame(FRAME_IP_PACKET, 0, data.data(), data.size())});
        return e;
    };
    // Standard error must begin with the box's text, which rfind at position 0 checks. The box
    // shows without -v, while the progress notes may not; with the flag both can be there.
    Outcome quiet = run({"scan"});
    EXPECT_EQ(quiet.err.rfind("Velmora error: ", 0), 0u) << quiet.err;
    EXPECT_NE(quiet.err.find("Unknown variable in IP Packet."), std::string::npos);
    EXPECT_EQ(quiet.err.find("Sending a datagram..."), std::string::npos);

    for (const char* flag : {"-v", "--verbose"}) {
        Outcome verbose = run({"scan", flag});
        EXPECT_NE(verbose.err.find("Sending a datagram..."), std::string::npos);
        EXPECT_NE(verbose.err.find("ForwardDest = "), std::string::npos);
    }
    // The flag is taken before the command's name as well as after it.
    EXPECT_NE(run({"-v", "scan"}).err.find("Sending a datagram..."), std::string::npos);
}

// ---- adapters

TEST_F(CliCommands, AdaptersInNameOrderInEveryFormat) {
    netfake::script().adapters = {
        netfake::adapter("eth1", {"10.1.2.3"}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}, true,
                         "Second, \"fast\""),
        netfake::adapter("eth0", {"192.168.1.10"}),
        netfake::adapter("down0", {"172.16.0.1"}, {1, 2, 3, 4, 5, 6}, false)};
    Outcome j = run({"adapters", "--json"});
    EXPECT_EQ(j.code, EXIT_DONE);
    EXPECT_EQ(json::parse(j.out), (json{{"adapters",
                                         {{{"name", "eth0"},
                                           {"ip", "192.168.1.10"},
                                           {"mask", "255.255.255.0"},
                                           {"mac", "00-1A-2B-3C-4D-5E"},
                                           {"description", "Fake Ethernet"}},
                                          {{"name", "eth1"},
                                           {"ip", "10.1.2.3"},
                                           {"mask", "255.0.0.0"},
                                           {"mac", "00-1A-2B-3C-4D-5F"},
                                           {"description", "Second, \"fast\""}}}}}));
    EXPECT_EQ(run({"adapters", "--csv"}).out,
              "name,ip,mask,mac,description\r\n"
              "eth0,192.168.1.10,255.255.255.0,00-1A-2B-3C-4D-5E,Fake Ethernet\r\n"
              "eth1,10.1.2.3,255.0.0.0,00-1A-2B-3C-4D-5F,\"Second, \"\"fast\"\"\"\r\n");
    EXPECT_EQ(run({"adapters"}).out,
              "Name  IP Address    Mask           MAC Address        Description\n"
              "eth0  192.168.1.10  255.255.255.0  00-1A-2B-3C-4D-5E  Fake Ethernet\n"
              "eth1  10.1.2.3      255.0.0.0      00-1A-2B-3C-4D-5F  Second, \"fast\"\n");
}

TEST_F(CliCommands, AdapterWalkThatFailsExitsOne) {
    // A failed walk still prints a valid document with an empty list, so a caller that reads JSON
    // must look at the exit code to tell it from a machine without adapters.
    netfake::script().adaptersResult = 8;
    Outcome r = run({"adapters", "--json"});
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_EQ(json::parse(r.out), (json{{"adapters", json::array()}}));
    EXPECT_NE(errorFile().find("Call to GetAdaptersAddresses failed."), std::string::npos);
}

// ---- probe

TEST_F(CliCommands, ProbeTellsInUseOrFreeAndExitsZero) {
    Outcome used = run({"probe", "192.168.1.20"});
    EXPECT_EQ(used.code, EXIT_DONE);
    EXPECT_EQ(used.out, "in use\n");
    Outcome free = run({"probe", "192.168.1.99", "--json"});
    EXPECT_EQ(free.code, EXIT_DONE);
    EXPECT_EQ(json::parse(free.out),
              (json{{"address", "192.168.1.99"}, {"answered", false}, {"reason", nullptr}}));
    EXPECT_EQ(json::parse(run({"probe", "--json", "192.168.1.20"}).out)["answered"], true);
    EXPECT_EQ(netfake::log().echoTargets,
              (std::vector<std::string>{"192.168.1.20", "192.168.1.99", "192.168.1.20"}));
    // These addresses were settled by the echo alone. A scan is sent in one case only, that of an
    // old neighbour entry, tested further down.
    EXPECT_TRUE(netfake::log().sent.empty());
}

TEST_F(CliCommands, ProbeThatCannotTellSaysWhyAndExitsOne) {
    using netplat::IcmpFailure;
    struct Case {
        bool openFails;
        IcmpFailure failure;
        uint32_t error;
        std::string reasonHas;
    };
    const Case cases[] = {
#ifdef _WIN32
        {true, IcmpFailure::NotPermitted, 0, "the ICMP helper (IcmpCreateFile)"},
#else
        {true, IcmpFailure::NotPermitted, 0, "net.ipv4.ping_group_range"},
#endif
        {false, IcmpFailure::NoRoute, 11002, "there is no route to 192.168.1.20"},
        {false, IcmpFailure::None, 11003, "the echo failed with error 11003"},
    };
    for (const Case& c : cases) {
        netfake::reset();
        auto& echo = netfake::script().echo;
        echo.openFails = c.openFails;
        echo.openFailure = c.failure;
        // When the helper cannot be opened, no echo is ever sent, so the failure is scripted in
        // one place only. The last case has no named failure and is told by its error number.
        echo.sendFailure = c.openFails ? IcmpFailure::None : c.failure;
        echo.error = c.error;
        Outcome text = run({"probe", "192.168.1.20"});
        EXPECT_EQ(text.code, EXIT_FAILED) << c.reasonHas;
        EXPECT_EQ(text.out.rfind("cannot tell: ", 0), 0u) << text.out;
        EXPECT_NE(text.out.find(c.reasonHas), std::string::npos) << text.out;
        Outcome asJson = run({"probe", "192.168.1.20", "--json"});
        EXPECT_EQ(asJson.code, EXIT_FAILED);
        json j = json::parse(asJson.out);
        EXPECT_EQ(j["address"], "192.168.1.20");
        // The field has three values: true for an answer, false for none, and null when the probe
        // could not find out. A reader must not take null for free.
        EXPECT_EQ(j["answered"], nullptr);
        EXPECT_NE(j["reason"].get<std::string>().find(c.reasonHas), std::string::npos) << j;
        // Text and JSON must give the same reason, word for word; the text form only puts \"cannot
        // tell: \" in front and a line end behind.
        EXPECT_EQ(text.out, "cannot tell: " + j["reason"].get<std::string>() + "\n");
    }
}

// A neighbour entry from before the probe names a device: the probe scans, and the
// device heard at another address has left it; heard nowhere, it cannot tell.
TEST_F(CliCommands, ProbeSettlesAnOldNeighbourEntryWithAScan) {
    netplat::Neighbour old;
    old.state = netplat::NeighbourState::Resolved;
    old.entry = netplat::NeighbourEntry::Stale;
    old.linkAddress = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};  // Motor-A, at 192.168.1.20 now
    old.confirmedMsAgo = 8000;
    netfake::script().neighbours = {{"192.168.1.47", old}};
    Outcome left = run({"probe", "192.168.1.47"});
    EXPECT_EQ(left.code, EXIT_DONE);
    EXPECT_EQ(left.out,
              "free (its old neighbour entry names 00-11-22-33-44-55, which now answers at "
              "192.168.1.20)\n");
    EXPECT_EQ(scanRequestsSent(), 1);

    // Now the entry names a MAC that no device of the site has. The scan cannot place it
    // elsewhere, so its owner might still be at the address and merely silent. The answer is null
    // with EXIT_FAILED, and the reason gives the entry's age as 8.0 s.
    netfake::script().neighbours[0].second.linkAddress = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
    Outcome unknown = run({"probe", "192.168.1.47", "--json"});
    EXPECT_EQ(unknown.code, EXIT_FAILED);
    const json j = json::parse(unknown.out);
    EXPECT_EQ(j["answered"], nullptr);
    EXPECT_EQ(j["reason"],
              "an old neighbour entry (STALE, confirmed 8.0 s before the echo) names "
              "02-00-00-00-00-09 at 192.168.1.47, and nothing answered the echo");

    // A probe that needs no scan sends none.
    const int scans = scanRequestsSent();
    EXPECT_EQ(run({"probe", "192.168.1.99"}).out, "free\n");
    EXPECT_EQ(scanRequestsSent(), scans);
}

// ---- set-ip

TEST_F(CliCommands, SetIpMovesTheDeviceAndVerifies) {
    // The MAC is given with colons and reported with hyphens. The run makes its way through one
    // scan to find the device, an echo to the new address, the command, and one more scan that
    // must hear the device at 192.168.1.50. Hence the two scan requests counted below.
    Outcome r = run({"set-ip", "00:11:22:33:44:55", "192.168.1.50", "--json"});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    EXPECT_EQ(json::parse(r.out), (json{{"mac", "00-11-22-33-44-55"},
                                        {"address", "192.168.1.50"},
                                        {"adapter", "eth0"},
                                        {"network", "192.168.1.0/24"},
                                        {"mask", "255.255.255.0"},
                                        {"probe", "free"},
                                        {"sent", true},
                                        {"verified", true},
                                        {"failed_adapters", json::array()}}));
    ASSERT_EQ(commands.size(), 1u);
    // The whole datagram is compared, so a change to the layout, the length or any field of the
    // command shows up here.
    EXPECT_EQ(commands[0],
              (ByteArray{0x00, 0x2A, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x11, 0x22, 0x33, 0x44,
                         0x55, 0xC0, 0xA8, 0x01, 0x32, 0xFF, 0xFF, 0xFF, 0x00, 0xD8, 0x51}));
    EXPECT_EQ(netfake::log().echoTargets, std::vector<std::string>{"192.168.1.50"});
    EXPECT_EQ(scanRequestsSent(), 2);
    EXPECT_EQ(devices[0].address, "192.168.1.50");
}

TEST_F(CliCommands, SetIpTextSummary) {
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50"});
    EXPECT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(r.out,
              "mac       00-11-22-33-44-55\n"
              "address   192.168.1.50\n"
              "adapter   eth0 (192.168.1.10, network 192.168.1.0/24)\n"
              "mask      255.255.255.0\n"
              "probe     free\n"
              "sent      yes\n"
              "verified  yes\n");
}

TEST_F(CliCommands, SetIpFindsTheMacInAnyCase) {
    int last = 60;
    for (const char* mac : {"00-0a-22-33-44-55", "00:0A:22:33:44:55"}) {
        std::string address = "192.168.1." + std::to_string(last++);
        EXPECT_EQ(run({"set-ip", mac, address, "--no-verify"}).code, EXIT_DONE) << mac;
    }
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1][7], 0x0A);
}

TEST_F(CliCommands, SetIpTakesTheMacInEveryFormPeopleWriteAndNamesTheFormsWhenNot) {
    int last = 60;
    // Blanks and a tab around the MAC are dropped, and the accepted groupings are single bytes,
    // two-byte groups with dots, and none. Whatever the form, the output uses hyphens.
    for (const char* mac : {"001122334455", "0011.2233.4455", " 00-11-22-33-44-55 ",
                            "00:11:22:33:44:55", "0011.2233.4455\t"}) {
        const std::string address = "192.168.1." + std::to_string(last++);
        Outcome r = run({"set-ip", mac, address, "--no-verify", "--json"});
        EXPECT_EQ(r.code, EXIT_DONE) << mac << ": " << r.err;
        EXPECT_EQ(json::parse(r.out)["mac"], "00-11-22-33-44-55") << mac;
    }
    EXPECT_EQ(commands.size(), 5u);
    // Groups of two bytes are accepted with dots but not with hyphens, so this one is a usage
    // error. The message lists the accepted forms from kMacForms, so the text here follows that
    // constant. Only the start is compared, since more text may follow.
    Outcome bad = run({"set-ip", "0011-2233-4455", "192.168.1.70"});
    EXPECT_EQ(bad.code, EXIT_USAGE);
    EXPECT_EQ(bad.err.rfind(std::string("velmora-cli: not a MAC address: 0011-2233-4455 (give ") +
                                kMacForms + ")\n",
                            0),
              0u)
        << bad.err;
}

TEST_F(CliCommands, SetIpSendsTheMaskAskedForAndSaysHowItStandsToTheNetwork) {
    // The adapter's own network is a /25; its class mask a /24.
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10/25"})};
    Outcome byClass = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50"});
    EXPECT_EQ(byClass.code, EXIT_DONE) << byClass.err;
    EXPECT_EQ(byClass.out,
              "mac       00-11-22-33-44-55\n"
              "address   192.168.1.50\n"
              "adapter   eth0 (192.168.1.10, network 192.168.1.0/25)\n"
              "mask      255.255.255.0 (wider than eth0's network 192.168.1.0/25)\n"
              "probe     free\n"
              "sent      yes\n"
              "verified  yes\n");
    Outcome own =
        run({"set-ip", "00-11-22-33-44-55", "192.168.1.51", "--mask", "255.255.255.128", "--json"});
    EXPECT_EQ(own.code, EXIT_DONE) << own.err;
    EXPECT_EQ(json::parse(own.out)["mask"], "255.255.255.128");
    EXPECT_EQ(json::parse(own.out)["network"], "192.168.1.0/25");
    Outcome narrower = run({"set-ip", "00-11-22-33-44-55", "192.168.1.52", "--mask",
                            "255.255.255.192", "--no-verify"});
    EXPECT_NE(narrower.out.find("mask      255.255.255.192 (narrower than eth0's network "
                                "192.168.1.0/25)\n"),
              std::string::npos)
        << narrower.out;
    ASSERT_EQ(commands.size(), 3u);
    // The mask stands in bytes 16 to 19 of the command. Looking at what was sent shows that --mask
    // reaches the device and does not just alter the summary.
    const auto maskOf = [](const ByteArray& c) {
        return ByteArray(c.begin() + 16, c.begin() + 20);
    };
    EXPECT_EQ(maskOf(commands[0]), (ByteArray{255, 255, 255, 0}));
    EXPECT_EQ(maskOf(commands[1]), (ByteArray{255, 255, 255, 128}));
    EXPECT_EQ(maskOf(commands[2]), (ByteArray{255, 255, 255, 192}));

    // Under the mask sent, the network's own ends are refused too.
    Outcome end = run({"set-ip", "00-11-22-33-44-55", "192.168.1.63", "--mask", "255.255.255.192"});
    EXPECT_EQ(end.code, EXIT_USAGE);
    EXPECT_EQ(end.err,
              "velmora-cli: The address 192.168.1.63 is the broadcast address of its network.\n");
    // The three are a mask with a gap, a prefix length in place of a mask, and a mask that covers
    // nothing. They are refused before a command goes out, so the count below stays at three.
    for (const char* mask : {"255.0.255.0", "24", "0.0.0.0"}) {
        Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.53", "--mask", mask});
        EXPECT_EQ(r.code, EXIT_USAGE) << mask;
        EXPECT_NE(r.err.find(std::string("not a subnet mask: ") + mask), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(commands.size(), 3u);
}

TEST_F(CliCommands, SetIpRefusesTheNetworkAndBroadcastAddressOfTheAdaptersOwnNetwork) {
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10/25"})};
    // 192.168.1.0 is also the class network's own; 192.168.1.127 only the /25's.
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.1.0", "The address 192.168.1.0 is the network address of its network.\n"},
        {"192.168.1.127",
         "The address 192.168.1.127 is the broadcast address of eth0's network "
         "192.168.1.0/25.\n"},
    };
    for (const auto& [address, reason] : cases) {
        for (bool force : {false, true}) {
            std::vector<std::string> args = {"set-ip", "00-11-22-33-44-55", address};
            if (force) args.push_back("--force");
            Outcome r = run(args);
            EXPECT_EQ(r.code, EXIT_USAGE) << address;
            EXPECT_EQ(r.err, std::string("velmora-cli: ") + reason) << address;
        }
    }
    // 192.168.1.200 lies beyond the /25: another network, which takes --force.
    Outcome outside = run({"set-ip", "00-11-22-33-44-55", "192.168.1.200"});
    EXPECT_EQ(outside.code, EXIT_USAGE);
    // The /25 ends at 192.168.1.127. An address beyond it may be meant, for a device that is about
    // to move to another network, so this refusal names --force as the way past it, and the run
    // below takes that way.
    EXPECT_EQ(outside.err,
              "velmora-cli: The address 192.168.1.200 lies outside eth0's network "
              "192.168.1.0/25.\n(--force changes the address all the same.)\n");
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(run({"set-ip", "00-11-22-33-44-55", "192.168.1.200", "--force"}).code, EXIT_DONE);
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(CliCommands, SetIpWithoutSuchADeviceExitsFive) {
    Outcome r = run({"set-ip", "00-11-22-33-44-66", "192.168.1.50", "--json"});
    EXPECT_EQ(r.code, EXIT_NO_DEVICE);
    EXPECT_NE(r.err.find("00-11-22-33-44-66"), std::string::npos);
    // The JSON record is printed although the device was not found. What the run did not get to,
    // such as the adapter, the mask and the probe's result, is null, and sent is false. A script
    // can read the same members in every outcome that prints a record.
    EXPECT_EQ(json::parse(r.out), (json{{"mac", "00-11-22-33-44-66"},
                                        {"address", "192.168.1.50"},
                                        {"adapter", nullptr},
                                        {"network", nullptr},
                                        {"mask", nullptr},
                                        {"probe", nullptr},
                                        {"sent", false},
                                        {"verified", nullptr},
                                        {"failed_adapters", json::array()}}));
    EXPECT_TRUE(commands.empty());
    // The probe ran beside the scan; its outcome was not used.
    EXPECT_EQ(netfake::log().echoTargets, std::vector<std::string>{"192.168.1.50"});
}

TEST_F(CliCommands, SetIpTakesTheAdapterWhoseAddressHeardTheDevice) {
    auto& s = netfake::script();
    s.forwardRows = {netfake::broadcastRow("10.0.0.1"), netfake::broadcastRow("192.168.1.10")};
    s.adapters.push_back(netfake::adapter("eth1", {"10.0.0.1"}));
    s.responder = [this](const netfake::SentDatagram& sent) {
        // The devices sit on 192.168.1.0: only that exchange hears them.
        if (sent.localAddress != "192.168.1.10") return netfake::FakeExchange{};
        return respond(sent);
    };
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--json"});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    EXPECT_EQ(json::parse(r.out)["adapter"], "eth0");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(ByteArray(commands[0].begin() + 16, commands[0].begin() + 20),
              (ByteArray{255, 255, 255, 0}));
}

TEST_F(CliCommands, SetIpNeedsAnAdapterWhenThereAreSeveral) {
    // The devices are heard on an address that no listed adapter holds.
    netfake::script().forwardRows = {netfake::broadcastRow("192.168.1.99")};
    netfake::script().adapters.push_back(netfake::adapter("eth1", {"10.0.0.1"}));
    // With two adapters and a local address that belongs to neither, the program does not guess.
    // It exits with a usage error, leaves standard output empty even with --json, and lists the
    // adapters with their addresses so that the user can pick one.
    Outcome ask = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--json"});
    EXPECT_EQ(ask.code, EXIT_USAGE);
    EXPECT_EQ(ask.out, "");
    EXPECT_NE(ask.err.find("--adapter"), std::string::npos);
    EXPECT_NE(ask.err.find("eth0  192.168.1.10"), std::string::npos);
    EXPECT_NE(ask.err.find("eth1  10.0.0.1"), std::string::npos);

    Outcome unknown = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--adapter", "wlan0"});
    EXPECT_EQ(unknown.code, EXIT_USAGE);
    EXPECT_NE(unknown.err.find("wlan0"), std::string::npos);
    EXPECT_TRUE(commands.empty());

    // By address: 192.168.1.50 lies outside 10.0.0.1's network, which takes --force; the
    // class-A mask of 10.0.0.1 goes into the command.
    Outcome outside = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--adapter", "10.0.0.1"});
    EXPECT_EQ(outside.code, EXIT_USAGE);
    EXPECT_EQ(outside.err,
              "velmora-cli: The device answered on 192.168.1.99, not in eth1's network "
              "10.0.0.0/8.\n(--force changes the address all the same.)\n");
    EXPECT_TRUE(commands.empty());
    Outcome byAddress = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--adapter", "10.0.0.1",
                             "--no-verify", "--json", "--force"});
    EXPECT_EQ(byAddress.code, EXIT_DONE);
    EXPECT_EQ(json::parse(byAddress.out)["adapter"], "eth1");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(ByteArray(commands[0].begin() + 16, commands[0].begin() + 20),
              (ByteArray{255, 0, 0, 0}));

    EXPECT_EQ(run({"set-ip", "00-11-22-33-44-55", "192.168.1.51", "--adapter", "eth0"}).code,
              EXIT_DONE);
}

TEST_F(CliCommands, SetIpRefusesAnAddressInUseUnlessForced) {
    // No device of the list holds this address, so the scan cannot warn about it; the refusal
    // comes from the echo alone. In text form nothing is printed on standard output, while --json
    // still prints the record with the probe's result.
    busyAddress = "192.168.1.50";
    Outcome refused = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50"});
    EXPECT_EQ(refused.code, EXIT_ADDRESS_IN_USE);
    EXPECT_NE(refused.err.find("This IP Address is already used in your network.\n"),
              std::string::npos);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(commands.empty());

    Outcome refusedJson = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--json"});
    EXPECT_EQ(refusedJson.code, EXIT_ADDRESS_IN_USE);
    EXPECT_EQ(json::parse(refusedJson.out)["probe"], "in use");
    EXPECT_EQ(json::parse(refusedJson.out)["sent"], false);

    // The two refused runs have sent echoes. Clearing the list makes the empty check below speak
    // of the forced run alone, which skips the probe altogether and does not merely ignore its
    // answer.
    netfake::log().echoTargets.clear();
    Outcome forced = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--force", "--json"});
    EXPECT_EQ(forced.code, EXIT_DONE);
    EXPECT_EQ(json::parse(forced.out)["probe"], "skipped");
    EXPECT_TRUE(netfake::log().echoTargets.empty());
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(CliCommands, SetIpThatCannotProbeSendsNothingUnlessForced) {
    // The probe cannot even start. That is not the same as a free address, so set-ip does not send
    // the command and asks for --force. The record says \"not checked\", which differs from
    // \"skipped\", the word for a probe left out because of --force.
    netfake::script().echo.openFails = true;
    netfake::script().echo.openFailure = netplat::IcmpFailure::NotPermitted;
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--json"});
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_NE(r.err.find("velmora-cli: cannot tell whether something answers at 192.168.1.50: "),
              std::string::npos)
        << r.err;
#ifdef _WIN32
    EXPECT_NE(r.err.find("the ICMP helper"), std::string::npos) << r.err;
#else
    EXPECT_NE(r.err.find("cap_net_raw"), std::string::npos) << r.err;
#endif
    EXPECT_NE(r.err.find("(--force changes the address all the same)"), std::string::npos);
    json j = json::parse(r.out);
    EXPECT_EQ(j["probe"], "not checked");
    EXPECT_EQ(j["sent"], false);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(run({"set-ip", "00-11-22-33-44-55", "192.168.1.50"}).out, "");

    Outcome forced = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--force", "--json"});
    // --force leaves the probe out, so the missing permission no longer matters and the command
    // goes out.
    EXPECT_EQ(forced.code, EXIT_DONE) << forced.err;
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(CliCommands, SetIpRefusesAddressesNoDeviceCanHoldBeforeSendingAnything) {
    struct Case {
        std::string address;
        std::string reasonHas;
        bool scans;  // the refusal needs the adapter's mask, which the scan leads to
    };
    const Case cases[] = {
        {"192.168.1.0", "network address", true},
        {"192.168.1.255", "broadcast address of its network", true},
        {"0.0.0.0", "0.0.0.0", false},
        {"127.0.0.1", "loopback", false},
        {"224.0.0.1", "multicast", false},
        {"255.255.255.255", "limited broadcast", false},
        {"0000000192.168.1.50", "not valid", false},
    };
    // Each address is tried without and with --force, and both must fail alike. An address that is
    // wrong by itself is refused before anything is sent. The two ends of the network are found
    // out only after the scan, which gives one request for each of the two runs, hence the 2
    // below.
    for (const Case& c : cases) {
        netfake::log().sent.clear();
        for (bool force : {false, true}) {
            std::vector<std::string> args = {"set-ip", "00-11-22-33-44-55", c.address, "--json"};
            if (force) args.push_back("--force");
            Outcome r = run(args);
            EXPECT_EQ(r.code, EXIT_USAGE) << c.address;
            EXPECT_EQ(r.out, "") << c.address;
            EXPECT_NE(r.err.find(c.reasonHas), std::string::npos) << c.address << ": " << r.err;
        }
        EXPECT_EQ(scanRequestsSent(), c.scans ? 2 : 0) << c.address;
    }
    EXPECT_TRUE(commands.empty());
    // Not even the addresses that are refused after the scan get an echo.
    EXPECT_TRUE(netfake::log().echoTargets.empty());
}

// A malformed address is a usage error with its reason, as for probe; the journal
// keeps its entry. (It once went as far as the change and exited 1.)
TEST_F(CliCommands, SetIpWithAMalformedAddressExitsTwoWithTheReasonAndTheJournalReport) {
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.256", "--json"});
    EXPECT_EQ(r.code, EXIT_USAGE);
    EXPECT_EQ(r.out, "");
    // The text is compared as a whole: the reason stands alone, without the usage line that other
    // mistakes on the command line bring. The same event must also be in the journal's error file,
    // with the address as typed.
    EXPECT_EQ(r.err, "velmora-cli: The address 192.168.1.256 is not valid.\n");
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(netfake::log().sent.empty());
    EXPECT_NE(errorFile().find("IP Address bad format : 192.168.1.256"), std::string::npos);
}

TEST_F(CliCommands, SetIpThatDoesNotTakeExitsFour) {
    // The device answers scans but ignores the change. The command was sent, so sent is true, and
    // verified is false because the scan still hears it at 192.168.1.20. Exit code 4 tells this
    // apart from a change that was not sent.
    devices[0].takesChanges = false;
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--json"});
    EXPECT_EQ(r.code, EXIT_NOT_VERIFIED);
    EXPECT_EQ(json::parse(r.out)["sent"], true);
    EXPECT_EQ(json::parse(r.out)["verified"], false);
    EXPECT_NE(r.err.find("still answers at 192.168.1.20"), std::string::npos);

    // Pump is taken away so that nobody at all answers the later scans. The message must then say
    // that the device did not answer, not that it still answers at its old address.
    devices.erase(devices.begin() + 1);
    // The flag lives in the lambda, which must be mutable to change it. It is cleared by the first
    // exchange, so the scan that finds the device is answered and later scan requests are not. The
    // change command has another frame type and still goes to the site.
    netfake::script().responder = [this, first = true](const netfake::SentDatagram& s) mutable {
        // The device answers the first scan and then never again.
        if (readBigEndian16(s.bytes.data()) == FRAME_SCAN_REQUEST && !first)
            return netfake::FakeExchange{};
        first = false;
        return respond(s);
    };
    Outcome gone = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50"});
    EXPECT_EQ(gone.code, EXIT_NOT_VERIFIED);
    EXPECT_NE(gone.err.find("did not answer"), std::string::npos);
}

TEST_F(CliCommands, SetIpHearingTheMacAtTheNewAddressAndAtTheOldExitsFour) {
    // The device stays; after the command something answers with its MAC at the new
    // address too.
    devices[0].takesChanges = false;
    site_.onChange = [this] { devices.push_back({devices[0].mac, "192.168.1.50", "Motor-A"}); };
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--verify-timeout", "1"});
    EXPECT_EQ(r.code, EXIT_NOT_VERIFIED);
    EXPECT_NE(r.err.find("the command was sent, but its MAC answers at 192.168.1.50 and at "
                         "192.168.1.20 too: two devices answer with it, or the device never left "
                         "192.168.1.20.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("verified  no"), std::string::npos) << r.out;
}

TEST_F(CliCommands, SetIpAndApplyWaitAsToldOnEachNetwork) {
    devices[0].takesChanges = false;
    Outcome r =
        run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--no-verify", "--wait", "900"});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    // The scan waits the 900 ms asked for. The command awaits no reply and waits 0, whatever
    // --wait says. With --no-verify there is no third exchange.
    EXPECT_EQ(netfake::log().waits, (std::vector<int32_t>{900, 0}));

    netfake::reset();
    // The reset empties the log of waits, so the numbers below are those of apply alone. SetUp
    // also fills the device list anew, which is why takesChanges has to be cleared a second time.
    SetUp();
    const auto plan = folder_ / "plan.csv";
    std::ofstream(plan, std::ios::binary) << "mac,ip\n00-11-22-33-44-55,192.168.1.40\n";
    devices[0].takesChanges = false;
    // With --verify-timeout 0 apply makes one rescan and stops looking. The device has not moved,
    // so its row fails and the run exits with EXIT_FAILED.
    Outcome applied = run({"apply", plan.string(), "--wait", "700", "--verify-timeout", "0"});
    EXPECT_EQ(applied.code, EXIT_FAILED) << applied.err;
    // The scan, the command, one rescan that waits in full for a device that stays.
    EXPECT_EQ(netfake::log().waits, (std::vector<int32_t>{700, 0, 700}));
    EXPECT_NE(run({"set-ip", "--help"}).out.find("--wait MS"), std::string::npos);
    EXPECT_NE(run({"apply", "--help"}).out.find("--wait MS"), std::string::npos);
}

TEST_F(CliCommands, SetIpStoppedExitsOneAndSaysWhatWasSent) {
    struct Case {
        const char* what;
        size_t sentBeforeStop;  // datagrams sent when the stop comes
        std::string said;
        size_t commands;
    };
    const Case cases[] = {
        {"during the scan", 0, "stopped on request; the address change was not sent.", 0},
        {"after the command, the device seen at once", 1,
         "stopped on request; the address change was sent and the device answers at "
         "192.168.1.50.",
         1},
    };
    for (const Case& c : cases) {
        netfake::reset();
        SetUp();
        int stops = 0;
        // The stop is raised at the first exchange step that finds more datagrams in the log than
        // sentBeforeStop. With 0 that is once the scan request is out; with 1 it is once the
        // change command is out as well. Tying it to the traffic keeps the test free of timing.
        netfake::script().gate = [&](netfake::Step step) {
            if (step == netfake::Step::Exchange && netfake::log().sent.size() > c.sentBeforeStop)
                stops = 1;
        };
        CliEnvironment environment;
        environment.stopRequests = [&stops] { return stops; };
        // The stop counter is passed in the environment, which run does not offer, so the command
        // line is started directly. In the second case the change was sent and the device is seen
        // at its new address, and still the run exits with EXIT_FAILED; the message is what tells
        // how far it got.
        Outcome r = clitest::runCommandLine({"set-ip", "00-11-22-33-44-55", "192.168.1.50"},
                                            folder_.string(), environment);
        EXPECT_EQ(r.code, EXIT_FAILED) << c.what;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(commands.size(), c.commands) << c.what;
    }
}

TEST_F(CliCommands, SetIpWithoutVerifyScansOnce) {
    // The device ignores the command, but with --no-verify nobody looks. The run therefore exits
    // with EXIT_DONE, and verified is null, meaning not checked, and not false.
    devices[0].takesChanges = false;
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--no-verify", "--json"});
    EXPECT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(json::parse(r.out)["verified"], nullptr);
    EXPECT_EQ(scanRequestsSent(), 1);
    // The scan waits for replies; the address change, which awaits none, does not.
    EXPECT_EQ(netfake::log().waits, (std::vector<int32_t>{500, 0}));
}

TEST_F(CliCommands, SetIpWhenTheScanCannotGoOutExitsOne) {
    netfake::script().sendError = 101;
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50"});
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_NE(errorFile().find("sendSocket failed."), std::string::npos);
}

// ---- hostile names, floods and failing adapters

TEST_F(CliCommands, NoControlCharacterOfANameLeavesRawInAnyForm) {
    // ESC, BEL, TAB, C1 CSI (byte 0x9B, U+009B) and DEL in a device's name.
    devices = {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "192.168.1.20", "E\x1b[\x07\t\x9b\x7fZ"}};
    const Outcome table = run({"scan"});
    const Outcome csv = run({"scan", "--csv"});
    const Outcome json = run({"scan", "--json"});
    for (const Outcome* r : {&table, &csv, &json}) {
        EXPECT_EQ(r->code, EXIT_DONE);
        for (unsigned char c : r->out) {
            EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\r') << int(c) << " in " << r->out;
            EXPECT_NE(c, 0x7F) << r->out;
        }
        // The loop above lets bytes from 0x80 up pass, as they are parts of UTF-8 characters.
        // U+009B is encoded as C2 9B and would slip through there, so it is searched for
        // separately.
        EXPECT_EQ(r->out.find("\xC2\x9B"), std::string::npos) << r->out;
    }
    EXPECT_NE(table.out.find("E?[????Z"), std::string::npos) << table.out;
    EXPECT_NE(csv.out.find(",E?[????Z,"), std::string::npos) << csv.out;
    EXPECT_NE(json.out.find(R"("E\u001b[\u0007\t\u009b\u007fZ)"), std::string::npos) << json.out;
    // Read back, the JSON gives the name as it came.
    EXPECT_EQ(json::parse(json.out)["devices"][0]["name"], "E\x1b[\x07\t\xC2\x9B\x7FZ");
}

TEST_F(CliCommands, AFloodOfOneReportWritesOneLinePairAndOneSummary) {
    netfake::script().responder = [](const netfake::SentDatagram&) {
        ByteArray data = {VAR_TYPE, 0, 5, 0, 2, 0x02};
        const ByteArray frame = buildFrame(FRAME_IP_PACKET, 0, data.data(), data.size());
        netfake::FakeExchange e;
        // The replies are identical and come from one sender. The first raises the box, and the
        // other 19,999 are merely counted and end up in one summary line. Without this folding one
        // bad device could fill the terminal and the journal.
        for (int i = 0; i < 20000; ++i) e.datagrams.push_back({frame, "192.168.1.40"});
        return e;
    };
    Outcome r = run({"scan"});
    EXPECT_EQ(r.code, EXIT_DONE);
    const std::string summary =
        "velmora-cli: Unknown variable in IP Packet. \u2026 and 19,999 more like it from "
        "192.168.1.40:7010\n";
    EXPECT_NE(r.err.find(summary), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("Velmora error: ", 0), 0u) << r.err;
    // The box's two lines, the summary, and the two lines saying nobody answered.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err;
    // The journal file holds the summary.
    EXPECT_NE(errorFile().find("and 19,999 more like it from 192.168.1.40:7010"),
              std::string::npos);
}

TEST_F(CliCommands, AScanThatFailsOnOneAdapterListsWhatTheOthersHeardAndNamesIt) {
    auto& s = withSecondAdapter();
    s.sendError = 1;  // EPERM, as an output rule of the firewall gives it
    // The window runs from the first number up to but not including the second, counted from 0.
    // From 1 to 2 it covers one exchange, that of eth1, since eth0's route comes first.
    s.failFromExchange = 1;
    s.failUntilExchange = 2;
    Outcome r = run({"scan", "--csv"});
    // The failure of one network decides the exit code but not the output: what eth0 heard is
    // printed in full. A script that sees EXIT_FAILED can still use the rows.
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_NE(r.out.find("00-11-22-33-44-55,192.168.1.20,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("00-0A-22-33-44-55,192.168.1.21,"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("could not be sent through eth1 (10.0.0.5)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("answered through 192.168.1.10"), std::string::npos) << r.err;
    EXPECT_NE(errorFile().find("Nothing was sent through the adapter eth1 (10.0.0.5)"),
              std::string::npos);
}

TEST_F(CliCommands, SetIpThatFailsOnAnotherAdapterSaysSoAndFollowsTheVerification) {
    auto& s = withSecondAdapter();
    s.sendError = 1;
    // Exchanges 0 and 1 were the scan, and 2 took the command out through eth0, where the device
    // is. The failure on eth1 therefore does no harm: the device moves and verifies, the run exits
    // with EXIT_DONE, and eth1 is listed in failed_adapters.
    s.failFromExchange = 3;  // the command's second route
    s.failUntilExchange = 4;
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--json"});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    json j = json::parse(r.out);
    EXPECT_EQ(j["sent"], true);
    EXPECT_EQ(j["verified"], true);
    EXPECT_EQ(j["failed_adapters"], json::array({"eth1"}));
    EXPECT_NE(r.err.find("could not be sent through eth1 (10.0.0.5); it went out through "
                         "eth0 (192.168.1.10)"),
              std::string::npos)
        << r.err;

    // Exchanges 4 and 5 were the scan that verified; the next run's command is 8 and 9.
    s.failFromExchange = 9;
    s.failUntilExchange = 10;
    Outcome text = run({"set-ip", "00-0A-22-33-44-55", "192.168.1.51"});
    EXPECT_EQ(text.code, EXIT_DONE) << text.err;
    // The lines \"sent on\" and \"failed on\" belong to a command that went out through some
    // adapters but not others. The plain summary tested earlier, where nothing failed, does not
    // have them.
    EXPECT_EQ(text.out,
              "mac       00-0A-22-33-44-55\n"
              "address   192.168.1.51\n"
              "adapter   eth0 (192.168.1.10, network 192.168.1.0/24)\n"
              "mask      255.255.255.0\n"
              "probe     free\n"
              "sent      yes\n"
              "sent on   eth0 (192.168.1.10)\n"
              "failed on eth1 (10.0.0.5)\n"
              "verified  yes\n");
}

TEST_F(CliCommands, SetIpKeepsScanningForTheVerifyTimeout) {
    devices[0].takesChanges = false;
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--verify-timeout", "2"});
    EXPECT_EQ(r.code, EXIT_NOT_VERIFIED);
    // The scan that found it, then scans of 500 ms until 2 s have passed.
    EXPECT_EQ(scanRequestsSent(), 1 + 4);
    EXPECT_NE(r.err.find("still answers at 192.168.1.20"), std::string::npos) << r.err;

    Outcome once = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--verify-timeout", "0"});
    EXPECT_EQ(once.code, EXIT_NOT_VERIFIED);
    // The log still holds the five requests of the first run. This one adds two, its finding scan
    // and a single rescan: a timeout of 0 means one look, not none.
    EXPECT_EQ(scanRequestsSent(), 5 + 2);

    // The two options contradict each other, so giving both is refused, as is a negative timeout
    // below.
    EXPECT_EQ(
        run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--no-verify", "--verify-timeout", "3"})
            .code,
        EXIT_USAGE);
    EXPECT_EQ(run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--verify-timeout", "-1"}).code,
              EXIT_USAGE);
}

// ---- the command line itself

TEST_F(CliCommands, UsageErrorsExitTwoWithAUsageLineAndNothingOnStandardOutput) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"scan", "--bogus"},
        {"scan", "extra"},
        {"scan", "--json", "--csv"},
        {"scan", "--wait"},
        {"scan", "--wait", "soon"},
        {"scan", "--wait", "-1"},
        {"adapters", "--wait", "5"},
        {"probe"},
        {"probe", "192.168.1"},
        {"probe", "1.2.3.4", "--csv"},
        {"set-ip", "00-11-22-33-44-55"},
        {"set-ip", "00-11-22-33-44", "192.168.1.50"},
        {"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--adapter"},
        {"--frobnicate"},
    };
    // Each case must begin with the program's name and its own complaint and must show a usage
    // line. Standard output stays empty so that a mistyped command does not put text into a pipe.
    // The two checks after the loop cover all the cases together: no scan request and no echo was
    // sent.
    for (const auto& args : cases) {
        Outcome r = run(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.code, EXIT_USAGE) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("velmora-cli: ", 0), 0u) << shown << r.err;
        EXPECT_NE(r.err.find("Usage: velmora-cli"), std::string::npos) << shown;
    }
    EXPECT_TRUE(netfake::log().sent.empty());
    EXPECT_TRUE(netfake::log().echoTargets.empty());
}

TEST_F(CliCommands, HelpAndVersionExitZero) {
    Outcome version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("velmora-cli ", 0), 0u);
    // The first element spells out its type so that the type of the whole braced list can be
    // deduced; the others are converted to it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"scan", "--help"},
                                                 {"adapters", "--help"},
                                                 {"probe", "--help"},
                                                 {"set-ip", "-h"}}) {
        Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << args[0];
        EXPECT_NE(r.out.find("Usage: velmora-cli"), std::string::npos) << r.out;
    }
    EXPECT_NE(run({"set-ip", "--help"}).out.find("--no-verify"), std::string::npos);
    EXPECT_NE(run({"set-ip", "--help"}).out.find("--mask"), std::string::npos);
    EXPECT_NE(run({"doctor", "--help"}).out.find("receive buffers"), std::string::npos);
    EXPECT_TRUE(netfake::log().sent.empty());
}

// apply's help names every column a plan may have; the new options and history are there.
TEST_F(CliCommands, ApplysHelpNamesEveryColumnAndTheNewOptions) {
    const std::string help = run({"apply", "--help"}).out;
    for (const char* word :
         {"mac", "ip", "auto", "adapter", "name", "mask", "pool", "--pool", "--mask", "--report"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    EXPECT_NE(run({"scan", "--help"}).out.find("--report"), std::string::npos);
    const std::string history = run({"history", "--help"}).out;
    for (const char* word : {"--mac", "--since", "--json", "--csv", "Changes_Velmora.jsonl"})
        EXPECT_NE(history.find(word), std::string::npos) << word;
}

// The program's help ends with the exit codes, once; a command's help does not repeat them.
TEST_F(CliCommands, HelpEndsWithTheExitCodes) {
    for (const char* flag : {"--help", "--help-all"}) {
        const std::string help = run({flag}).out;
        const size_t at = help.find("\nExit codes:\n");
        ASSERT_NE(at, std::string::npos) << help;
        // The text from the heading to the end must be the rendered list and its line end, so
        // nothing may follow it. The heading starts at position at + 1, behind the line break that
        // was searched for. The next check starts one character further on and would find a
        // repeat, not the heading itself.
        EXPECT_EQ(help.substr(at + 1), renderExitCodes() + "\n") << flag;
        EXPECT_EQ(help.find("Exit codes:", at + 2), std::string::npos) << help;
    }
    for (const char* command : {"scan", "set-ip", "apply", "doctor"}) {
        EXPECT_EQ(run({command, "--help"}).out.find("Exit codes:"), std::string::npos) << command;
    }
    EXPECT_NE(run({"scan", "--help"}).out.find("exit 10 when there are any"), std::string::npos);
}

// ---- apply

class CliApply : public CliCommands {
  protected:
    // The file has one fixed name, so each call replaces the plan before it, and two paths
    // returned by it are the same path. Binary mode keeps the line ends just as the test wrote
    // them. The stream is a temporary and closes at the end of its statement, so the file is
    // complete when apply reads it.
    std::string writePlan(const std::string& text) {
        const auto path = folder_ / "plan.csv";
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
};

TEST_F(CliApply, SwapsTwoDevicesThroughADetourAndReportsEachRow) {
    const std::string plan = writePlan(
        "mac,ip,name\r\n00-11-22-33-44-55,192.168.1.21,Motor-A\r\n"
        "00:0a:22:33:44:55,192.168.1.20,\r\n00-11-22-33-44-66,192.168.1.30,\r\n");
    Outcome r = run({"apply", plan, "--json"});
    EXPECT_EQ(r.code, EXIT_FAILED) << r.err;
    EXPECT_EQ(json::parse(r.out), json::parse(R"({"rows": [
        {"line": 2, "mac": "00-11-22-33-44-55", "from": "192.168.1.20", "to": "192.168.1.21",
         "mask": "255.255.255.0", "network": "192.168.1.0/24", "mask_note": null,
         "adapter": "eth0", "result": "changed", "detail": "via 192.168.1.254", "skipped": []},
        {"line": 3, "mac": "00-0A-22-33-44-55", "from": "192.168.1.21", "to": "192.168.1.20",
         "mask": "255.255.255.0", "network": "192.168.1.0/24", "mask_note": null,
         "adapter": "eth0", "result": "changed", "detail": null, "skipped": []},
        {"line": 4, "mac": "00-11-22-33-44-66", "from": null, "to": "192.168.1.30",
         "mask": null, "network": null, "mask_note": null,
         "adapter": null, "result": "not-found",
         "detail": "no device with this MAC answered the scan", "skipped": []}]})"));
    EXPECT_EQ(r.err, "velmora-cli: 3 rows: 2 changed, 1 not-found\n");
    EXPECT_EQ(commands.size(), 3u);
    EXPECT_EQ(devices[0].address, "192.168.1.21");
    EXPECT_EQ(devices[1].address, "192.168.1.20");

    // Again: everything is where it belongs, and nothing goes out.
    const std::string done =
        writePlan("mac,ip\n00-11-22-33-44-55,192.168.1.21\n00-0A-22-33-44-55,192.168.1.20\n");
    Outcome again = run({"apply", done, "--csv"});
    EXPECT_EQ(again.code, EXIT_DONE) << again.err;
    // A device that is already at its target gets the result \"already\", and the columns that
    // describe a change, from mask to adapter, stay empty. The run succeeds, which makes it
    // harmless to run the same plan twice.
    EXPECT_EQ(again.out,
              "line,mac,from,to,mask,network,mask_note,adapter,result,detail\r\n"
              "2,00-11-22-33-44-55,192.168.1.21,192.168.1.21,,,,,already,\r\n"
              "3,00-0A-22-33-44-55,192.168.1.20,192.168.1.20,,,,,already,\r\n");
    EXPECT_EQ(commands.size(), 3u);
}

TEST_F(CliApply, AStopPrintsEveryRowAsItStandsAndExitsOne) {
    // A swap: the stop comes as the first wave (the detour) goes out.
    const std::string plan =
        writePlan("mac,ip\n00-11-22-33-44-55,192.168.1.21\n00-0A-22-33-44-55,192.168.1.20\n");
    int stops = 0;
    // The stop is raised while the site takes the first command, the move to the detour. That
    // command has been sent, but the final step of its row has not, so the row counts as not-sent
    // and says where the device is now. The other row was not touched.
    site_.onChange = [&stops] { stops = 1; };
    CliEnvironment environment;
    environment.stopRequests = [&stops] { return stops; };
    Outcome r = clitest::runCommandLine({"apply", plan, "--csv"}, folder_.string(), environment);
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_EQ(r.out,
              "line,mac,from,to,mask,network,mask_note,adapter,result,detail\r\n"
              "2,00-11-22-33-44-55,192.168.1.20,192.168.1.21,255.255.255.0,192.168.1.0/24,,eth0,"
              "not-sent,on detour 192.168.1.254; run the plan again\r\n"
              "3,00-0A-22-33-44-55,192.168.1.21,192.168.1.20,255.255.255.0,192.168.1.0/24,,eth0,"
              "not-sent,stopped before it was sent\r\n");
    EXPECT_EQ(r.err,
              "velmora-cli: 2 rows: 2 not-sent\n"
              "velmora-cli: stopped on request; no further change was sent. Run the plan again "
              "to go on from where the devices are.\n");
    EXPECT_EQ(commands.size(), 1u);

    // Run again, it goes on from the detour.
    Outcome again = run({"apply", plan});
    EXPECT_EQ(again.code, EXIT_DONE) << again.err;
    EXPECT_EQ(again.err, "velmora-cli: 2 rows: 2 changed\n");
    EXPECT_EQ(devices[0].address, "192.168.1.21");
    EXPECT_EQ(devices[1].address, "192.168.1.20");
}

TEST_F(CliApply, ARefusedPlanSendsNothingAndExitsWithTwo) {
    const std::string plan = writePlan(
        "mac,ip\n00-11-22-33-44-55,192.168.1.30\n00-11-22-33-44-55,192.168.1.0x\n"
        "00-0A-22-33-44-55,192.168.1.30\n");
    Outcome r = run({"apply", plan});
    EXPECT_EQ(r.code, EXIT_USAGE);
    EXPECT_EQ(r.out, "");
    // The whole plan is read before it is refused, and each mistake is named with its line, even
    // two on one line. The user can mend the plan in one go. Not even a scan request goes out.
    EXPECT_EQ(r.err,
              "velmora-cli: line 3: the MAC address 00-11-22-33-44-55 is also on line 2\n"
              "velmora-cli: line 3: not an IPv4 address: 192.168.1.0x\n"
              "velmora-cli: line 4: the address 192.168.1.30 is also the target of line 2\n"
              "velmora-cli: the plan was refused; nothing was sent.\n");
    EXPECT_TRUE(netfake::log().sent.empty());

    Outcome missing = run({"apply", (folder_ / "none.csv").string()});
    EXPECT_EQ(missing.code, EXIT_USAGE);
    EXPECT_NE(missing.err.find("cannot read the plan"), std::string::npos) << missing.err;
}

TEST_F(CliApply, ADryRunShowsTheStepsAndSendsNoChange) {
    busyAddress = "192.168.1.31";
    const std::string plan =
        writePlan("mac,ip\n00-11-22-33-44-55,192.168.1.21\n00-0A-22-33-44-55,192.168.1.31\n");
    Outcome r = run({"apply", plan, "--dry-run"});
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_EQ(r.out,
              "line  mac                from          to            mask           network  "
              "       adapter  result  detail\n"
              "2     00-11-22-33-44-55  192.168.1.20  192.168.1.21  255.255.255.0  "
              "192.168.1.0/24  eth0     in-use  "
              "00-0A-22-33-44-55 holds it and is not moved (line 3)\n"
              "3     00-0A-22-33-44-55  192.168.1.21  192.168.1.31  255.255.255.0  "
              "192.168.1.0/24  eth0     in-use  "
              "something answers the probe there\n"
              "\nSteps it would send, in order: none.\n");
    // A dry run does scan and probe, since it could not know of these obstacles otherwise; what it
    // leaves out is the address change. It exits as the real run would, here with EXIT_FAILED.
    EXPECT_EQ(r.err, "velmora-cli: dry run, no address change sent: 2 rows: 2 in-use\n");

    Outcome forced = run({"apply", plan, "--dry-run", "--force"});
    EXPECT_EQ(forced.code, EXIT_DONE) << forced.err;
    EXPECT_NE(forced.out.find("Steps it would send, in order:\n"
                              "  1. 00-0A-22-33-44-55  192.168.1.21 -> 192.168.1.31  on eth0\n"
                              "  2. 00-11-22-33-44-55  192.168.1.20 -> 192.168.1.21  on eth0  "
                              "after step 1\n"),
              std::string::npos)
        << forced.out;
    EXPECT_TRUE(commands.empty());
}

// ---- output that cannot be written, and the journal on a full disk

#ifndef _WIN32
// Standard output through the program's own buffer, on /dev/full: every command checks
// what it wrote, says once why it could not, and exits 6.
TEST_F(CliApply, EveryCommandWhoseOutputCannotBeWrittenSaysSoOnceAndExitsSix) {
    const std::string plan = writePlan("mac,ip\n00-11-22-33-44-55,192.168.1.30\n");
    const std::string baseline = (folder_ / "site.json").string();
    std::ofstream(baseline) << R"({"devices": []})";
    vcli::CliEnvironment environment;
    environment.readFirewall = [] { return doctor::RulesetRead{}; };
    // The clock stands still and the pause returns at once, so the watch among the commands below
    // runs its three cycles without real waiting. The firewall reading is replaced too, so that
    // doctor does not depend on the machine that runs the test.
    environment.watchTiming.now = [] { return int64_t{1781600000}; };
    environment.watchTiming.pause = [](int64_t) { return false; };
    const std::vector<std::vector<std::string>> commandLines = {
        {"scan"},
        {"scan", "--json"},
        {"scan", "--csv"},
        {"scan", "--compare", baseline},
        {"adapters", "--json"},
        {"probe", "192.168.1.20"},
        {"set-ip", "00-11-22-33-44-55", "192.168.1.40", "--json"},
        {"apply", plan, "--dry-run"},
        {"watch", "--cycles", "3"},
        {"doctor"},
        {"--help"},
        {"apply", "--help"},
        {"--version"},
    };
    for (const auto& args : commandLines) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        // On Linux a write to this device fails with ENOSPC, as on a full disk. It is opened anew
        // for each command, so that no error state of one stream reaches the next.
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        vcli::OutputBuffer buffer(full);
        std::ostream out(&buffer);
        const Outcome r = clitest::runCommandLineInto(out, args, folder_.string(), environment);
        std::fclose(full);
        EXPECT_EQ(r.code, EXIT_OUTPUT_FAILED) << r.err;
        const std::string said =
            "velmora-cli: output could not be written: " + std::generic_category().message(ENOSPC) +
            "\n";
        const size_t at = r.err.find(said);
        EXPECT_NE(at, std::string::npos) << r.err;
        // The search goes on behind the first message. Output fails at more than one place in a
        // longer command, and the user should hear of it once.
        EXPECT_EQ(r.err.find("output could not be written", at + said.size()), std::string::npos)
            << r.err;
    }
}

// A watch whose reader has gone, SIGPIPE ignored (as under a service manager): the first
// events that cannot be written end it, after one scan.
TEST_F(CliCommands, AWatchWhoseReaderHasGoneEndsAtOnce) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // The read end is closed, so a write into the pipe raises SIGPIPE, which would end the test
    // process. Ignored, the signal gives way to a failed write with EPIPE, which the program can
    // report. The earlier handling is put back after the run.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    std::FILE* pipeEnd = ::fdopen(ends[1], "w");
    ASSERT_NE(pipeEnd, nullptr);
    vcli::OutputBuffer buffer(pipeEnd);
    std::ostream out(&buffer);
    vcli::CliEnvironment environment;
    int pauses = 0;
    environment.watchTiming.now = [] { return int64_t{1781600000}; };
    // The count is a limit for the test itself: should the watch not notice the failed write, the
    // pause returns true after 40 calls and does not let it run on. The single scan request
    // expected below shows that the write ended it first.
    environment.watchTiming.pause = [&pauses](int64_t) { return ++pauses > 40; };
    const Outcome r = clitest::runCommandLineInto(out, {"watch", "--interval", "0"},
                                                  folder_.string(), environment);
    std::fclose(pipeEnd);
    ::signal(SIGPIPE, previous);
    EXPECT_EQ(r.code, EXIT_OUTPUT_FAILED);
    EXPECT_EQ(r.err, "velmora-cli: output could not be written: " +
                         std::generic_category().message(EPIPE) + "\n");
    EXPECT_EQ(scanRequestsSent(), 1);
}
#endif

// Whatever the command's own outcome, output that failed decides the exit code; a
// command that wrote nothing to standard output keeps its own.
TEST_F(CliCommands, AFailedOutputOutranksTheCommandsOwnCode) {
    // A stream buffer without any room, whose overflow refuses each character. It leaves no system
    // error behind, so the message expected below ends after \"could not be written\" and gives no
    // reason.
    struct Refusing : std::streambuf {
        int_type overflow(int_type) override { return traits_type::eof(); }
    } refusing;
    auto& s = withSecondAdapter();
    s.sendError = 1;  // on eth1 only: the scan lists eth0's devices and exits 1
    s.failFromExchange = 1;
    s.failUntilExchange = 2;
    std::ostream out(&refusing);
    const Outcome failed = clitest::runCommandLineInto(out, {"scan"}, folder_.string());
    EXPECT_EQ(failed.code, EXIT_OUTPUT_FAILED);
    EXPECT_NE(failed.err.find("could not be sent through eth1"), std::string::npos);
    EXPECT_NE(failed.err.find("velmora-cli: output could not be written\n"), std::string::npos)
        << failed.err;

    // A new stream is needed, since the first one has kept its error state. Here the commands fail
    // before they print anything, so there is no lost output to report and their own exit codes
    // stand, EXIT_NO_DEVICE and EXIT_USAGE.
    std::ostream untouched(&refusing);
    const Outcome noDevice = clitest::runCommandLineInto(
        untouched, {"set-ip", "00-11-22-33-44-99", "192.168.1.40"}, folder_.string());
    EXPECT_EQ(noDevice.code, EXIT_NO_DEVICE);
    std::ostream usage(&refusing);
    EXPECT_EQ(clitest::runCommandLineInto(usage, {"scan", "--nope"}, folder_.string()).code,
              EXIT_USAGE);
}

// The journal's disk is full: the run says so once, however many entries it loses,
// and goes on; the entries come back once there is room.
TEST_F(CliCommands, TheFirstJournalEntryLostInARunIsSaidOnce) {
    auto& s = withSecondAdapter();
    s.sendError = 1;  // both adapters: two error entries
    journalfake::reset();
    // With no room for files, both error entries of this scan are lost. The note is compared up to
    // its end, and the search behind it finds no second one. It warns that later entries may be
    // missing, because those will not be mentioned.
    journalfake::script().fileRoom = 0;
    const Outcome r = run({"scan"});
    EXPECT_EQ(r.code, EXIT_FAILED);
    const std::string note = "velmora-cli: a journal entry could not be written to " +
                             (folder_ / "Error_Velmora.log").string() + ": " +
                             std::generic_category().message(ENOSPC) +
                             " (later ones may be lost too)\n";
    const size_t at = r.err.find(note);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("a journal entry could not", at + note.size()), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "Error_Velmora.log"));

    // This gives the journal its room back, while sendError is still set. The second scan fails in
    // the same way, so there are entries to write again, and they must be in the file this time.
    journalfake::reset();
    const Outcome again = run({"scan"});
    EXPECT_EQ(again.err.find("a journal entry could not"), std::string::npos) << again.err;
    EXPECT_NE(errorFile().find("Nothing was sent through the adapter eth1 (10.0.0.5)"),
              std::string::npos);
}

// A plan that cannot be read as one sends nothing, not even a scan request.
TEST_F(CliApply, APlanThatIsNoTextCsvIsRefusedBeforeAnythingIsSent) {
    const std::string folder = folder_.string();
    // Each file gets a name of its own, since all the plans must exist at once: the table below is
    // built before the first run. writePlan would overwrite one with the next.
    const auto planFile = [this](const std::string& name, const std::string& text) {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    };
    // There are two kinds of refusal. A file that can be read but is not a text CSV is named by
    // its line and ends with the note that nothing was sent. A path that cannot be read gives the
    // system's reason and the usage line. The first file is built with an explicit length so that
    // its zero byte is kept.
    const struct {
        const char* what;
        std::string path;
        std::string err;
    } cases[] = {
        {"a workbook",
         planFile("site.xlsx.csv", std::string("PK\x03\x04\x14\x00", 6) + "xl/workbook.xml"),
         "velmora-cli: line 1: not a text CSV file (an Excel workbook?)\n"
         "velmora-cli: the plan was refused; nothing was sent.\n"},
        {"Windows-1252",
         planFile("site-1252.csv", "mac;ip;name\r\n00-11-22-33-44-55;192.168.1.30;Ger\xE4t\r\n"),
         "velmora-cli: line 2: not UTF-8 (save the plan as CSV UTF-8)\n"
         "velmora-cli: the plan was refused; nothing was sent.\n"},
        {"a folder", folder,
         "velmora-cli: cannot read the plan " + folder + ": is a folder\n" +
             "Usage: velmora-cli apply PLAN [--pool FIRST-LAST] [--mask class|adapter|MASK] "
             "[--dry-run] [--force] [--verify-timeout S] [--wait MS] [--report FILE.html] "
             "[--json | --csv] [-v]\n"},
        {"no such file", folder + "/none.csv",
         "velmora-cli: cannot read the plan " + folder +
             "/none.csv: " + std::generic_category().message(ENOENT) + "\n" +
             "Usage: velmora-cli apply PLAN [--pool FIRST-LAST] [--mask class|adapter|MASK] "
             "[--dry-run] [--force] [--verify-timeout S] [--wait MS] [--report FILE.html] "
             "[--json | --csv] [-v]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run({"apply", c.path});
        EXPECT_EQ(r.code, EXIT_USAGE);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(netfake::log().sent.empty());

    // With semicolons, as a spreadsheet saves it in some languages, it is a plan.
    const Outcome semicolons =
        run({"apply", writePlan("MAC;IP\r\n00-11-22-33-44-55;192.168.1.21\r\n"), "--dry-run"});
    EXPECT_NE(semicolons.out.find("192.168.1.20  192.168.1.21"), std::string::npos)
        << semicolons.out << semicolons.err;
}

TEST_F(CliApply, TakesAddressesFromThePoolAndNamesWhatItSkipped) {
    busyAddress = "192.168.1.101";
    devices.push_back({{0x00, 0x11, 0x22, 0x33, 0x44, 0x77}, "192.168.1.100", "Gate"});
    const std::string plan = writePlan("mac,ip\n00-11-22-33-44-55,auto\n00-0A-22-33-44-55,auto\n");
    Outcome r = run({"apply", plan, "--pool", "192.168.1.100-192.168.1.103", "--json"});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    const json rows = json::parse(r.out)["rows"];
    EXPECT_EQ(rows[0]["to"], "192.168.1.102");
    EXPECT_EQ(rows[0]["skipped"], json::parse(R"(["192.168.1.100 held by 00-11-22-33-44-77",
                                                  "192.168.1.101 answers the probe"])"));
    EXPECT_EQ(rows[0]["detail"],
              "skipped 192.168.1.100 held by 00-11-22-33-44-77, 192.168.1.101 answers the probe");
    EXPECT_EQ(rows[1]["to"], "192.168.1.103");
    EXPECT_EQ(devices[0].address, "192.168.1.102");

    // Again: each holds an address of the pool, and nothing is sent.
    const size_t sent = commands.size();
    // A row with auto is satisfied by an address anywhere in its pool. The devices hold .102 and
    // .103, so the plan finds both in place. Were the addresses dealt out anew, the devices could
    // change places at each run.
    Outcome again = run({"apply", plan, "--pool", "192.168.1.100-192.168.1.103"});
    EXPECT_EQ(again.code, EXIT_DONE) << again.err;
    EXPECT_EQ(again.err, "velmora-cli: 2 rows: 2 already\n");
    EXPECT_EQ(commands.size(), sent);

    // A pool too small: the row that gets none is not done.
    const std::string three = writePlan(
        "mac,ip,pool\n00-11-22-33-44-55,auto,192.168.1.110-192.168.1.110\n"
        "00-0A-22-33-44-55,auto,192.168.1.110-192.168.1.110\n");
    Outcome small = run({"apply", three});
    EXPECT_EQ(small.code, EXIT_FAILED);
    EXPECT_EQ(small.err, "velmora-cli: 2 rows: 1 changed, 1 no-address\n");
    EXPECT_NE(small.out.find("no-address  the pool 192.168.1.110-192.168.1.110 has no free "
                             "address left"),
              std::string::npos)
        << small.out;
}

TEST_F(CliApply, RefusesABadPoolOrMaskNamingTheOptionOrLineAndSendsNothing) {
    const std::string plan = writePlan("mac,ip\n00-11-22-33-44-55,auto\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"apply", plan},
         "velmora-cli: line 2: ip is auto, but no pool is given (a pool column "
         "or --pool)\nvelmora-cli: the plan was refused; nothing was sent.\n"},
        {{"apply", plan, "--pool", "192.168.1.120-192.168.1.110"},
         "velmora-cli: --pool: the pool 192.168.1.120-192.168.1.110 begins after it ends\n"},
        {{"apply", plan, "--pool", "10.0.0.1-10.0.255.255"},
         "velmora-cli: --pool: the pool 10.0.0.1-10.0.255.255 holds 65535 addresses, more than "
         "4,096\n"},
        {{"apply", plan, "--pool", "192.168.1.250-192.168.2.3"},
         "velmora-cli: --pool: the pool 192.168.1.250-192.168.2.3 crosses networks: "
         "192.168.1.250 lies in 192.168.1.0/24, 192.168.2.3 in 192.168.2.0/24\n"},
        {{"apply", plan, "--pool", "192.168.1.100"},
         "velmora-cli: --pool: not a pool of addresses: 192.168.1.100 (give FIRST-LAST, such as "
         "198.18.0.100-198.18.0.199)\n"},
        {{"apply", plan, "--pool", "192.168.1.100-192.168.1.110", "--mask", "255.0.255.0"},
         "velmora-cli: --mask: not class, adapter or a subnet mask: 255.0.255.0\n"},
        // Against the site: a pool outside the adapter's network.
        {{"apply", plan, "--pool", "192.168.2.100-192.168.2.110"},
         "velmora-cli: line 2: the pool 192.168.2.100-192.168.2.110 lies outside eth0's network "
         "192.168.1.0/24\nvelmora-cli: the plan was refused; nothing was sent.\n"},
    };
    for (const Case& c : cases) {
        netfake::reset();
        SetUp();
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, EXIT_USAGE) << c.err;
        EXPECT_EQ(r.out, "");
        // Only the beginning is compared, since further text may follow the reason. The cases
        // share the plan file but not the platform, which the two lines at the top of the loop set
        // up afresh.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_TRUE(commands.empty());
        EXPECT_TRUE(netfake::log().echoTargets.empty()) << c.err;
    }
}

TEST_F(CliApply, NamesTheMaskEachRowSendsAndTakesTheAdaptersWithMaskAdapter) {
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10/16"})};
    const std::string plan = writePlan("mac,ip\n00-11-22-33-44-55,192.168.1.50\n");
    Outcome r = run({"apply", plan, "--dry-run"});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    EXPECT_NE(r.out.find("  255.255.255.0 (narrower)  192.168.0.0/16  eth0  "), std::string::npos)
        << r.out;
    Outcome csv = run({"apply", plan, "--dry-run", "--csv"});
    EXPECT_NE(csv.out.find(",255.255.255.0,192.168.0.0/16,narrower than eth0's network "
                           "192.168.0.0/16,eth0,planned,"),
              std::string::npos)
        << csv.out;
    Outcome adapter = run({"apply", plan, "--mask", "adapter", "--json"});
    EXPECT_EQ(adapter.code, EXIT_DONE) << adapter.err;
    const json row = json::parse(adapter.out)["rows"][0];
    EXPECT_EQ(row["mask"], "255.255.0.0");
    EXPECT_EQ(row["mask_note"], nullptr);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(Ipv4Address::fromBytes(commands[0].data() + 16).text(), "255.255.0.0");
}

TEST_F(CliApply, WritesTheHandoverReportAndFailsAfterThePlanWhenItCannot) {
    const std::string plan = writePlan("mac,ip\n00-11-22-33-44-55,192.168.1.50\n");
    const std::string report = (folder_ / "handover.html").string();
    Outcome r = run({"apply", plan, "--report", report});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    std::ifstream in(report, std::ios::binary);
    const std::string html(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(html.find("<h1>Handover report</h1>"), std::string::npos);
    // The report shows the plan's file name without its folder.
    EXPECT_NE(html.find("<td>plan.csv</td>"), std::string::npos);
    EXPECT_NE(html.find(">192.168.1.50</td>"), std::string::npos) << html;

    // A report path that cannot be written: the plan runs, its rows are printed, exit 1.
    const std::string back = writePlan("mac,ip\n00-11-22-33-44-55,192.168.1.20\n");
    Outcome folder = run({"apply", back, "--report", folder_.string()});
    EXPECT_EQ(folder.code, EXIT_FAILED);
    EXPECT_NE(folder.out.find("changed"), std::string::npos) << folder.out;
    EXPECT_EQ(devices[0].address, "192.168.1.20");
    EXPECT_NE(folder.err.find("velmora-cli: the report " + folder_.string() +
                              " could not be written: it is a folder\n"),
              std::string::npos)
        << folder.err;
    // Motor-A is at its target by now, so the plan has nothing to do and would exit with
    // EXIT_DONE. The missing folder of the report is enough to turn that into EXIT_FAILED.
    Outcome missing = run({"apply", back, "--report", (folder_ / "no" / "r.html").string()});
    EXPECT_EQ(missing.code, EXIT_FAILED);
    EXPECT_NE(missing.err.find("could not be written: No such file or directory\n"),
              std::string::npos)
        << missing.err;
}

TEST_F(CliApply, PrintsTheSummariesOfWhatItsExchangesOnlyCounted) {
    // Every scan also brings 2,000 replies with an unknown variable from one sender.
    netfake::script().responder = [this](const netfake::SentDatagram& sent) {
        netfake::FakeExchange e = respond(sent);
        // The flood is added to answers to scan requests and not to the change command. The number
        // of summaries then equals the number of scans.
        if (!isScanRequest(sent)) return e;
        ByteArray data = {VAR_TYPE, 0, 5, 0, 2, 0x02};
        const ByteArray frame = buildFrame(FRAME_IP_PACKET, 0, data.data(), data.size());
        for (int i = 0; i < 2000; ++i) e.datagrams.push_back({frame, "192.168.1.40"});
        return e;
    };
    const std::string plan = writePlan("mac,ip\n00-11-22-33-44-55,192.168.1.50\n");
    Outcome r = run({"apply", plan});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    const std::string summary =
        "velmora-cli: Unknown variable in IP Packet. \u2026 and 1,999 more like it from "
        "192.168.1.40:7010\n";
    // The plan's scan and its rescan each said theirs.
    size_t count = 0;
    for (size_t at = r.err.find(summary); at != std::string::npos; at = r.err.find(summary, at + 1))
        ++count;
    // One reply of each 2,000 is shown as such, and 1,999 are counted. Two equal lines are
    // expected because each exchange sums up for itself; one total of both scans would read
    // differently.
    EXPECT_EQ(count, 2u) << r.err;
}

TEST_F(CliCommands, ScanWritesTheSiteAsFound) {
    // The name comes from the device and holds markup. In the report it must appear as text, with
    // the angle brackets and the ampersand escaped, and the raw tag must not be there.
    devices[0].name = "<b>Bold</b>&";
    const std::string report = (folder_ / "site.html").string();
    Outcome r = run({"scan", "--report", report});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    std::ifstream in(report, std::ios::binary);
    const std::string html(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(html.find("<h1>Site report (as found)</h1>"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;Bold&lt;/b&gt;&amp;"), std::string::npos);
    EXPECT_EQ(html.find("<b>Bold"), std::string::npos);
    Outcome bad = run({"scan", "--report", folder_.string()});
    // As with apply, the devices are still printed when the report cannot be written, and the exit
    // code tells of the failure.
    EXPECT_EQ(bad.code, EXIT_FAILED);
    EXPECT_NE(bad.out.find("Pump"), std::string::npos) << bad.out;
    EXPECT_NE(bad.err.find("could not be written: it is a folder"), std::string::npos);
}

// ---- history

class CliHistory : public CliApply {
  protected:
    std::string logPath() const { return (folder_ / "Changes_Velmora.jsonl").string(); }
};

TEST_F(CliHistory, ListsEachChangeOfSetIpAndApplyWithItsLatestResult) {
    ASSERT_EQ(run({"set-ip", "00-11-22-33-44-55", "192.168.1.50"}).code, EXIT_DONE);
    const std::string plan = writePlan("mac,ip\n00-0A-22-33-44-55,192.168.1.60\n");
    ASSERT_EQ(run({"apply", plan}).code, EXIT_DONE);
    ASSERT_EQ(run({"set-ip", "00-11-22-33-44-55", "192.168.1.51", "--no-verify"}).code, EXIT_DONE);

    Outcome r = run({"history", "--json"});
    EXPECT_EQ(r.code, EXIT_DONE) << r.err;
    EXPECT_EQ(r.err, "");
    const json changes = json::parse(r.out)["changes"];
    ASSERT_EQ(changes.size(), 3u) << r.out;
    std::vector<std::string> got;
    for (const auto& c : changes) {
        // Each record is put into one line of text so that a difference shows the whole record.
        // The records come oldest first. The third ends as \"sent\" because --no-verify left it
        // unchecked, while the others reached \"verified\"; a change without a plan is shown as a
        // dash.
        got.push_back(c["mac"].get<std::string>() + " " + c["from"].get<std::string>() + ">" +
                      c["to"].get<std::string>() + " " + c["result"].get<std::string>() + " " +
                      c["program"].get<std::string>() + " " + c["mask"].get<std::string>() + " " +
                      c["adapter"]["name"].get<std::string>() + " " +
                      (c["plan"].is_null() ? "-" : c["plan"]["file"].get<std::string>()));
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "00-11-22-33-44-55 192.168.1.20>192.168.1.50 verified velmora-cli "
                       "255.255.255.0 eth0 -",
                       "00-0A-22-33-44-55 192.168.1.21>192.168.1.60 verified velmora-cli "
                       "255.255.255.0 eth0 plan.csv",
                       "00-11-22-33-44-55 192.168.1.50>192.168.1.51 sent velmora-cli "
                       "255.255.255.0 eth0 -"}));
    EXPECT_EQ(changes[1]["line"], 2);
    EXPECT_EQ(changes[1]["plan"]["sha256"].get<std::string>().size(), 64u);
    EXPECT_FALSE(changes[0]["user"].get<std::string>().empty());
    // The time, as the record gives it: ISO 8601 with milliseconds and the offset.
    const std::string time = changes[0]["time"];
    // Ten characters of date, the T, eight of time, the point, three of milliseconds and six of
    // offset, such as +00:00, make 29. That puts the T at index 10 and the point at index 19.
    EXPECT_EQ(time.size(), 29u) << time;
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[19], '.');

    Outcome table = run({"history"});
    EXPECT_EQ(table.code, EXIT_DONE);
    EXPECT_EQ(table.out.rfind("Time  ", 0), 0u) << table.out;
    EXPECT_NE(table.out.find("  MAC  "), std::string::npos);
    EXPECT_NE(table.out.find("00-0A-22-33-44-55  Pump     192.168.1.21  192.168.1.60  "
                             "255.255.255.0  192.168.1.0/24  verified  "),
              std::string::npos)
        << table.out;
    Outcome csv = run({"history", "--csv", "--mac", "000a.2233.4455"});
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n') + 1),
              "time,mac,name,from,to,mask,network,result,user\r\n");
    // The MAC may be typed in another form than the record's. One change matches, so there are two
    // line ends: the header's and the record's.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 2) << csv.out;
    Outcome none = run({"history", "--since", "2999-01-01", "--json"});
    EXPECT_EQ(json::parse(none.out)["changes"].size(), 0u);
    Outcome all = run({"history", "--since", "2000-01-01T00:00+00:00", "--json"});
    EXPECT_EQ(json::parse(all.out)["changes"].size(), 3u);
    // history sends nothing.
    const size_t sent = netfake::log().sent.size();
    run({"history"});
    EXPECT_EQ(netfake::log().sent.size(), sent);
}

TEST_F(CliHistory, NamesTheLinesItSkipsAndExitsZero) {
    Outcome empty = run({"history"});
    EXPECT_EQ(empty.code, EXIT_DONE);
    EXPECT_EQ(empty.err, "velmora-cli: no change is recorded yet (" + logPath() + ")\n");
    ASSERT_EQ(run({"set-ip", "00-11-22-33-44-55", "192.168.1.50"}).code, EXIT_DONE);
    {
        std::ofstream out(logPath(), std::ios::binary | std::ios::app);
        // The first line is valid JSON but not a change; the second stops in the middle and has no
        // line end, like a write that was cut off. The block closes the stream, so that both are
        // in the file before history reads it.
        out << "{\"oops\": true}\n{\"time\":\"2026-12-16T13:2";
    }
    Outcome r = run({"history", "--json"});
    EXPECT_EQ(r.code, EXIT_DONE);
    // The added lines are numbers 3 and 4 because the one set-ip has written two lines itself.
    // history joins those two into one change, as the count of 1 below shows. The damaged lines
    // are named and passed over, and the exit code stays EXIT_DONE.
    EXPECT_EQ(r.err, "velmora-cli: " + logPath() + ": line 3 is not a change record; skipped\n" +
                         "velmora-cli: " + logPath() +
                         ": line 4 is cut short (a write that did not end); skipped\n");
    EXPECT_EQ(json::parse(r.out)["changes"].size(), 1u);

    // The next change's records start a line of their own.
    ASSERT_EQ(run({"set-ip", "00-11-22-33-44-55", "192.168.1.20"}).code, EXIT_DONE);
    Outcome after = run({"history", "--json"});
    // Had the new record been appended straight to the cut line, both would be unreadable and the
    // change lost. A count of 2 shows that it can be read.
    EXPECT_EQ(json::parse(after.out)["changes"].size(), 2u) << after.err;

    Outcome bad = run({"history", "--since", "yesterday"});
    EXPECT_EQ(bad.code, EXIT_USAGE);
    EXPECT_NE(bad.err.find("not a date: yesterday"), std::string::npos);
    EXPECT_EQ(run({"history", "--mac", "xyz"}).code, EXIT_USAGE);
}

}  // namespace
