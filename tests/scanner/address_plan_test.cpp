// Address plans over the scripted platform: the plan's reading and its whole-plan
// checks, and whole plans carried out on a small fake site whose devices take the
// address changes they are sent.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "AdapterNetwork.h"
#include "AddressChange.h"
#include "AddressPlan.h"
#include "ScannerTestSupport.h"
#include "ScratchFolder.h"
#include "TextHelpers.h"

namespace {

std::vector<std::string> problemsOf(const AddressPlan& plan) {
    std::vector<std::string> out;
    for (const auto& p : plan.problems) out.push_back(p.message);
    return out;
}

// Each row as line, mac, address, adapter and name ("-" for none).
std::vector<std::vector<std::string>> rowsOf(const AddressPlan& plan) {
    // An unset adapter or name becomes "-", while a cell that was read as an empty string would
    // show as "". The expectations can therefore tell "nothing set" from "set to nothing".
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : plan.rows) {
        rows.push_back({std::to_string(r.line), r.mac, r.address, r.adapter.value_or("-"),
                        r.name.value_or("-")});
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Reading

TEST(AddressPlanReading, ReadsTheCsvForms) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::vector<std::string>> rows;  // line, mac, address, adapter, name
    };
    const Case cases[] = {
        {"LF, lower-case MAC",
         "mac,ip\n00-11-22-33-44-aa,192.168.1.50\n",
         {{"2", "00-11-22-33-44-AA", "192.168.1.50", "-", "-"}}},
        {"BOM, CR LF, no line break at the end",
         "\xEF\xBB\xBFmac,ip\r\n00:11:22:33:44:AA,192.168.1.50\r\n00-11-22-33-44-BB,192.168.1.51",
         {{"2", "00-11-22-33-44-AA", "192.168.1.50", "-", "-"},
          {"3", "00-11-22-33-44-BB", "192.168.1.51", "-", "-"}}},
        {"columns in any order and case, others ignored, blank lines skipped",
         "Name,note,IP,Adapter,MAC\n\nPump,\"x, y\",192.168.1.50,eth0,00-11-22-33-44-AA\n",
         {{"3", "00-11-22-33-44-AA", "192.168.1.50", "eth0", "Pump"}}},
        {"quoted cells: doubled quotes, a line break, blanks around the address",
         "mac,ip,name\n\"00-11-22-33-44-AA\", 192.168.1.50 ,\"Say \"\"hi\"\"\nthere\"\n"
         "00-11-22-33-44-BB,192.168.1.51,\n",
         {{"2", "00-11-22-33-44-AA", "192.168.1.50", "-", "Say \"hi\"\nthere"},
          {"4", "00-11-22-33-44-BB", "192.168.1.51", "-", "-"}}},
        {"empty adapter and name cells set nothing; a short row",
         "mac,ip,adapter,name\n00-11-22-33-44-AA,192.168.1.50,,\n00-11-22-33-44-BB,192.168.1.51\n",
         {{"2", "00-11-22-33-44-AA", "192.168.1.50", "-", "-"},
          {"3", "00-11-22-33-44-BB", "192.168.1.51", "-", "-"}}},
    };
    for (const Case& c : cases) {
        const AddressPlan plan = readAddressPlan(c.text, macFromText);
        // The streamed front() is evaluated when the expectation has failed, and the list then has
        // at least one entry. Called outside the failure message it would read from an empty
        // vector on each passing case.
        EXPECT_TRUE(plan.problems.empty()) << c.what << ": " << problemsOf(plan).front();
        EXPECT_EQ(rowsOf(plan), c.rows) << c.what;
    }
}

// Reading goes on after a faulty line, so one run names each problem of the plan. The row ","
// alone yields two: no MAC address and no address.
TEST(AddressPlanReading, RefusesTheWholePlanNamingEveryLine) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"empty", "", {"line 1: the plan has no header row"}},
        {"no rows", "mac,ip\r\n", {"line 1: the plan has no rows"}},
        {"header without ip",
         "mac,address\n00-11-22-33-44-AA,1.2.3.4\n",
         {"line 1: the header names no ip column"}},
        {"a column twice", "mac,ip,MAC\n", {"line 1: the column mac is named twice"}},
        {"malformed cells",
         "mac,ip\n00-11-22-33-44,192.168.1.50\n00-11-22-33-44-AA,192.168.1.256\n,\n",
         {"line 2: not a MAC address: 00-11-22-33-44", "line 3: not an IPv4 address: 192.168.1.256",
          "line 4: no MAC address", "line 4: no address"}},
        {"a MAC twice and a target twice, in other forms",
         "mac,ip\n00-11-22-33-44-AA,192.168.1.50\n00:11:22:33:44:aa,192.168.1.51\n"
         "00-11-22-33-44-BB,192.168.001.050\n",
         {"line 3: the MAC address 00-11-22-33-44-AA is also on line 2",
          "line 4: the address 192.168.1.50 is also the target of line 2"}},
        {"addresses no device may hold",
         "mac,ip\n00-11-22-33-44-AA,0.0.0.0\n00-11-22-33-44-BB,127.0.0.5\n"
         "00-11-22-33-44-CC,224.0.0.1\n00-11-22-33-44-DD,255.255.255.255\n",
         {"line 2: The address 0.0.0.0 cannot be given to a device",
          "line 3: The address 127.0.0.5 is a loopback address",
          "line 4: The address 224.0.0.1 is a multicast address",
          "line 5: The address 255.255.255.255 is the limited broadcast address"}},
        {"CSV faults, counted in lines across a quoted line break",
         "mac,ip,name\n00-11-22-33-44-AA,192.168.1.50,\"two\nlines\"x\n"
         "00-11-22-33-44-BB,1\"92.168.1.51\n00-11-22-33-44-CC,192.168.1.52,\"open\n",
         {"line 3: text after a closing quote", "line 4: a quote inside a field that is not quoted",
          "line 5: a quoted field is not closed"}},
    };
    for (const Case& c : cases) {
        const AddressPlan plan = readAddressPlan(c.text, macFromText);
        // Whole lists are compared, so an extra problem fails a case just as a missing one does.
        EXPECT_EQ(problemsOf(plan), c.problems) << c.what;
    }
}

// Plans as spreadsheets save them: separated by semicolons or tabs (found from the
// header), and the files that are no text CSV at all.
TEST(AddressPlanReading, TakesTheSeparatorThatTheHeaderNamesItsColumnsWith) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::vector<std::string>> rows;  // line, mac, address, adapter, name
    };
    const Case cases[] = {
        {"semicolons, as a spreadsheet saves CSV where the comma is the decimal mark",
         "MAC;IP;Name\r\n00-11-22-33-44-AA;192.168.1.50;Pump, east\r\n",
         {{"2", "00-11-22-33-44-AA", "192.168.1.50", "-", "Pump, east"}}},
        {"tabs, quoted cells, a byte-order mark",
         "\xEF\xBB\xBFname\tmac\tip\n\"Say \"\"hi\"\"\"\t00:11:22:33:44:aa\t192.168.1.50\n",
         {{"2", "00-11-22-33-44-AA", "192.168.1.50", "-", "Say \"hi\""}}},
        {"a header after empty lines, a semicolon inside a quoted column name",
         "\r\n\r\n\"a;b\",mac,ip\r\nx,00-11-22-33-44-AA,192.168.1.50\r\n",
         {{"4", "00-11-22-33-44-AA", "192.168.1.50", "-", "-"}}},
        {"commas win over semicolons in the cells",
         "mac,ip,name\n00-11-22-33-44-AA,192.168.1.50,a;b\n",
         {{"2", "00-11-22-33-44-AA", "192.168.1.50", "-", "a;b"}}},
        {"UTF-8 names pass",
         "mac;ip;name\n00-11-22-33-44-AA;192.168.1.50;Ger\xC3\xA4t \xE2\x82\xAC\n",
         {{"2", "00-11-22-33-44-AA", "192.168.1.50", "-", "Ger\xC3\xA4t \xE2\x82\xAC"}}},
    };
    for (const Case& c : cases) {
        const AddressPlan plan = readAddressPlan(c.text, macFromText);
        EXPECT_TRUE(plan.problems.empty()) << c.what << ": " << problemsOf(plan).front();
        EXPECT_EQ(rowsOf(plan), c.rows) << c.what;
    }
}

