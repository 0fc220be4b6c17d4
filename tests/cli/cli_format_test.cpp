// The command line's pure pieces: renderings, adapter choice, data folder. (The MAC
// reader, the lists' order and CSV fields are the core's: tests/scanner.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "CliApp.h"
#include "CliFormat.h"

using namespace vcli;

namespace {

// Type, firmware and hardware are fixed, so tests vary just the addresses and the name. The name
// is a std::string rather than a C string, which lets a caller pass one with NUL bytes inside.
std::unique_ptr<TRKCTarvikDevice> device(const std::string& mac, const std::string& ip,
                                         const std::string& name = "Dev") {
    auto d = std::make_unique<TRKCTarvikDevice>();
    d->macAddressText = mac;
    d->ipAddressText = ip;
    d->typeText = "5.2";
    d->firmwareVersionText = "2.3";
    d->hardwareVersionText = "1.0";
    d->name = name;
    return d;
}

// Fills the text and the byte form of address and mask from the same string, so the two agree. The
// result of testIPAddress is not looked at here, so callers must pass well-formed dotted
// addresses. Description and MAC keep their defaults, which WriteAdapters relies on.
std::unique_ptr<TRKCNetBoard> board(const std::string& name, const std::string& ip,
                                    const std::string& mask) {
    auto b = std::make_unique<TRKCNetBoard>();
    b->name = name;
    b->ipAddressText = ip;
    TRKCScanTarvikDevice::testIPAddress(ip, b->ipAddress.data());
    b->maskText = mask;
    TRKCScanTarvikDevice::testIPAddress(mask, b->mask.data());
    return b;
}

}  // namespace

TEST(RenderCsv, HeaderAndRowsEndInCrLf) {
    // A comma forces quotes around x,y, an empty field is written as nothing at all, and the last
    // row ends in CRLF like the others.
    EXPECT_EQ(renderCsv({"a", "b"}, {{"1", "x,y"}, {"", "z"}}), "a,b\r\n1,\"x,y\"\r\n,z\r\n");
}

TEST(RenderTable, AlignsByCharactersAndNeutralisesControls) {
    // The first cell is five bytes but three characters, so the column is as wide as "Key" plus
    // two spaces. The escape byte counts as the one "?" it becomes, making the second column six
    // wide. An empty last cell leaves no trailing blanks: the row ends right after "n".
    std::string table = renderTable({"Key", "Name", "Last"},
                                    {{"\xC3\xA9t\xC3\xA9", "a\x1b[2Jb", "x"}, {"k", "n", ""}});
    EXPECT_EQ(table,
              "Key  Name    Last\n"
              "\xC3\xA9t\xC3\xA9  a?[2Jb  x\n"
              "k    n\n");
}

TEST(RenderTable, C1ControlsAreNeutralisedToo) {
    // The two bytes C2 9B are one character, U+009B, and give one "?", while C2 A0 is U+00A0 and
    // stays. The literal is split because a "b" directly after \x9B would be read as another hex
    // digit.
    EXPECT_EQ(renderTable({"N"}, {{"a\xC2\x9B"
                                   "b\xC2\xA0"}}),
              "N\na?b\xC2\xA0\n");
}

TEST(RenderCsv, ControlCharactersAreShownAsInTheTable) {
    // Controls are replaced while the comma still calls for quotes: the tab, ESC, DEL, U+009B and
    // the final newline each become one "?", so a field can't break a row in two.
    EXPECT_EQ(renderCsv({"n"}, {{"a\tb\x1b\x7f\xC2\x9B\xC2\xA0,\n"}}),
              "n\r\n\"a?b???\xC2\xA0,?\"\r\n");
}

