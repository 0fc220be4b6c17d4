// Each command of the command line, run whole (parsing included) over the
// scripted platform: a responder plays the devices on one network.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliApp.h"
#include "CliTestRun.h"
#include "FakeSite.h"
#include "Frame.h"
#include "Globalfunctions.h"
#include "Ipv4Address.h"
#include "JournalPlatform.h"
#include "NetPlatformFake.h"
#include "ScratchFolder.h"

using namespace vcli;
using nlohmann::json;

namespace {

using testsupport::deviceFrame;
using testsupport::FakeDevice;

using clitest::Outcome;

class CliCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        netfake::reset();
        ASSERT_TRUE(scratch_.made());
        journalplat::setLockName("velmora-cli-test-" + std::to_string(::getpid()));

        auto& s = netfake::script();
        s.forwardRows = {netfake::broadcastRow("192.168.1.10")};
        s.adapters = {netfake::adapter("eth0", {"192.168.1.10"})};
        s.responder = [this](const netfake::SentDatagram& sent) { return respond(sent); };
        s.echo.answers = [this](const std::string& target) {
            for (const auto& d : devices) {
                if (d.address == target) return true;
            }
            return target == busyAddress;
        };
        devices = {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "192.168.1.20", "Motor-A"},
                   {{0x00, 0x0A, 0x22, 0x33, 0x44, 0x55}, "192.168.1.21", "Pump"}};
    }
    void TearDown() override {
        netfake::reset();
        journalplat::removeLock(journalplat::lockName());
        journalplat::setLockName("LOG_FILE");
    }

    // Devices answer a scan request, and take an address-change command meant for them.
    netfake::FakeExchange respond(const netfake::SentDatagram& sent) { return site_.respond(sent); }

    Outcome run(std::vector<std::string> args) {
        return clitest::runCommandLine(std::move(args), folder_.string());
    }

    int scanRequestsSent() const {
        int n = 0;
        for (const auto& s : netfake::log().sent) n += s.bytes == buildScanRequest();
        return n;
    }

    std::string errorFile() const {
        std::ifstream in(folder_ / "Error_Velmora.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::FakeSite site_;
    std::vector<FakeDevice>& devices = site_.devices;
    std::vector<ByteArray>& commands = site_.changes;
    std::string busyAddress;
    const testsupport::ScratchFolder scratch_{"velmora-cli-test"};
    const std::filesystem::path& folder_ = scratch_.path();
};

// ---- scan

TEST_F(CliCommands, ScanPrintsTheTableInMacOrder) {
    Outcome r = run({"scan"});
    EXPECT_EQ(r.code, EXIT_DONE);
    EXPECT_EQ(r.out,
              "MAC Address        IP Address    Type  Ver FW  Ver HW  Name     Network\n"
              "00-0A-22-33-44-55  192.168.1.21  5.2   2.3     1.0     Pump     eth0\n"
              "00-11-22-33-44-55  192.168.1.20  5.2   2.3     1.0     Motor-A  eth0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(netfake::log().waits, std::vector<int32_t>{500});
}

TEST_F(CliCommands, ScanWaitsAsToldOnEachNetwork) {
    netfake::script().forwardRows.push_back(netfake::broadcastRow("10.0.0.1"));
    EXPECT_EQ(run({"scan", "--wait", "1234"}).code, EXIT_DONE);
    EXPECT_EQ(netfake::log().waits, (std::vector<int32_t>{1234, 1234}));
}

TEST_F(CliCommands, ScanSaysOnStandardErrorHowManyRepliesTheSystemDropped) {
    netfake::script().responder = [this](const netfake::SentDatagram& sent) {
        netfake::FakeExchange exchange = respond(sent);
        exchange.dropped = 37;
        return exchange;
    };
    for (const char* format : {"--csv", "--json"}) {
        Outcome r = run({"scan", format});
        EXPECT_EQ(r.code, EXIT_DONE);
        EXPECT_EQ(r.err, "velmora-cli: " + Exchange::droppedRepliesText(37) + "\n");
    }
}

TEST_F(CliCommands, ScanJsonCarriesEveryFieldAndNamesAsUtf8) {
    devices[0].name = std::string("Caf\xE9, \"1\"\0xyz", 14);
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
    EXPECT_NE(r.out.find("\"Caf\xC3\xA9, \\\"1\\\"\""), std::string::npos);
    // Members in the order of the table's columns.
    size_t at = 0;
    for (const char* key : {"\"mac\"", "\"ip\"", "\"type\"", "\"firmware\"", "\"hardware\"",
                            "\"name\"", "\"adapter\""}) {
        size_t next = r.out.find(key, at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
}

TEST_F(CliCommands, ScanCsvQuotesPerRfc4180) {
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
        if (sent.localAddress == "10.0.0.1") return netfake::FakeExchange{};
        return respond(sent);
    };
    for (const char* format : {"--csv", "--json", "--wait=500"}) {
        Outcome r = run({"scan", format});
        EXPECT_EQ(r.code, EXIT_DONE) << format;
        EXPECT_EQ(r.err, "velmora-cli: 2 devices on eth0; none on eth1.\n") << format;
    }
    // Every network answered: nothing to say.
    netfake::script().forwardRows.pop_back();
    EXPECT_EQ(run({"scan"}).err, "");
}

TEST_F(CliCommands, ScanWithNoAnswerIsNoFailureAndSaysWhereItAsked) {
    devices.clear();
    netfake::script().forwardRows.push_back(netfake::broadcastRow("10.0.0.1"));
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
    for (const char* format : {"--json", "--csv", "-v"}) {
        Outcome r = run({"scan", format});
        EXPECT_EQ(r.code, EXIT_FAILED) << format;
        EXPECT_NE(r.err.find("velmora-cli: no scan request was sent: no network adapter can "
                             "broadcast.\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("no device answered"), std::string::npos) << r.err;
    }
    EXPECT_EQ(json::parse(run({"scan", "--json"}).out), (json{{"devices", json::array()}}));
    EXPECT_TRUE(netfake::log().sent.empty());

    Outcome setIp = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50"});
    EXPECT_EQ(setIp.code, EXIT_FAILED);
    EXPECT_NE(setIp.err.find("no scan request was sent"), std::string::npos) << setIp.err;
    EXPECT_TRUE(netfake::log().sent.empty());
    EXPECT_TRUE(netfake::log().echoTargets.empty());
}

TEST_F(CliCommands, ScanThatCannotGoOutFails) {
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
    Outcome quiet = run({"scan"});
    EXPECT_EQ(quiet.err.rfind("Velmora error: ", 0), 0u) << quiet.err;
    EXPECT_NE(quiet.err.find("Unknown variable in IP Packet."), std::string::npos);
    EXPECT_EQ(quiet.err.find("Sending a datagram..."), std::string::npos);

    for (const char* flag : {"-v", "--verbose"}) {
        Outcome verbose = run({"scan", flag});
        EXPECT_NE(verbose.err.find("Sending a datagram..."), std::string::npos);
        EXPECT_NE(verbose.err.find("ForwardDest = "), std::string::npos);
    }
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
        EXPECT_EQ(j["answered"], nullptr);
        EXPECT_NE(j["reason"].get<std::string>().find(c.reasonHas), std::string::npos) << j;
        EXPECT_EQ(text.out, "cannot tell: " + j["reason"].get<std::string>() + "\n");
    }
}

// ---- set-ip

TEST_F(CliCommands, SetIpMovesTheDeviceAndVerifies) {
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
    for (const char* mac : {"001122334455", "0011.2233.4455", " 00-11-22-33-44-55 ",
                            "00:11:22:33:44:55", "0011.2233.4455\t"}) {
        const std::string address = "192.168.1." + std::to_string(last++);
        Outcome r = run({"set-ip", mac, address, "--no-verify", "--json"});
        EXPECT_EQ(r.code, EXIT_DONE) << mac << ": " << r.err;
        EXPECT_EQ(json::parse(r.out)["mac"], "00-11-22-33-44-55") << mac;
    }
    EXPECT_EQ(commands.size(), 5u);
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

    netfake::log().echoTargets.clear();
    Outcome forced = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--force", "--json"});
    EXPECT_EQ(forced.code, EXIT_DONE);
    EXPECT_EQ(json::parse(forced.out)["probe"], "skipped");
    EXPECT_TRUE(netfake::log().echoTargets.empty());
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(CliCommands, SetIpThatCannotProbeSendsNothingUnlessForced) {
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
    EXPECT_TRUE(netfake::log().echoTargets.empty());
}

// A malformed address is a usage error with its reason, as for probe; the journal
// keeps its entry. (It once went as far as the change and exited 1.)
TEST_F(CliCommands, SetIpWithAMalformedAddressExitsTwoWithTheReasonAndTheJournalReport) {
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.256", "--json"});
    EXPECT_EQ(r.code, EXIT_USAGE);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velmora-cli: The address 192.168.1.256 is not valid.\n");
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(netfake::log().sent.empty());
    EXPECT_NE(errorFile().find("IP Address bad format : 192.168.1.256"), std::string::npos);
}

TEST_F(CliCommands, SetIpThatDoesNotTakeExitsFour) {
    devices[0].takesChanges = false;
    Outcome r = run({"set-ip", "00-11-22-33-44-55", "192.168.1.50", "--json"});
    EXPECT_EQ(r.code, EXIT_NOT_VERIFIED);
    EXPECT_EQ(json::parse(r.out)["sent"], true);
    EXPECT_EQ(json::parse(r.out)["verified"], false);
    EXPECT_NE(r.err.find("still answers at 192.168.1.20"), std::string::npos);

    devices.erase(devices.begin() + 1);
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
    EXPECT_EQ(netfake::log().waits, (std::vector<int32_t>{900, 0}));

    netfake::reset();
    SetUp();
    const auto plan = folder_ / "plan.csv";
    std::ofstream(plan, std::ios::binary) << "mac,ip\n00-11-22-33-44-55,192.168.1.40\n";
    devices[0].takesChanges = false;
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
        netfake::script().gate = [&](netfake::Step step) {
            if (step == netfake::Step::Exchange && netfake::log().sent.size() > c.sentBeforeStop)
                stops = 1;
        };
        CliEnvironment environment;
        environment.stopRequests = [&stops] { return stops; };
        Outcome r = clitest::runCommandLine({"set-ip", "00-11-22-33-44-55", "192.168.1.50"},
                                            folder_.string(), environment);
        EXPECT_EQ(r.code, EXIT_FAILED) << c.what;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(commands.size(), c.commands) << c.what;
    }
}

TEST_F(CliCommands, SetIpWithoutVerifyScansOnce) {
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
    auto& s = netfake::script();
    s.forwardRows = {netfake::broadcastRow("192.168.1.10"), netfake::broadcastRow("10.0.0.5")};
    s.adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                  netfake::adapter("eth1", {"10.0.0.5"})};
    s.sendError = 1;  // EPERM, as an output rule of the firewall gives it
    s.failFromExchange = 1;
    s.failUntilExchange = 2;
    Outcome r = run({"scan", "--csv"});
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_NE(r.out.find("00-11-22-33-44-55,192.168.1.20,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("00-0A-22-33-44-55,192.168.1.21,"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("could not be sent through eth1 (10.0.0.5)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("answered through 192.168.1.10"), std::string::npos) << r.err;
    EXPECT_NE(errorFile().find("Nothing was sent through the adapter eth1 (10.0.0.5)"),
              std::string::npos);
}

TEST_F(CliCommands, SetIpThatFailsOnAnotherAdapterSaysSoAndFollowsTheVerification) {
    auto& s = netfake::script();
    s.forwardRows = {netfake::broadcastRow("192.168.1.10"), netfake::broadcastRow("10.0.0.5")};
    s.adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                  netfake::adapter("eth1", {"10.0.0.5"})};
    s.sendError = 1;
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
    EXPECT_EQ(scanRequestsSent(), 5 + 2);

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

// The program's help ends with the exit codes, once; a command's help does not repeat them.
TEST_F(CliCommands, HelpEndsWithTheExitCodes) {
    for (const char* flag : {"--help", "--help-all"}) {
        const std::string help = run({flag}).out;
        const size_t at = help.find("\nExit codes:\n");
        ASSERT_NE(at, std::string::npos) << help;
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
         "adapter": "eth0", "result": "changed", "detail": "via 192.168.1.254"},
        {"line": 3, "mac": "00-0A-22-33-44-55", "from": "192.168.1.21", "to": "192.168.1.20",
         "adapter": "eth0", "result": "changed", "detail": null},
        {"line": 4, "mac": "00-11-22-33-44-66", "from": null, "to": "192.168.1.30",
         "adapter": null, "result": "not-found",
         "detail": "no device with this MAC answered the scan"}]})"));
    EXPECT_EQ(r.err, "velmora-cli: 3 rows: 2 changed, 1 not-found\n");
    EXPECT_EQ(commands.size(), 3u);
    EXPECT_EQ(devices[0].address, "192.168.1.21");
    EXPECT_EQ(devices[1].address, "192.168.1.20");

    // Again: everything is where it belongs, and nothing goes out.
    const std::string done =
        writePlan("mac,ip\n00-11-22-33-44-55,192.168.1.21\n00-0A-22-33-44-55,192.168.1.20\n");
    Outcome again = run({"apply", done, "--csv"});
    EXPECT_EQ(again.code, EXIT_DONE) << again.err;
    EXPECT_EQ(again.out,
              "line,mac,from,to,adapter,result,detail\r\n"
              "2,00-11-22-33-44-55,192.168.1.21,192.168.1.21,,already,\r\n"
              "3,00-0A-22-33-44-55,192.168.1.20,192.168.1.20,,already,\r\n");
    EXPECT_EQ(commands.size(), 3u);
}

TEST_F(CliApply, AStopPrintsEveryRowAsItStandsAndExitsOne) {
    // A swap: the stop comes as the first wave (the detour) goes out.
    const std::string plan =
        writePlan("mac,ip\n00-11-22-33-44-55,192.168.1.21\n00-0A-22-33-44-55,192.168.1.20\n");
    int stops = 0;
    site_.onChange = [&stops] { stops = 1; };
    CliEnvironment environment;
    environment.stopRequests = [&stops] { return stops; };
    Outcome r = clitest::runCommandLine({"apply", plan, "--csv"}, folder_.string(), environment);
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_EQ(r.out,
              "line,mac,from,to,adapter,result,detail\r\n"
              "2,00-11-22-33-44-55,192.168.1.20,192.168.1.21,eth0,not-sent,on detour "
              "192.168.1.254; run the plan again\r\n"
              "3,00-0A-22-33-44-55,192.168.1.21,192.168.1.20,eth0,not-sent,stopped before it "
              "was sent\r\n");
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
              "line  mac                from          to            adapter  result  detail\n"
              "2     00-11-22-33-44-55  192.168.1.20  192.168.1.21  eth0     in-use  "
              "00-0A-22-33-44-55 holds it and is not moved (line 3)\n"
              "3     00-0A-22-33-44-55  192.168.1.21  192.168.1.31  eth0     in-use  "
              "something answers the probe there\n"
              "\nSteps it would send, in order: none.\n");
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

}  // namespace