TEST(AddressPlanReading, RefusesWhatIsNoTextCsvBeforeReadingAnyRow) {
    // The length is passed because the bytes contain zeros. Built from the bare literal, the
    // string would end at the first zero and the rest of the sample would be lost. The count has
    // to follow when the literal is edited: 8 here, 10 in the next one.
    const std::string xlsx = std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml";
    const std::string xls = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10);
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> problems;
    } cases[] = {
        {"a workbook (.xlsx) saved under a .csv name",
         xlsx,
         {"line 1: not a text CSV file (an Excel workbook?)"}},
        {"an old workbook (.xls)", xls, {"line 1: not a text CSV file (an Excel workbook?)"}},
        {"Windows-1252 in a name on line 2",
         "mac;ip;name\r\n00-11-22-33-44-AA;192.168.1.50;Ger\xE4t\r\n00-11-22-33-44-BB;x;\xE9\r\n",
         {"line 2: not UTF-8 (save the plan as CSV UTF-8)"}},
        {"UTF-16 (a spreadsheet's Unicode text)",
         std::string("\xFF\xFEm\x00", 4) + "a",
         {"line 1: not UTF-8 (save the plan as CSV UTF-8)"}},
        {"a byte that ends the text in the middle of a character, counted across a quoted "
         "line break",
         "mac,ip,name\n00-11-22-33-44-AA,192.168.1.50,\"two\nlines\"\n00-11-22-33-44-BB,192.168.1."
         "51,\xC3",
         {"line 4: not UTF-8 (save the plan as CSV UTF-8)"}},
        {"an overlong form of \"/\"",
         "mac,ip\n\xC0\xAF,1.2.3.4\n",
         {"line 2: not UTF-8 (save the plan as CSV UTF-8)"}},
        {"a surrogate half",
         "mac,ip\n00-11-22-33-44-AA,192.168.1.50\n\xED\xA0\x80\n",
         {"line 3: not UTF-8 (save the plan as CSV UTF-8)"}},
        {"past U+10FFFF",
         "mac,ip\n\xF4\x90\x80\x80\n",
         {"line 2: not UTF-8 (save the plan as CSV UTF-8)"}},
        {"semicolons, the header naming no ip column",
         "mac;address\n00-11-22-33-44-AA;1.2.3.4\n",
         {"line 1: the header names no ip column"}},
    };
    for (const auto& c : cases) {
        const AddressPlan plan = readAddressPlan(c.text, macFromText);
        EXPECT_EQ(problemsOf(plan), c.problems) << c.what;
        // A refused text must leave no rows behind, so that a caller who looks at the rows alone
        // can't carry out part of a plan.
        EXPECT_TRUE(plan.rows.empty()) << c.what;
    }
}

TEST(AddressPlanFile, ReadsAFileWholeOrSaysWhyNot) {
    const testsupport::ScratchFolder scratch("velmora-plan-file");
    // Without the folder none of the paths below would mean anything, so the test ends here rather
    // than report a string of misleading failures.
    ASSERT_TRUE(scratch.made());
    const std::string folder = scratch.text();
    const std::string plan = folder + "/plan.csv";
    // Binary mode keeps the CR LF as written on each platform, and the explicit length of 10
    // carries the zero byte and the x after it into the file. The stream is a temporary: it is
    // flushed and closed at the end of this statement, before the file is read below.
    std::ofstream(plan, std::ios::binary) << std::string("mac,ip\r\n\0x", 10);

    const PlanFileRead read = readPlanFile(plan);
    EXPECT_TRUE(read.read);
    // Compared with the same explicit length, so a reader that stops at the zero byte or changes
    // the line ending fails here.
    EXPECT_EQ(read.text, std::string("mac,ip\r\n\0x", 10));
    EXPECT_TRUE(read.reason.empty());

    // The system's reasons are built from the error codes rather than spelled out, since their
    // wording differs between platforms. The /proc case is compiled out on Windows, which has no
    // such file.
    const struct {
        const char* what;
        std::string path;
        std::string reason;
    } cases[] = {
        {"a folder", folder, "is a folder"},
        {"no such file", folder + "/none.csv", std::generic_category().message(ENOENT)},
        {"a file as a folder on the way", plan + "/x.csv",
         std::generic_category().message(ENOTDIR)},
#ifndef _WIN32
        // Opened, and the read fails: the system's own reason.
        {"a file whose reading fails", "/proc/self/mem", std::generic_category().message(EIO)},
#endif
    };
    for (const auto& c : cases) {
        const PlanFileRead failed = readPlanFile(c.path);
        EXPECT_FALSE(failed.read) << c.what;
        EXPECT_EQ(failed.reason, c.reason) << c.what;
        // A read that fails part of the way must not hand over what it had got: a cut-off plan
        // could pass for a shorter, valid one.
        EXPECT_TRUE(failed.text.empty()) << c.what;
    }
}

// ---------------------------------------------------------------------------
// A fake site: devices on 192.168.1.0/24 behind eth0 (192.168.1.10), each answering
// the scan from its address and taking the address changes sent to its MAC.

struct SiteDevice {
    std::string address;
    std::string name = "Device";
    bool deaf = false;  // ignores address changes
    // The PC's address on the device's wire: the device hears only that route.
    std::string wire = "192.168.1.10";
    // Where something else answers with this device's MAC too; with twinOnChange, a
    // change leaves the device where it is and the twin answers at the new address.
    std::string twin = {};
    bool twinOnChange = false;
};

// A small network in memory that the scripted platform asks for its answers. Scans and address
// changes come in through answer(), echoes through the function that install() sets, and both work
// on the same devices map. A change taken by a device thus shows in the very next scan or echo.
// The map is ordered by MAC byte, so a scan's replies come in that order. The handlers hold a
// pointer to this object: it must stay where it is while they are installed.
class FakeSite {
  public:
    // Devices by the last byte of the MAC 00-11-22-33-44-XX.
    std::map<int, SiteDevice> devices;
    std::set<std::string> otherHosts;   // answer the echo, are no devices
    std::vector<std::string> commands;  // "XX>address", in the order received
    // Runs for each well-formed command, also when its device is deaf or unknown. The stop test
    // uses it to ask for a stop at the moment the first command is out.
    std::function<void()> onChange;     // after each command is taken

    // Sets the rows, adapters and handlers anew, so a test that wants other adapters or other echo
    // answers has to write them to the script after this call.
    void install() {
        auto& s = netfake::script();
        s.forwardRows = {netfake::broadcastRow("192.168.1.10")};
        s.adapters = {netfake::adapter("eth0", {"192.168.1.10"})};
        s.responder = [this](const netfake::SentDatagram& sent) { return answer(sent); };
        // The addresses are looked up when the echo is made, so a device that has moved answers at
        // its new address and no longer at the old one. A twin address is left out on purpose of
        // the lookup's rule (d.address alone): that a MAC is also heard at its twin can be learned
        // from the scan, not from the echo.
        s.echo.answers = [this](const std::string& target) {
            // The PC's own address answers too, as if it were a further host on the network.
            if (otherHosts.count(target) != 0 || target == "192.168.1.10") return true;
            for (const auto& [mac, d] : devices)
                if (d.address == target) return true;
            return false;
        };
    }

    // A copy of who is where, so that it can be compared with a whole expected map. Devices that
    // were not to move are part of that comparison.
    std::map<int, std::string> addresses() const {
        std::map<int, std::string> out;
        for (const auto& [mac, d] : devices) out[mac] = d.address;
        return out;
    }

  private:
    netfake::FakeExchange answer(const netfake::SentDatagram& sent) {
        netfake::FakeExchange exchange;
        // The whole request is compared byte by byte; whatever differs from it falls through to
        // the command check below.
        if (sent.bytes == buildScanRequest()) {
            for (const auto& [mac, d] : devices) {
                if (d.wire != sent.localAddress) continue;
                const ByteArray frame =
                    Packet()
                        .type(5, 2)
                        .mac({0x00, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(mac)})
                        .versions({1, 0, 2, 3})
                        .name(d.name)
                        .frame();
                exchange.datagrams.push_back({frame, d.address});
                // The twin's reply carries the same frame and so the same MAC, right after the
                // device's own. The scanner hears one MAC at two addresses within one scan.
                if (!d.twin.empty()) exchange.datagrams.push_back({frame, d.twin});
            }
            return exchange;
        }
        // Taken as an address change by its length and second byte. Anything else that is no scan
        // gets an empty exchange and isn't recorded.
        if (sent.bytes.size() == 22 && sent.bytes[1] == 0x2A) {
            // Just the last byte of the MAC is read, since it is the key of devices. Test MACs
            // must therefore share the first five bytes, or two of them would be taken for one
            // device. The four address bytes follow directly, from offset 12.
            const int mac = sent.bytes[11];
            const std::string to = Ipv4Address::fromBytes(&sent.bytes[12]).text();
            // Two hex digits and the terminating zero. The value comes from one byte, so it never
            // needs a third digit: 0xA1 gives "A1".
            char last[3];
            std::snprintf(last, sizeof last, "%02X", mac);
            // Recorded before it is decided whether a device takes the change. The list shows what
            // arrived, and a command to a deaf device counts as well.
            commands.push_back(std::string(last) + ">" + to);
            auto it = devices.find(mac);
            // Tested before deaf and wire, so such a device stays put in any case while its MAC
            // begins to answer at the new address too. Later scans then report both.
            if (it != devices.end() && it->second.twinOnChange) {
                it->second.twin = to;
            } else if (it != devices.end() && !it->second.deaf &&
                       it->second.wire == sent.localAddress) {
                // The move is immediate and isn't checked against the other devices. Two may end
                // up on one address, and keeping that from happening is up to the order in which
                // the plan sends its changes.
                it->second.address = to;
            }
            // Called after the device has moved, so the callback sees the site as the next scan
            // will.
            if (onChange) onChange();
        }
        // A command gets no reply datagram. Whether it was taken can be found out from a later
        // scan alone, which is what the plan's verification relies on.
        return exchange;
    }
};