TEST(RenderJson, EveryControlCharacterIsEscaped) {
    // Below U+0020 as nlohmann-json writes them; DEL and C1 (U+007F..U+009F) the same way,
    // in every string, keys included; U+00A0 and other text stay as they are.
    const std::string text =
        renderJson({{"k\x7f", std::string("\x01\t\x7f\xC2\x80\xC2\x9F\xC2\xA0\xE2\x80\xA6z")}});
    EXPECT_EQ(text,
              "{\n  \"k\\u007f\": \"\\u0001\\t\\u007f\\u0080\\u009f\xC2\xA0\xE2\x80\xA6z\"\n}\n");
    // Parsing gives back the original bytes, so the escaping loses nothing, in the key or in the
    // value.
    EXPECT_EQ(nlohmann::json::parse(text)["k\x7f"],
              "\x01\t\x7f\xC2\x80\xC2\x9F\xC2\xA0\xE2\x80\xA6z");
    // The device list, written record by record, escapes the same way.
    TRKCTarvikDevice device;
    device.name = "a\xC2\x9B\x7f";
    std::ostringstream out;
    writeDevices(out, {&device}, Format::Json);
    EXPECT_NE(out.str().find("\"a\\u009b\\u007f\""), std::string::npos) << out.str();
}

TEST(RenderJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // The byte FF can't occur in UTF-8, and nlohmann-json's default dump throws on such text. Here
    // it must come out as U+FFFD, the bytes EF BF BD.
    std::string text = renderJson({{"name", std::string("a\xFF")}});
    EXPECT_EQ(nlohmann::json::parse(text)["name"], "a\xEF\xBF\xBD");
}

TEST(ChooseAdapter, NamedByNameOrAddressOrTheOnlyOne) {
    NetBoardList none;
    EXPECT_EQ(chooseAdapter(none, std::nullopt).adapter, nullptr);
    EXPECT_EQ(chooseAdapter(none, std::string("eth0")).adapter, nullptr);

    NetBoardList one;
    one.push_back(board("eth0", "192.168.1.10", "255.255.255.0"));
    // The choice points at the list's own element, not at a copy, so the list must outlive it.
    EXPECT_EQ(chooseAdapter(one, std::nullopt).adapter, one[0].get());
    EXPECT_EQ(chooseAdapter(one, std::string("eth0")).adapter, one[0].get());
    EXPECT_EQ(chooseAdapter(one, std::string("192.168.1.10")).adapter, one[0].get());
    AdapterChoice unknown = chooseAdapter(one, std::string("eth7"));
    EXPECT_EQ(unknown.adapter, nullptr);
    EXPECT_NE(unknown.error.find("eth7"), std::string::npos);

    // Both names occur twice: eth1 with two different masks, eth0 with the same mask both times.
    // That difference decides below whether a name alone is enough.
    NetBoardList several;
    several.push_back(board("eth1", "10.1.2.3", "255.0.0.0"));
    several.push_back(board("eth1", "192.168.5.7", "255.255.255.0"));
    several.push_back(board("eth0", "172.16.0.5", "255.255.0.0"));
    several.push_back(board("eth0", "172.17.0.5", "255.255.0.0"));
    AdapterChoice ask = chooseAdapter(several, std::nullopt);
    EXPECT_EQ(ask.adapter, nullptr);
    EXPECT_NE(ask.error.find("--adapter"), std::string::npos);
    // eth0's two addresses carry the same mask: one adapter as far as the command goes.
    EXPECT_EQ(chooseAdapter(several, std::string("eth0")).adapter, several[2].get());
    // eth1's do not: its address must be given.
    EXPECT_EQ(chooseAdapter(several, std::string("eth1")).adapter, nullptr);
    EXPECT_EQ(chooseAdapter(several, std::string("192.168.5.7")).adapter, several[1].get());
}