// Lets a table of cases give forced options within its initialiser, where there is no room for a
// separate assignment.
PlanOptions forced() {
    PlanOptions options;
    options.force = true;
    return options;
}

// Both halves of one run. After a dry run rows is a copy of preparation.rows; otherwise it holds
// what executePlan reported, and preparation still shows the steps as they were ordered.
struct PlanRun {
    PlanPreparation preparation;
    std::vector<PlanRowReport> rows;
};

// Carries out whole plans against a FakeSite. A test fills site.devices after SetUp, calls run()
// with the plan's text and compares the row results, the commands the site received and where its
// devices ended. Waits pass on the script's clock, not in real time.
class AddressPlanSite : public ScannerTest {
  protected:
    // Tests with several cases call this again before each one. It gives an empty site and an
    // empty journal, but leaves progress and replyWaitMs as they are: progress would add up over
    // several runs within one test.
    void SetUp() override {
        ScannerTest::SetUp();
        reports.clear();
        // Assigned to the same member rather than replaced by another object, so the pointer that
        // the handlers hold stays valid. install() follows the base class's SetUp because it
        // writes its rows and handlers into the script.
        site = FakeSite();
        site.install();
    }

    // Reads, prepares and, unless dryRun is set, carries out the plan with one scanner. The
    // options are taken by value because progress is replaced here: a caller's own progress
    // function would be lost, so a test that needs one calls preparePlan and executePlan itself.
    PlanRun run(const std::string& planText, PlanOptions options = {}, bool dryRun = false) {
        const AddressPlan plan = readAddressPlan(planText, macFromText);
        // An expectation and not an assertion, since googletest allows the fatal kind just in
        // functions that return void. A plan with problems is reported as a failure and the run
        // still goes on.
        EXPECT_TRUE(plan.problems.empty());
        TRKCScanTarvikDevice scanner(replyWaitMs);
        options.progress = [this](size_t done, size_t total) {
            progress.push_back(std::to_string(done) + "/" + std::to_string(total));
        };
        PlanRun result;
        result.preparation = preparePlan(scanner, plan, options);
        result.rows =
            dryRun ? result.preparation.rows : executePlan(scanner, result.preparation, options);
        return result;
    }

    // Exchanges that carried address changes: on the one route, those that were no scan.
    static int commandExchanges() {
        // Each scan is an exchange with one datagram, while a wave puts all its commands into one
        // exchange. What is left after taking away the scans is therefore the number of waves. A
        // swap makes 7 exchanges: the plan's scan, then three waves with one rescan each. Four of
        // them are scans, so the result is 3. With a second route the sum would no longer mean
        // this.
        int scans = 0;
        for (const auto& d : netfake::log().sent) scans += d.bytes == buildScanRequest() ? 1 : 0;
        return netfake::log().exchanges - scans;
    }

    // The handlers installed in the script point at this member, so tests change it in place
    // (site.devices = ...).
    FakeSite site;
    std::vector<std::string> progress;  // rows done of all, as each wave ended
    // Read when run() builds its scanner, so it has to be set before that call.
    int32_t replyWaitMs = 500;          // the scanner's
};

std::vector<std::string> resultsOf(const std::vector<PlanRowReport>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(std::string(planResultText(r.result)) + (r.detail.empty() ? "" : ": ") +
                      r.detail);
    return out;
}

TEST_F(AddressPlanSite, OrdersChainsAndTakesCyclesThroughADetour) {
    struct Case {
        const char* what;
        std::map<int, SiteDevice> devices;
        std::set<std::string> otherHosts;
        std::string plan;
        std::vector<std::string> results;
        std::vector<std::string> commands;
        int waves;  // exchanges that carried commands
        std::map<int, std::string> after;
    };
    // A change may go out once its target is free. In the chain A1 wants .22, which A2 holds, so
    // A2 moves one wave earlier. In the swap neither can be first: A1 steps aside to .254, the
    // highest address below the broadcast address, A2 takes .21, then A1 takes .22. In the
    // rotation .254 belongs to B0 and .253 answers the echo, which leaves .252. A1 then frees .21
    // for A3, A3 frees .23 for A2, and A2 frees .22 for A1: four waves.
    const Case cases[] = {
        {"independent moves go in one exchange",
         {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}},
         {},
         "mac,ip\n00-11-22-33-44-A1,192.168.1.31\n00-11-22-33-44-A2,192.168.1.32\n",
         {"changed", "changed"},
         {"A1>192.168.1.31", "A2>192.168.1.32"},
         1,
         {{0xA1, "192.168.1.31"}, {0xA2, "192.168.1.32"}}},
        {"a chain: the holder moves first",
         {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}},
         {},
         "mac,ip\n00-11-22-33-44-A1,192.168.1.22\n00-11-22-33-44-A2,192.168.1.23\n",
         {"changed", "changed"},
         {"A2>192.168.1.23", "A1>192.168.1.22"},
         2,
         {{0xA1, "192.168.1.22"}, {0xA2, "192.168.1.23"}}},
        {"a swap through the network's highest free address",
         {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}},
         {},
         "mac,ip\n00-11-22-33-44-A1,192.168.1.22\n00-11-22-33-44-A2,192.168.1.21\n",
         {"changed: via 192.168.1.254", "changed"},
         {"A1>192.168.1.254", "A2>192.168.1.21", "A1>192.168.1.22"},
         3,
         {{0xA1, "192.168.1.22"}, {0xA2, "192.168.1.21"}}},
        {"a rotation of three; the detour skips a device's and an answering address",
         {{0xA1, {"192.168.1.21"}},
          {0xA2, {"192.168.1.22"}},
          {0xA3, {"192.168.1.23"}},
          {0xB0, {"192.168.1.254"}}},
         {"192.168.1.253"},
         "mac,ip\n00-11-22-33-44-A1,192.168.1.22\n00-11-22-33-44-A2,192.168.1.23\n"
         "00-11-22-33-44-A3,192.168.1.21\n",
         {"changed: via 192.168.1.252", "changed", "changed"},
         {"A1>192.168.1.252", "A3>192.168.1.21", "A2>192.168.1.23", "A1>192.168.1.22"},
         4,
         {{0xA1, "192.168.1.22"},
          {0xA2, "192.168.1.23"},
          {0xA3, "192.168.1.21"},
          {0xB0, "192.168.1.254"}}},
    };
    for (const Case& c : cases) {
        // Each case needs a site and a log of its own, since commandExchanges() counts over the
        // whole log.
        SetUp();
        site.devices = c.devices;
        site.otherHosts = c.otherHosts;
        const PlanRun r = run(c.plan);
        EXPECT_EQ(resultsOf(r.rows), c.results) << c.what;
        // The order matters here: a target given out before its holder has left would put two
        // devices on one address, even if the final addresses came out right.
        EXPECT_EQ(site.commands, c.commands) << c.what;
        EXPECT_EQ(commandExchanges(), c.waves) << c.what;
        EXPECT_EQ(site.addresses(), c.after) << c.what;
        // One journal entry for each change sent.
        EXPECT_EQ(reportsStartingWith("Address change sent: ").size(), c.commands.size()) << c.what;
    }
}

TEST_F(AddressPlanSite, GivesEachRowItsResult) {
    // A6 is deaf and B1 appears in no row of the plan. The first shows what happens to a row that
    // waits for a move which fails (A7), the second what happens to a target held by a device that
    // stays (A5).
    site.devices = {{0xA1, {"192.168.1.21", "Pump"}}, {0xA2, {"192.168.1.22"}},
                    {0xA3, {"192.168.1.23"}},         {0xA4, {"192.168.1.24"}},
                    {0xA5, {"192.168.1.25"}},         {0xA6, {"192.168.1.26", "Device", true}},
                    {0xA7, {"192.168.1.27"}},         {0xA8, {"192.168.1.28"}},
                    {0xA9, {"192.168.1.29"}},         {0xB1, {"192.168.1.30"}}};
    site.otherHosts = {"192.168.1.99"};
    const PlanRun r =
        run("mac,ip,adapter,name\n"
            "00-11-22-33-44-A1,192.168.1.41,,Valve\n"       // guard fails
            "00-11-22-33-44-A2,192.168.1.22\n"              // already there
            "00-11-22-33-44-A3,192.168.2.5\n"               // outside the adapter's network
            "00-11-22-33-44-A4,192.168.1.44,eth9\n"         // no such adapter
            "00-11-22-33-44-A5,192.168.1.30\n"              // a device that stays holds it
            "00-11-22-33-44-A6,192.168.1.46\n"              // sent, never taken
            "00-11-22-33-44-A7,192.168.1.26\n"              // waits for the deaf one
            "00-11-22-33-44-A8,192.168.1.99\n"              // something answers there
            "00-11-22-33-44-EE,192.168.1.50\n"              // nobody has this MAC
            "00-11-22-33-44-A9,192.168.1.49,eth0,Device\n"  // fine, by name and adapter
        );
    // One bad row doesn't stop the others: A9 is changed although nine rows around it need nothing
    // or fail. Only A6 and A9 have commands sent, as the journal entries below show.
    EXPECT_EQ(resultsOf(r.rows),
              (std::vector<std::string>{
                  "refused: the device is named \"Pump\", not \"Valve\"", "already",
                  "refused: 192.168.2.5 lies outside the network 192.168.1.0/24 of the adapter "
                  "eth0",
                  "refused: no adapter is named or addressed \"eth9\"",
                  "in-use: 00-11-22-33-44-B1 holds it", "not-verified: still seen at 192.168.1.26",
                  "not-sent: 00-11-22-33-44-A6, which holds 192.168.1.26, was not seen to move "
                  "(line 7)",
                  "in-use: something answers the probe there",
                  "not-found: no device with this MAC answered the scan", "changed"}));
    // The journal has each change sent; the progress went by waves to the end.
    EXPECT_EQ(messagesOf(reportsStartingWith("Address change sent: ")),
              (std::vector<std::string>{
                  "Address change sent: MAC 00-11-22-33-44-A6, old 192.168.1.26, new "
                  "192.168.1.46, adapter eth0",
                  "Address change sent: MAC 00-11-22-33-44-A9, old 192.168.1.29, new "
                  "192.168.1.49, adapter eth0"}));
    // Seven rows are settled without a command and without waiting for one. The first wave settles
    // A6 and A9, which makes 9 of 10. A7 waited for A6 and is ended after that, which makes 10.
    EXPECT_EQ(progress, (std::vector<std::string>{"9/10", "10/10"}));
    // The scan's finding is kept for a refused row as well. A MAC that nobody answered for has no
    // such address, so its from is empty.
    EXPECT_EQ(r.rows[0].from, "192.168.1.21");
    EXPECT_EQ(r.rows[8].from, "");
    EXPECT_EQ(r.rows[9].adapter, "eth0");
}

TEST_F(AddressPlanSite, ASecondRunFindsEverythingDoneAndSendsNothing) {
    site.devices = {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}, {0xA3, {"192.168.1.23"}}};
    const std::string plan =
        "mac,ip\n00-11-22-33-44-A1,192.168.1.22\n00-11-22-33-44-A2,192.168.1.21\n"
        "00-11-22-33-44-A3,192.168.1.24\n";
    const PlanRun first = run(plan);
    EXPECT_TRUE(planDone(first.rows));
    // A copy, because the site goes on adding to its list. The comparison after the second run
    // shows that nothing was added.
    const auto commands = site.commands;
    // The finished swap is recognised from where the devices are now. Nothing is remembered from
    // the first run: the plan is read and the network scanned afresh.
    const PlanRun second = run(plan);
    EXPECT_EQ(resultsOf(second.rows), (std::vector<std::string>{"already", "already", "already"}));
    // A row that is already there gets no step, so there is nothing to detour, probe for or
    // verify.
    EXPECT_TRUE(second.preparation.steps.empty());
    EXPECT_EQ(site.commands, commands);
}

TEST_F(AddressPlanSite, ADryRunProbesAndOrdersButSendsNothing) {
    site.devices = {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}, {0xA3, {"192.168.1.23"}}};
    const PlanRun r =
        run("mac,ip\n00-11-22-33-44-A1,192.168.1.22\n00-11-22-33-44-A2,192.168.1.21\n"
            "00-11-22-33-44-A3,192.168.1.24\n",
            {}, true);
    // The numbers are positions in the list of steps, counted from 1. A1 has two of them because
    // of its detour. A3, last in the plan, is step 2 since it waits for nothing and goes out in
    // the first wave beside A1's detour.
    EXPECT_EQ(resultsOf(r.rows),
              (std::vector<std::string>{"planned: steps 1 and 4, via 192.168.1.254",
                                        "planned: step 3", "planned: step 2"}));
    std::vector<std::string> steps;
    for (const auto& st : r.preparation.steps) {
        // A MAC has three characters for each byte with its dash, so position 15 is where the
        // sixth byte starts: "A1". The after list holds step indexes from 0; 1 is added to match
        // the step numbers in the row details, and the first entry alone is shown.
        steps.push_back(st.mac.substr(15) + " " + st.from + ">" + st.to + " w" +
                        std::to_string(st.wave) +
                        (st.after.empty() ? "" : " after " + std::to_string(st.after[0] + 1)));
    }
    // Step 3 waits for step 1, which takes A1 off .21, and step 4 waits for step 3, which takes A2
    // off .22. The two steps of wave 0 have nothing before them.
    EXPECT_EQ(steps, (std::vector<std::string>{"A1 192.168.1.21>192.168.1.254 w0",
                                               "A3 192.168.1.23>192.168.1.24 w0",
                                               "A2 192.168.1.22>192.168.1.21 w1 after 1",
                                               "A1 192.168.1.254>192.168.1.22 w2 after 3"}));
    EXPECT_TRUE(site.commands.empty());
    // The probes, beside the scan: the three targets (those that the scan finds held
    // count for nothing) and the detour's candidates, each once, all at once.
    EXPECT_EQ(netfake::log().echoTargets.size(), 7u);
}

TEST_F(AddressPlanSite, ProbeFindingsAndFailuresEndRowsAndTheirDependents) {
    struct Case {
        const char* what;
        std::function<void(netfake::Script&)> spoil;
        PlanOptions options;
        std::vector<std::string> results;
        size_t commands;
    };
    // A1's target is held by A2, and A2's target .99 belongs to a host that answers the echo.
    // Whatever keeps A2 in place must keep A1 from being sent as well.
    const std::string plan =
        "mac,ip\n00-11-22-33-44-A1,192.168.1.22\n00-11-22-33-44-A2,192.168.1.99\n";
    const Case cases[] = {
        {"something answers at the chain's end: both stay",
         [](netfake::Script&) {},
         {},
         {"in-use: 00-11-22-33-44-A2 holds it and is not moved (line 3)",
          "in-use: something answers the probe there"},
         0},
        {"forced, the answer does not stop it",
         [](netfake::Script&) {},
         forced(),
         {"changed", "changed"},
         2},
        {"the probe cannot tell",
         [](netfake::Script& s) {
             // With no answer function and a send that fails, the probe learns nothing. That is
             // reported as not-checked and stops the row just as an answer would, because silence
             // hasn't been shown.
             s.echo.answers = nullptr;
             s.echo.sendFailure = netplat::IcmpFailure::NoRoute;
         },
         {},
         {"in-use: 00-11-22-33-44-A2 holds it and is not moved (line 3)",
          "not-checked: there is no route to 192.168.1.99"},
         0},
        {"the change cannot go out",
         [](netfake::Script& s) {
             // Exchange 0 is the plan's scan and must succeed, or no device would be found. From
             // exchange 1, the first wave, every send fails. The options are forced so that the
             // answer at .99 doesn't end the row before anything is sent.
             s.sendError = 101;
             s.failFromExchange = 1;
         },
         forced(),
         {"not-sent: 00-11-22-33-44-A2, which holds 192.168.1.22, was not seen to move (line 3)",
          "not-sent: the command could not be sent through eth0 (192.168.1.10)"},
         0},
    };
    for (const Case& c : cases) {
        SetUp();
        site.devices = {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}};
        site.otherHosts = {"192.168.1.99"};
        // Applied after SetUp, because install() sets the echo answers that one of the cases takes
        // away again.
        c.spoil(netfake::script());
        const PlanRun r = run(plan, c.options);
        EXPECT_EQ(resultsOf(r.rows), c.results) << c.what;
        EXPECT_EQ(site.commands.size(), c.commands) << c.what;
    }
}