TEST(ChooseAdapter, WithoutAChoiceTheAddressThatHeardTheDeviceDecides) {
    NetBoardList several;
    several.push_back(board("eth1", "10.1.2.3", "255.0.0.0"));
    several.push_back(board("eth0", "192.168.5.7", "255.255.255.0"));
    EXPECT_EQ(chooseAdapter(several, std::nullopt, "192.168.5.7").adapter, several[1].get());
    EXPECT_EQ(chooseAdapter(several, std::nullopt, "10.1.2.3").adapter, several[0].get());
    // An address that no adapter in the list has, or an empty one, decides nothing, and the choice
    // stays open as if it had not been given.
    EXPECT_EQ(chooseAdapter(several, std::nullopt, "172.16.0.1").adapter, nullptr);
    EXPECT_EQ(chooseAdapter(several, std::nullopt, "").adapter, nullptr);
    // What the user names comes first.
    EXPECT_EQ(chooseAdapter(several, std::string("eth1"), "192.168.5.7").adapter, several[0].get());
}

// The lists are written record by record; the text is what nlohmann-json makes of the
// whole document, for every byte a name can hold.
TEST(WriteDevices, JsonIsTheWholeDocumentsText) {
    DeviceList list;
    // The explicit length counts bytes: a quote, a backslash, two controls, the invalid FF, a
    // two-byte character and a newline are among the 11. For the next device it is essential,
    // since without it the string would stop at the first NUL after "Pump".
    list.push_back(
        device("00-11-22-33-44-55", "10.0.0.1", std::string("a\"b\\c\x01\x7F\xFF\xC3\xA9\n", 11)));
    list.push_back(device("00-0A-22-33-44-55", "10.0.0.2", std::string("Pump\0\0", 6)));
    list[0]->localAddressText = "10.0.0.254";
    // None, one and two records cover the empty list, a record without a separator and the
    // separator between two.
    for (size_t count : {size_t{0}, size_t{1}, size_t{2}}) {
        std::vector<const TRKCTarvikDevice*> shown;
        std::vector<Row> rows;
        for (size_t i = 0; i < count; ++i) {
            const auto& d = *list[i];
            shown.push_back(&d);
            // The cells must stand in the order of the keys passed to renderJsonList below. The
            // name comes from shownName(), not from the raw field, so both sides are compared on
            // the name as shown.
            rows.push_back({d.macAddressText, d.ipAddressText, d.typeText, d.firmwareVersionText,
                            d.hardwareVersionText, d.shownName(), d.localAddressText});
        }
        std::ostringstream out;
        writeDevices(out, shown, Format::Json);
        EXPECT_EQ(
            out.str(),
            renderJsonList("devices",
                           {"mac", "ip", "type", "firmware", "hardware", "name", "adapter"}, rows))
            << count;
    }
}

TEST(RenderJsonList, IsTheWholeDocumentsText) {
    // ordered_json keeps keys in the order they were added, where plain json would sort them.
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    records.push_back({{"k", "a"}, {"l", "b"}});
    records.push_back({{"k", "c"}, {"l", "d\xFF"}});
    EXPECT_EQ(renderJsonList("list", {"k", "l"}, {{"a", "b"}, {"c", "d\xFF"}}),
              renderJson({{"list", records}}));
    // An empty list is written as [] on one line, not opened and closed on two.
    EXPECT_EQ(renderJsonList("list", {"k"}, {}), "{\n  \"list\": []\n}\n");
}