// A swap stopped while the first device sat on its detour: run again, the PC's
// neighbour table still names that device at its origin. The scan hears it on the
// detour, so the origin is free and the plan ends the swap.
TEST_F(AddressPlanSite, ARerunAfterADetourTakesTheOriginThatTheTableStillNames) {
    for (const bool heardOnDetour : {true, false}) {
        SetUp();
        // A2 is still at .22 in both rounds. A1 either answers on the detour address, as after a
        // swap that was cut short, or isn't on the network at all.
        site.devices = {{0xA2, {"192.168.1.22"}}};
        if (heardOnDetour) site.devices[0xA1] = {"192.168.1.254"};
        // An entry that is resolved and names A1 at .21, the address that the plan wants to give
        // to A2. Taken by itself it says that the target is in use.
        netplat::Neighbour old;
        old.state = netplat::NeighbourState::Resolved;
        old.entry = netplat::NeighbourEntry::Reachable;
        old.linkAddress = {0x00, 0x11, 0x22, 0x33, 0x44, 0xA1};
        old.confirmedMsAgo = 20000;
        netfake::script().neighbours = {{"192.168.1.21", old}};
        const PlanRun r =
            run("mac,ip\n00-11-22-33-44-A1,192.168.1.22\n00-11-22-33-44-A2,192.168.1.21\n");
        if (heardOnDetour) {
            // No detour is needed this time: A1 no longer sits on .21, so this is a plain chain.
            // A2 goes to .21, then A1 to .22, and neither result says "via".
            EXPECT_EQ(resultsOf(r.rows), (std::vector<std::string>{"changed", "changed"}));
            EXPECT_EQ(site.addresses(),
                      (std::map<int, std::string>{{0xA1, "192.168.1.22"}, {0xA2, "192.168.1.21"}}));
        } else {
            // The device the entry names answers nowhere: the probe cannot tell.
            ASSERT_EQ(r.rows.size(), 2u);
            EXPECT_EQ(r.rows[1].result, PlanResult::NotChecked);
            EXPECT_NE(r.rows[1].detail.find("names 00-11-22-33-44-A1 at 192.168.1.21"),
                      std::string::npos)
                << r.rows[1].detail;
            // A1's row can't be done either, as no device with its MAC answered. Neither row sends
            // anything.
            EXPECT_TRUE(site.commands.empty());
        }
    }
}

TEST_F(AddressPlanSite, ACommandThatCannotLeaveThroughOneAdapterStillGoesOutOnTheOther) {
    auto& s = netfake::script();
    s.forwardRows = {netfake::broadcastRow("192.168.1.10"), netfake::broadcastRow("10.0.0.5")};
    s.adapters = {netfake::adapter("eth0", {"192.168.1.10"}),
                  netfake::adapter("eth1", {"10.0.0.5"})};
    site.devices = {{0xA1, {"192.168.1.21"}}, {0xB1, {"10.0.0.21", "Device", false, "10.0.0.5"}}};
    // Exchanges: 0 and 1 the scan, 2 and 3 the wave of commands (the second, eth1, fails).
    s.sendError = 101;
    // The range takes in its start and leaves out its end, so exchange 3 alone fails. The rescans
    // after it go out on both networks, and A1 can be verified as usual.
    s.failFromExchange = 3;
    s.failUntilExchange = 4;
    const PlanRun r = run("mac,ip\n00-11-22-33-44-A1,192.168.1.50\n00-11-22-33-44-B1,10.0.0.50\n");
    EXPECT_EQ(resultsOf(r.rows),
              (std::vector<std::string>{
                  "changed", "not-sent: the command could not be sent through eth1 (10.0.0.5)"}));
    // B1 is still at its old address, which agrees with its result: the command that would have
    // moved it did not leave through its own adapter.
    EXPECT_EQ(site.addresses(),
              (std::map<int, std::string>{{0xA1, "192.168.1.50"}, {0xB1, "10.0.0.21"}}));
}

TEST_F(AddressPlanSite, WavesFollowEachOtherWithoutIdleWaits) {
    site.devices = {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}};
    // Each echo takes a second; the devices answer at once.
    netfake::script().echo.durationMs = 1000;
    // The two targets and the detour's four candidates: every echo is under way before
    // the scan's wait moves the clock, and takes its second after that wait (each gives
    // up after two real seconds, as it would if they did not overlap).
    std::atomic<int> echoes{0};
    // Polls in real time, up to 2000 times a millisecond. If the echoes and the scan did not
    // overlap, the gates would give up after that and let the checks on the clock fail, rather
    // than block the test for good.
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Called from the echoes and from the scan, which run at the same time and wait for each other
    // here. That is why the counter is atomic.
    netfake::script().gate = [&](netfake::Step step) {
        if (step == netfake::Step::Echo) {
            ++echoes;
            waitFor([] { return netfake::clockMs() >= 500; });
        }
        // One datagram in the log means that this is the plan's scan. The later exchanges,
        // commands and rescans, pass without being held.
        if (step == netfake::Step::Exchange && netfake::log().sent.size() == 1)
            waitFor([&] { return echoes.load() == 6; });
    };
    const PlanRun r =
        run("mac,ip\n00-11-22-33-44-A1,192.168.1.22\n00-11-22-33-44-A2,192.168.1.21\n");
    EXPECT_EQ(resultsOf(r.rows),
              (std::vector<std::string>{"changed: via 192.168.1.254", "changed"}));
    EXPECT_EQ(site.commands,
              (std::vector<std::string>{"A1>192.168.1.254", "A2>192.168.1.21", "A1>192.168.1.22"}));
    EXPECT_EQ(netfake::log().echoStartsMs, std::vector<int64_t>(6, 0));
    // The scan beside the probes' second; then each wave's command waits for nothing and
    // its rescan ends once the device has answered at its target.
    const int32_t settle = Exchange::kSettleMs;
    // The scan waits its full 500 ms. Then come three pairs, one for each wave of the swap: a
    // command that waits 0 and a rescan cut to the settling time because the device was heard at
    // its target.
    EXPECT_EQ(netfake::log().waits, (std::vector<int32_t>{500, 0, settle, 0, settle, 0, settle}));
    // The probes' 1000 ms already cover the scan's 500, so the two don't add up. After that each
    // of the three waves costs its settling time and nothing else.
    EXPECT_EQ(netfake::clockMs(), 1000 + 3 * settle);
}

// A rescan waits at least as long as set-ip's and the window's (SeenWait's least reply
// wait), whatever the scanner's own wait: a device that ignores its change is looked
// for scan after scan until the time-out, never with scans back to back.
TEST_F(AddressPlanSite, RescansWaitTheLeastReplyWaitWhateverTheScannersOwn) {
    // The device is deaf, so no rescan can succeed and the verification runs until its time is up.
    site.devices = {{0xA1, {"192.168.1.21", "Device", true}}};
    replyWaitMs = 0;
    PlanOptions options;
    options.verifyTimeoutMs = 1000;
    EXPECT_EQ(resultsOf(run("mac,ip\n00-11-22-33-44-A1,192.168.1.50\n", options).rows),
              (std::vector<std::string>{"not-verified: still seen at 192.168.1.21"}));
    // The plan's scan, the command, then a rescan every 100 ms for the second.
    std::vector<int32_t> waits = {0, 0};
    // The time-out divided by the least wait gives the number of rescans: 1000 / 100 = 10. If the
    // rescans used the scanner's wait of 0, the clock would stand still and the time-out would
    // never be reached.
    waits.insert(waits.end(), 1000 / SeenWait::kLeastReplyWaitMs, SeenWait::kLeastReplyWaitMs);
    EXPECT_EQ(netfake::log().waits, waits);
}

TEST_F(AddressPlanSite, NoAddressIsGivenFromWhichAnythingStillAnswers) {
    struct Case {
        const char* what;
        std::map<int, SiteDevice> devices;
        std::string plan;
        std::vector<std::string> results;
        std::vector<std::string> commands;
    };
    // The fake site answers no echo at a twin address, so these findings rest on the scans. In the
    // first case A1's MAC is heard at .50 after the command, but also still at .21. Counting that
    // as moved would send A2 onto an address in use. In the other two the MAC is heard at both
    // addresses from the start, and .31 is taken, even for the row of that very MAC.
    const Case cases[] = {
        {"A1 never takes its change and something answers with its MAC at its target: not "
         "verified, and A2 is not sent onto the address that A1 holds",
         {{0xA1, {"192.168.1.21", "Device", false, "192.168.1.10", "", true}},
          {0xA2, {"192.168.1.22"}}},
         "mac,ip\n00-11-22-33-44-A1,192.168.1.50\n00-11-22-33-44-A2,192.168.1.21\n",
         {"not-verified: seen at 192.168.1.21 and 192.168.1.50: its MAC answers at two addresses",
          "not-sent: 00-11-22-33-44-A1, which holds 192.168.1.21, was not seen to move (line 2)"},
         {"A1>192.168.1.50"}},
        {"the second address of a MAC heard twice is held",
         {{0xA1, {"192.168.1.21", "Device", false, "192.168.1.10", "192.168.1.31"}},
          {0xA2, {"192.168.1.22"}}},
         "mac,ip\n00-11-22-33-44-A2,192.168.1.31\n",
         {"in-use: 00-11-22-33-44-A1 holds it"},
         {}},
        {"also for the MAC's own row",
         {{0xA1, {"192.168.1.21", "Device", false, "192.168.1.10", "192.168.1.31"}},
          {0xA2, {"192.168.1.22"}}},
         "mac,ip\n00-11-22-33-44-A1,192.168.1.31\n",
         {"in-use: its MAC answers there too"},
         {}},
    };
    for (const Case& c : cases) {
        SetUp();
        site.devices = c.devices;
        PlanOptions options;
        options.verifyTimeoutMs = 1000;
        const PlanRun r = run(c.plan, options);
        EXPECT_EQ(resultsOf(r.rows), c.results) << c.what;
        EXPECT_EQ(site.commands, c.commands) << c.what;
    }
}