TEST(WriteAdapters, EveryFormat) {
    NetBoardList list;
    list.push_back(board("eth0", "192.168.1.10", "255.255.255.0"));
    // Quotes and a comma in the name exercise CSV quoting and JSON escaping; the accent and the
    // ESC in the description test that text stays and controls go.
    list.push_back(board("Wi-Fi \"2\", home", "10.0.0.7", "255.0.0.0"));
    list[1]->description = "Caf\xC3\xA9\x1b";
    std::vector<const TRKCNetBoard*> shown = {list[0].get(), list[1].get()};
    auto written = [&](Format format) {
        std::ostringstream out;
        writeAdapters(out, shown, format);
        return out.str();
    };
    std::vector<Row> rows;
    for (const auto* a : shown) {
        rows.push_back({a->name, a->ipAddressText, a->maskText, a->macAddressText, a->description});
    }
    EXPECT_EQ(written(Format::Json),
              renderJsonList("adapters", {"name", "ip", "mask", "mac", "description"}, rows));
    // CSV doubles the inner quotes and wraps the field, whereas the table below prints the name
    // unquoted, 15 characters wide, and pads the column to 17.
    EXPECT_EQ(written(Format::Csv),
              "name,ip,mask,mac,description\r\n"
              "eth0,192.168.1.10,255.255.255.0,00.00.00.00.00.00,Not defined\r\n"
              "\"Wi-Fi \"\"2\"\", home\",10.0.0.7,255.0.0.0,00.00.00.00.00.00,Caf\xC3\xA9?\r\n");
    EXPECT_EQ(written(Format::Table),
              "Name             IP Address    Mask           MAC Address        Description\n"
              "eth0             192.168.1.10  255.255.255.0  00.00.00.00.00.00  Not defined\n"
              "Wi-Fi \"2\", home  10.0.0.7      255.0.0.0      00.00.00.00.00.00  Caf\xC3\xA9?\n");
}

TEST(ChooseAdapter, OneAdapterWithTwoAddressesOfOneClassNeedsNoChoice) {
    NetBoardList list;
    list.push_back(board("eth0", "10.0.0.1", "255.0.0.0"));
    list.push_back(board("eth0", "10.9.0.1", "255.0.0.0"));
    // With no name given, two entries still count as one adapter when name and mask agree, and the
    // first is returned.
    EXPECT_EQ(chooseAdapter(list, std::nullopt).adapter, list[0].get());
}

// --help's list of exit codes: every code of the table in order, each with its meaning
// word for word, in lines of at most 80 characters.
TEST(CliFormat, ExitCodesListEveryCodeWrapped) {
    // Renumbering a code stops the build here, before any text is compared.
    static_assert(EXIT_DONE == 0 && EXIT_FAILED == 1 && EXIT_USAGE == 2 &&
                  EXIT_ADDRESS_IN_USE == 3 && EXIT_NOT_VERIFIED == 4 && EXIT_NO_DEVICE == 5 &&
                  EXIT_DIFFERENT == 10);
    const std::string text = renderExitCodes();
    std::istringstream lines(text);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "Exit codes:");
    std::vector<std::string> codes;
    // The search for the meaning starts two past the blank that ends the code. In "  10  Text"
    // that blank is at 4, so it starts at 6, on the "T"; in "  0   Text" it starts at 5 and skips
    // one more blank to 6.
    auto meaningOf = [](const std::string& first) {
        return first.substr(first.find_first_not_of(' ', 2 + first.find(' ', 2)));
    };
    std::vector<std::string> meanings;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        // Six columns of indent and at least one character: this makes line[2] and substr(6) below
        // valid, so the test must stop if it fails.
        ASSERT_GE(line.size(), 7u) << line;
        // A character in column 2 begins a new code; a blank there means the line continues the
        // previous meaning.
        if (line[2] != ' ') {
            codes.push_back(line.substr(2, line.find(' ', 2) - 2));
            meanings.push_back(meaningOf(line));
        } else {
            EXPECT_EQ(line.rfind("      ", 0), 0u) << line;
            ASSERT_FALSE(meanings.empty());
            // One space replaces the line break and its indent, so the joined text can equal the
            // unwrapped meaning in the table.
            meanings.back() += " " + line.substr(6);
        }
    }
    // Must be an ASSERT, since the loop indexes kExitCodes by the number of codes read from the
    // text.
    ASSERT_EQ(codes.size(), std::size(kExitCodes));
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(codes[i], std::to_string(kExitCodes[i].code));
        EXPECT_EQ(meanings[i], kExitCodes[i].meaning);
    }
    EXPECT_EQ(codes.front(), "0");
    EXPECT_EQ(codes.back(), "10");
}