TEST_F(AddressPlanSite, AStopSendsNoNewWaveAndSaysWhereEachDeviceWasLeft) {
    struct Case {
        const char* what;
        bool deaf;     // A1 never takes its detour
        int requests;  // stops asked once the first wave is out
        std::vector<std::string> results;
        int64_t lastsMs;  // from the first wave's command to the end
    };
    // The devices answer each scan at once, where the stop is seen first.
    const Case cases[] = {
        {"one request: the wave in flight is seen through, nothing after it",
         false,
         1,
         {"not-sent: on detour 192.168.1.254; run the plan again",
          "not-sent: stopped before it was sent"},
         Exchange::kSettleMs},
        {"one request, a device that does not answer there: a second of verification",
         true,
         1,
         {"not-verified: not seen at the detour 192.168.1.254; run the plan again",
          "not-sent: stopped before it was sent"},
         StopState::kStopGraceMs},
        {"two requests: the verification ends at once",
         true,
         2,
         {"not-verified: not seen at the detour 192.168.1.254; run the plan again",
          "not-sent: stopped before it was sent"},
         Exchange::kSettleMs},
    };
    for (const Case& c : cases) {
        SetUp();
        site.devices = {{0xA1, {"192.168.1.21", "Device", c.deaf}}, {0xA2, {"192.168.1.22"}}};
        int stops = 0;
        int64_t sentAt = -1;
        // Runs inside the exchange that carries the command. The stop is therefore up before the
        // first rescan begins, and sentAt is the clock's time at the command itself.
        site.onChange = [&] {
            stops = c.requests;
            sentAt = netfake::clockMs();
        };
        PlanOptions options;
        // Gives the number of stops asked for so far, read afresh at each call. One lets the wave
        // in flight have its second of grace, two end the verification at once.
        options.stopRequests = [&stops] { return stops; };
        const PlanRun r = run(
            "mac,ip\n00-11-22-33-44-A1,192.168.1.22\n00-11-22-33-44-A2,192.168.1.21\n", options);
        EXPECT_EQ(resultsOf(r.rows), c.results) << c.what;
        // A single command in all three cases: neither A2's move nor A1's second leg may go out
        // after the stop.
        EXPECT_EQ(site.commands, std::vector<std::string>{"A1>192.168.1.254"}) << c.what;
        EXPECT_EQ(netfake::clockMs() - sentAt, c.lastsMs) << c.what;
    }
}

TEST_F(AddressPlanSite, ACycleWithNoFreeAddressIsNotSent) {
    // A swap, which can't be done without a third address. The two targets answer the echo as
    // well, but their holders are devices of the plan that are to move, so those answers are not
    // what ends the rows.
    site.devices = {{0xA1, {"192.168.1.1"}}, {0xA2, {"192.168.1.2"}}};
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10"})};
    // Everything else on the network answers.
    netfake::script().echo.answers = [](const std::string&) { return true; };
    const PlanRun r = run("mac,ip\n00-11-22-33-44-A1,192.168.1.2\n00-11-22-33-44-A2,192.168.1.1\n");
    // Both rows of the cycle fail before anything is sent. Starting without a free address would
    // put two devices on one.
    EXPECT_EQ(resultsOf(r.rows),
              (std::vector<std::string>{
                  "not-sent: no free address for a detour was found in 192.168.1.0/24",
                  "not-sent: no free address for a detour was found in 192.168.1.0/24"}));
    EXPECT_TRUE(site.commands.empty());
}

// A stop asked for while the plan runs: no further wave goes out, the wave under way is
// looked for a second more at most, and every row ends as it stands.
TEST_F(AddressPlanSite, AStopSendsNoFurtherWaveAndNamesTheDeviceLeftOnItsDetour) {
    // A swap and a move behind it: the first wave sends A1 to its detour (and A3 on);
    // the stop comes as that wave ends.
    site.devices = {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}, {0xA3, {"192.168.1.23"}}};
    // Set by the progress function below, which is called when a wave has ended. The stop thus
    // falls between two waves, not into a verification as in the test before.
    bool stop = false;
    PlanOptions options;
    options.stopRequests = [&stop] { return stop ? 1 : 0; };
    // Done step by step instead of with run(), which would replace the progress function that asks
    // for the stop.
    const AddressPlan plan = readAddressPlan(
        "mac,ip\n00-11-22-33-44-A1,192.168.1.22\n00-11-22-33-44-A2,192.168.1.21\n"
        "00-11-22-33-44-A3,192.168.1.33\n",
        macFromText);
    TRKCScanTarvikDevice scanner(500);
    const PlanPreparation preparation = preparePlan(scanner, plan, options);
    // Set after the preparation, so that the whole plan is scanned, probed and ordered before a
    // stop can come.
    options.progress = [&stop](size_t, size_t) { stop = true; };
    const std::vector<PlanRowReport> rows = executePlan(scanner, preparation, options);
    // A3 shared the first wave with A1's detour, so it was sent and verified and counts as changed
    // despite the stop. A1 is left between its two steps, and A2 had been waiting for it.
    EXPECT_EQ(resultsOf(rows),
              (std::vector<std::string>{"not-sent: on detour 192.168.1.254; run the plan again",
                                        "not-sent: stopped before it was sent", "changed"}));
    EXPECT_EQ(site.commands, (std::vector<std::string>{"A1>192.168.1.254", "A3>192.168.1.33"}));
}

TEST_F(AddressPlanSite, AStopDuringAWavesVerificationEndsItWithinASecond) {
    // A device that never takes the command: the wave would be looked for 5 s.
    site.devices = {{0xA1, {"192.168.1.21", "Device", true}}};
    const AddressPlan plan =
        readAddressPlan("mac,ip\n00-11-22-33-44-A1,192.168.1.31\n", macFromText);
    TRKCScanTarvikDevice scanner(500);
    PlanOptions options;
    // Prepared before stopRequests is set: the stop belongs to the execution alone.
    const PlanPreparation preparation = preparePlan(scanner, plan, options);
    // Empty until the stop is asked for. It is at once the flag that stopRequests reports and the
    // time from which the remaining verification is measured.
    std::optional<netplat::Clock::time_point> sentAt;
    // The first call after the site has received the command sets the time, and from then on each
    // call reports one stop. Being asked is what triggers it, so the assertion below also shows
    // that executePlan looks for a stop after sending.
    options.stopRequests = [&] {
        // Asked for once the command has gone out.
        if (!site.commands.empty() && !sentAt) sentAt = netplat::now();
        return sentAt.has_value() ? 1 : 0;
    };
    const std::vector<PlanRowReport> rows = executePlan(scanner, preparation, options);
    ASSERT_TRUE(sentAt.has_value());
    EXPECT_EQ(
        resultsOf(rows),
        (std::vector<std::string>{"not-verified: still seen at 192.168.1.21; run the plan again"}));
    // The rescan under way when the second is up still ends (one reply wait).
    EXPECT_LE(netplat::now() - *sentAt, std::chrono::milliseconds(StopState::kStopGraceMs + 500));
    // Without the stop it is looked for the whole verification.
    SetUp();
    // SetUp has emptied the site, so the deaf device has to be put back. The plan itself is only
    // text that was read and can be used again.
    site.devices = {{0xA1, {"192.168.1.21", "Device", true}}};
    TRKCScanTarvikDevice again(500);
    const PlanPreparation second = preparePlan(again, plan, {});
    const auto start = netplat::now();
    executePlan(again, second, {});
    // The comparison run: the default options keep looking for at least 5 s, which shows that the
    // bound above is the stop's doing.
    EXPECT_GE(netplat::now() - start, std::chrono::milliseconds(5000));
}

// ---------------------------------------------------------------------------
// Addresses from a pool

TEST(AddressPlanReading, ReadsAutoRowsAndTheirPools) {
    std::string reason;
    // Dereferenced without a check because the text is a well-formed pool. For text that isn't,
    // poolFromText returns nothing and puts its explanation into reason.
    const AddressPool plans = *poolFromText("192.168.1.100-192.168.1.199", reason);
    // The pool passed here serves the rows that ask for an address and name no pool of their own,
    // like A1 with its empty cell. A2's own pool goes before it. "auto" is taken in any case, and
    // blanks around the two addresses are dropped.
    const AddressPlan plan = readAddressPlan(
        "mac,ip,pool\n00-11-22-33-44-A1,auto,\n00-11-22-33-44-A2,AUTO, 10.0.0.5 - 10.0.0.9 \n"
        "00-11-22-33-44-A3,192.168.1.150,10.0.0.1-10.0.0.2\n",
        macFromText, plans);
    ASSERT_TRUE(plan.problems.empty()) << problemsOf(plan).front();
    // An assertion, because the lines below index three rows.
    ASSERT_EQ(plan.rows.size(), 3u);
    EXPECT_TRUE(plan.rows[0].fromPool());
    EXPECT_EQ(plan.rows[0].pool->text(), "192.168.1.100-192.168.1.199");
    EXPECT_EQ(plan.rows[1].pool->text(), "10.0.0.5-10.0.0.9");
    // A row with its own address takes nothing from a pool.
    EXPECT_FALSE(plan.rows[2].fromPool());
    EXPECT_EQ(plan.rows[2].address, "192.168.1.150");
    // The plan is known by its text's SHA-256.
    EXPECT_EQ(readAddressPlan("", macFromText).sha256,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(AddressPlanReading, RefusesPoolsThatAreMalformedReversedTooWideOrCrossNetworks) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> planPool;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"auto without any pool",
         "mac,ip\n00-11-22-33-44-A1,auto\n",
         std::nullopt,
         {"line 2: ip is auto, but no pool is given (a pool column or --pool)"}},
        {"a malformed pool column",
         "mac,ip,pool\n00-11-22-33-44-A1,auto,192.168.1.5\n00-11-22-33-44-A2,auto,1.2.3.4-x\n",
         "192.168.1.100-192.168.1.199",
         {"line 2: not a pool of addresses: 192.168.1.5 (give FIRST-LAST, such as "
          "198.18.0.100-198.18.0.199)",
          "line 3: not a pool of addresses: 1.2.3.4-x (give FIRST-LAST, such as "
          "198.18.0.100-198.18.0.199)"}},
        {"reversed",
         "mac,ip,pool\n00-11-22-33-44-A1,auto,192.168.1.9-192.168.1.5\n",
         std::nullopt,
         {"line 2: the pool 192.168.1.9-192.168.1.5 begins after it ends"}},
        {"wider than 4,096 addresses (a single address and 4,096 are fine)",
         "mac,ip,pool\n00-11-22-33-44-A1,auto,10.0.0.0-10.0.16.0\n"
         "00-11-22-33-44-A2,auto,10.1.0.0-10.1.15.255\n00-11-22-33-44-A3,auto,10.2.0.7-10.2.0.7\n",
         std::nullopt,
         {"line 2: the pool 10.0.0.0-10.0.16.0 holds 4097 addresses, more than 4,096"}},
        {"across two networks of the class mask",
         "mac,ip,pool\n00-11-22-33-44-A1,auto,192.168.1.250-192.168.2.5\n",
         std::nullopt,
         {"line 2: the pool 192.168.1.250-192.168.2.5 crosses networks: 192.168.1.250 lies in "
          "192.168.1.0/24, 192.168.2.5 in 192.168.2.0/24"}},
    };
    for (const Case& c : cases) {
        // Stays empty unless the case names a pool for the whole plan, which is how the first case
        // gets its "no pool is given".
        std::optional<AddressPool> pool;
        std::string reason;
        if (c.planPool) pool = poolFromText(*c.planPool, reason);
        EXPECT_EQ(problemsOf(readAddressPlan(c.text, macFromText, pool)), c.problems) << c.what;
    }
}

// The same site and SetUp as its base class, for plans whose rows take their address from a pool.
class AddressPoolSite : public AddressPlanSite {
  protected:
    // Like run(), but with a pool for the whole plan. It builds its scanner with a fixed wait of
    // 500 ms and records no progress, so replyWaitMs and progress have no part in these tests.
    PlanRun runWithPool(const std::string& planText, const std::string& pool,
                        PlanOptions options = {}, bool dryRun = false) {
        std::string reason;
        // If the pool's text were malformed, no pool would be passed and an "auto" row would be
        // reported as a problem, which the next line catches.
        const AddressPlan plan = readAddressPlan(planText, macFromText, poolFromText(pool, reason));
        EXPECT_TRUE(plan.problems.empty()) << problemsOf(plan).front();
        TRKCScanTarvikDevice scanner(500);
        PlanRun result;
        result.preparation = preparePlan(scanner, plan, options);
        result.rows =
            dryRun ? result.preparation.rows : executePlan(scanner, result.preparation, options);
        return result;
    }
    // A row for which the pool had nothing left keeps "auto" as its target, so the expected lists
    // show such rows by that word.
    static std::vector<std::string> targetsOf(const std::vector<PlanRowReport>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.to);
        return out;
    }
};

TEST_F(AddressPoolSite, TakesTheLowestFreeAddressesInPlanOrderAndNamesEverySkip) {
    struct Case {
        const char* what;
        std::map<int, SiteDevice> devices;
        std::set<std::string> otherHosts;
        std::string plan;
        std::string pool;
        std::vector<std::string> results;
        std::vector<std::string> targets;
        std::vector<std::string> commands;
    };
    // Addresses are given out from the bottom of the pool in plan order, and an address passed
    // over is named in the first row that meets it. In the first case .100 to .102 are taken, so
    // A1 gets .103 and names all three, then A2 gets .104 and names none. In the second A1 is
    // refused and stays, so .21 isn't free for A3. In the third A1 keeps .105, which lies in the
    // pool, while A2 and A3 come from outside it and get .100 and .101.
    const Case cases[] = {
        {"held by a device outside the plan, answering the probe, another row's target",
         {{0xA1, {"192.168.1.21"}},
          {0xA2, {"192.168.1.22"}},
          {0xA3, {"192.168.1.23"}},
          {0xB0, {"192.168.1.100"}}},
         {"192.168.1.101"},
         "mac,ip\n00-11-22-33-44-A1,auto\n00-11-22-33-44-A2,auto\n"
         "00-11-22-33-44-A3,192.168.1.102\n",
         "192.168.1.100-192.168.1.110",
         {"changed: skipped 192.168.1.100 held by 00-11-22-33-44-B0, 192.168.1.101 answers the "
          "probe, 192.168.1.102 is the target of line 4",
          "changed", "changed"},
         {"192.168.1.103", "192.168.1.104", "192.168.1.102"},
         {"A1>192.168.1.103", "A2>192.168.1.104", "A3>192.168.1.102"}},
        {"a plan device that stays holds its address; the adapter's own, the network and "
         "broadcast addresses",
         {{0xA1, {"192.168.1.21", "Pump"}},
          {0xA2, {"192.168.1.32"}},
          {0xA3, {"192.168.1.33"}},
          {0xA4, {"192.168.1.34"}},
          {0xA5, {"192.168.1.35"}}},
         {},
         "mac,ip,name,pool\n00-11-22-33-44-A1,192.168.1.40,Valve,\n"
         "00-11-22-33-44-A2,auto,,192.168.1.10-192.168.1.11\n"
         "00-11-22-33-44-A3,auto,,192.168.1.21-192.168.1.22\n"
         "00-11-22-33-44-A4,auto,,192.168.1.255-192.168.1.255\n"
         "00-11-22-33-44-A5,auto,,192.168.1.0-192.168.1.0\n",
         "192.168.1.100-192.168.1.110",
         {"refused: the device is named \"Pump\", not \"Valve\"",
          "changed: skipped 192.168.1.10 is the address of eth0",
          "changed: skipped 192.168.1.21 held by 00-11-22-33-44-A1",
          "no-address: the pool 192.168.1.255-192.168.1.255 has no free address left; skipped "
          "192.168.1.255 is the broadcast address of its network",
          "no-address: the pool 192.168.1.0-192.168.1.0 has no free address left; skipped "
          "192.168.1.0 is the network address of its network"},
         {"192.168.1.40", "192.168.1.11", "192.168.1.22", "auto", "auto"},
         {"A2>192.168.1.11", "A3>192.168.1.22"}},
        {"a device holding an address of its pool alone is already there; one sharing it moves",
         {{0xA1, {"192.168.1.105"}}, {0xA2, {"192.168.1.250"}}, {0xA3, {"192.168.1.250"}}},
         {},
         "mac,ip\n00-11-22-33-44-A2,auto\n00-11-22-33-44-A1,auto\n00-11-22-33-44-A3,auto\n",
         "192.168.1.100-192.168.1.110",
         {"changed", "already", "changed"},
         {"192.168.1.100", "192.168.1.105", "192.168.1.101"},
         {"A2>192.168.1.100", "A3>192.168.1.101"}},
        {"the pool runs out: the rest have no address and nothing is sent for them",
         {{0xA1, {"192.168.1.21"}},
          {0xA2, {"192.168.1.22"}},
          {0xA3, {"192.168.1.23"}},
          {0xB0, {"192.168.1.100"}}},
         {},
         "mac,ip\n00-11-22-33-44-A1,auto\n00-11-22-33-44-A2,auto\n00-11-22-33-44-A3,auto\n",
         "192.168.1.100-192.168.1.101",
         {"changed: skipped 192.168.1.100 held by 00-11-22-33-44-B0",
          "no-address: the pool 192.168.1.100-192.168.1.101 has no free address left",
          "no-address: the pool 192.168.1.100-192.168.1.101 has no free address left"},
         {"192.168.1.101", "auto", "auto"},
         {"A1>192.168.1.101"}},
    };
    for (const Case& c : cases) {
        SetUp();
        site.devices = c.devices;
        site.otherHosts = c.otherHosts;
        const PlanRun r = runWithPool(c.plan, c.pool);
        EXPECT_EQ(resultsOf(r.rows), c.results) << c.what;
        // Checked apart from the results, because "changed" doesn't say which address the pool
        // gave.
        EXPECT_EQ(targetsOf(r.rows), c.targets) << c.what;
        EXPECT_EQ(site.commands, c.commands) << c.what;
    }
}

TEST_F(AddressPoolSite, ProbesEveryCandidateInOneWaitAndMoreOnlyWhenManyAnswer) {
    site.devices = {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}, {0xA3, {"192.168.1.23"}}};
    // Two rows of the pool and one target of its own: the target, the rows' two addresses
    // and a margin of four go out in one turn of echoes, beside the scan (its exchange
    // holds until they are under way, for two real seconds at most).
    std::atomic<int> echoes{0};
    // Holds the scan until seven echoes have begun. The check of their start times below would
    // fail for any echo that waited for the scan to end. The sent log has one entry during that
    // scan alone.
    netfake::script().gate = [&](netfake::Step step) {
        if (step == netfake::Step::Echo) ++echoes;
        if (step == netfake::Step::Exchange && netfake::log().sent.size() == 1) {
            for (int i = 0; i < 2000 && echoes.load() < 7; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // A dry run, so the log holds the preparation's echoes and nothing of a later execution.
    PlanRun r = runWithPool(
        "mac,ip\n00-11-22-33-44-A1,auto\n00-11-22-33-44-A2,auto\n00-11-22-33-44-A3,192.168.1.60\n",
        "192.168.1.100-192.168.1.199", {}, true);
    EXPECT_EQ(targetsOf(r.rows),
              (std::vector<std::string>{"192.168.1.100", "192.168.1.101", "192.168.1.60"}));
    // One fixed target, two addresses for the two pool rows and four to spare: 1 + 2 + 4 = 7,
    // although the pool has 100.
    EXPECT_EQ(netfake::log().echoTargets.size(), 7u);
    // All of them beside the scan, before its wait moved the clock.
    EXPECT_EQ(netfake::log().echoStartsMs, std::vector<int64_t>(7, 0));
    // The gate refers to the counter in this function and is needed for the first half alone, so
    // it is taken out before the second.
    netfake::script().gate = nullptr;

    // When all of those answer, the next ones are probed.
    SetUp();
    site.devices = {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}};
    // Eight hosts answer, from .100 to .107. That is more than the two addresses and the margin of
    // four that are probed first for two rows, so all six are lost and further candidates have to
    // be probed to reach .108.
    for (int host = 100; host <= 107; ++host)
        site.otherHosts.insert("192.168.1." + std::to_string(host));
    r = runWithPool("mac,ip\n00-11-22-33-44-A1,auto\n00-11-22-33-44-A2,auto\n",
                    "192.168.1.100-192.168.1.199");
    // The second row alone is compared as text, since the first one's detail lists all the skipped
    // addresses. Those are checked below through the skipped list.
    EXPECT_EQ(resultsOf(r.rows)[1], "changed");
    EXPECT_TRUE(planDone(r.rows));
    EXPECT_EQ(targetsOf(r.rows), (std::vector<std::string>{"192.168.1.108", "192.168.1.109"}));
    EXPECT_EQ(r.rows[0].skipped.size(), 8u);
    EXPECT_EQ(r.rows[0].skipped.front(), "192.168.1.100 answers the probe");
    // The skipped addresses were met by the first row and aren't repeated here. The streamed
    // front() is evaluated on a failure alone, when the list isn't empty.
    EXPECT_TRUE(r.rows[1].skipped.empty()) << r.rows[1].skipped.front();
}

TEST_F(AddressPoolSite, ASecondRunFindsTheRowsAlreadyThereAndSendsNothing) {
    // With .100 held by B0 and .101 answering the echo, the first run gives out .102 and .103.
    site.devices = {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}, {0xB0, {"192.168.1.100"}}};
    site.otherHosts = {"192.168.1.101"};
    const std::string plan = "mac,ip\n00-11-22-33-44-A1,auto\n00-11-22-33-44-A2,auto\n";
    const PlanRun first = runWithPool(plan, "192.168.1.100-192.168.1.120");
    EXPECT_TRUE(planDone(first.rows));
    const auto commands = site.commands;
    // The devices now hold addresses of their pool, and each keeps its own. If the lowest free
    // address were worked out afresh instead, a rerun could move devices that are already done.
    const PlanRun second = runWithPool(plan, "192.168.1.100-192.168.1.120");
    EXPECT_EQ(resultsOf(second.rows), (std::vector<std::string>{"already", "already"}));
    EXPECT_EQ(targetsOf(second.rows), targetsOf(first.rows));
    EXPECT_TRUE(second.preparation.steps.empty());
    EXPECT_EQ(site.commands, commands);
}

TEST_F(AddressPoolSite, APoolOutsideItsAdaptersNetworkRefusesThePlanBeforeAnyProbe) {
    site.devices = {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}};
    const PlanRun r = runWithPool(
        "mac,ip,pool\n00-11-22-33-44-A1,auto,\n00-11-22-33-44-A2,auto,192.168.2.1-192.168.2.9\n",
        "192.168.1.100-192.168.1.120");
    std::vector<std::string> problems;
    // These problems come from the preparation and not from reading the plan, which succeeded: the
    // adapter's network isn't known before.
    for (const auto& p : r.preparation.problems) problems.push_back(p.message);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "line 3: the pool 192.168.2.1-192.168.2.9 lies outside eth0's network "
                            "192.168.1.0/24"}));
    // A1's row is sound and its pool fits, but it gets no step either. One pool outside its
    // network refuses the plan as a whole, and executePlan then has nothing to send.
    EXPECT_TRUE(r.preparation.steps.empty());
    EXPECT_TRUE(netfake::log().echoTargets.empty());
    EXPECT_TRUE(site.commands.empty());
}

TEST_F(AddressPoolSite, EveryRowNamesItsMaskAndHowItDiffersFromTheNetwork) {
    // The adapter's own network is a /16; its class mask a /24.
    netfake::script().adapters = {netfake::adapter("eth0", {"192.168.1.10/16"})};
    site.devices = {{0xA1, {"192.168.1.21"}}, {0xA2, {"192.168.1.22"}}, {0xA3, {"192.168.1.23"}}};
    // A2 has a mask of its own in the plan, A1 and A3 leave the cell empty. A3 is already at its
    // target, so nothing will be sent to it and its mask, network and comparison stay empty.
    const std::string plan =
        "mac,ip,mask\n00-11-22-33-44-A1,192.168.1.31,\n00-11-22-33-44-A2,192.168.1.32,"
        "255.255.255.128\n00-11-22-33-44-A3,192.168.1.23,\n";
    struct Case {
        PlanMask mask;
        std::vector<std::string> masks;  // mask, network, comparison
    };
    PlanOptions given;
    given.mask = PlanMask::Given;
    given.givenMask = *maskFromText("255.255.252.0");
    const std::pair<PlanOptions, std::vector<std::string>> cases[] = {
        {{},
         {"255.255.255.0 192.168.0.0/16 narrower than eth0's network 192.168.0.0/16",
          "255.255.255.128 192.168.0.0/16 narrower than eth0's network 192.168.0.0/16", "  "}},
        {[] {
             PlanOptions o;
             o.mask = PlanMask::Adapter;
             return o;
         }(),
         {"255.255.0.0 192.168.0.0/16 ",
          "255.255.255.128 192.168.0.0/16 narrower than eth0's network 192.168.0.0/16", "  "}},
        {given,
         {"255.255.252.0 192.168.0.0/16 narrower than eth0's network 192.168.0.0/16",
          "255.255.255.128 192.168.0.0/16 narrower than eth0's network 192.168.0.0/16", "  "}},
    };
    for (const auto& [options, masks] : cases) {
        // A dry run, so the devices stay where they are and each of the three options meets the
        // same site.
        const PlanRun r = run(plan, options, true);
        std::vector<std::string> got;
        for (const auto& row : r.rows)
            got.push_back(row.mask + " " + row.network + " " + row.maskComparison);
        EXPECT_EQ(got, masks);
    }
    // The steps carry the mask to send.
    PlanOptions adapterMask;
    adapterMask.mask = PlanMask::Adapter;
    const PlanRun r = run(plan, adapterMask, true);
    // Two steps for three rows, as A3 doesn't move. The assertion guards the index below, where
    // the first step is A1's and has to carry the adapter's mask.
    ASSERT_EQ(r.preparation.steps.size(), 2u);
    EXPECT_EQ(r.preparation.steps[0].adapter.maskText, "255.255.0.0");
}

}  // namespace
