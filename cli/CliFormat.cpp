#include "CliFormat.h"

#include <algorithm>
#include <cctype>

namespace vcli {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters in a UTF-8 text: every byte that does not continue a sequence.
size_t characterCount(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, C2 80..C2 9F in UTF-8)
// each become one "?".
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            out.push_back('?');
        } else if (b == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.push_back('?');
            ++i;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

Row deviceRow(const TRKCTarvikDevice& d) {
    return {d.macAddressText,      d.ipAddressText,       d.typeText,
            d.firmwareVersionText, d.hardwareVersionText, d.shownName()};
}

Row adapterRow(const TRKCNetBoard& a) {
    return {a.name, a.ipAddressText, a.maskText, a.macAddressText, a.description};
}

// One adapter is meant when all candidates share a name and a mask: the command
// carries nothing else of the adapter.
bool oneAdapter(const std::vector<const TRKCNetBoard*>& candidates) {
    return std::all_of(candidates.begin(), candidates.end(), [&](const TRKCNetBoard* a) {
        return a->name == candidates.front()->name && a->mask == candidates.front()->mask;
    });
}

}  // namespace

std::optional<std::string> normaliseMac(std::string_view text) {
    constexpr size_t kLength = 17;  // six pairs, five separators
    if (text.size() != kLength) return std::nullopt;
    const char separator = text[2];
    if (separator != '-' && separator != ':') return std::nullopt;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string mac;
    for (size_t i = 0; i < kLength; ++i) {
        if (i % 3 == 2) {
            if (text[i] != separator) return std::nullopt;
            mac.push_back('-');
            continue;
        }
        int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        mac.push_back(kDigits[v]);
    }
    return mac;
}

bool textLess(std::string_view a, std::string_view b) {
    // char_traits<char>::compare orders bytes as unsigned values.
    return a.compare(b) < 0;
}

std::vector<const TRKCTarvikDevice*> sortedDevices(const DeviceList& devices) {
    std::vector<const TRKCTarvikDevice*> out;
    for (const auto& d : devices) out.push_back(d.get());
    std::stable_sort(out.begin(), out.end(), [](const auto* x, const auto* y) {
        return textLess(x->macAddressText, y->macAddressText);
    });
    return out;
}

std::vector<const TRKCNetBoard*> sortedAdapters(const NetBoardList& adapters) {
    std::vector<const TRKCNetBoard*> out;
    for (const auto& a : adapters) out.push_back(a.get());
    std::stable_sort(out.begin(), out.end(),
                     [](const auto* x, const auto* y) { return textLess(x->name, y->name); });
    return out;
}

std::string renderTable(const Row& header, const std::vector<Row>& rows) {
    std::vector<Row> lines;
    lines.push_back(header);
    for (const auto& row : rows) {
        Row shown;
        for (const auto& cell : row) shown.push_back(printable(cell));
        lines.push_back(std::move(shown));
    }
    std::vector<size_t> widths(header.size(), 0);
    for (const auto& line : lines) {
        for (size_t c = 0; c < line.size() && c < widths.size(); ++c) {
            widths[c] = std::max(widths[c], characterCount(line[c]));
        }
    }
    std::string out;
    for (const auto& line : lines) {
        std::string text;
        for (size_t c = 0; c < line.size() && c < widths.size(); ++c) {
            text += line[c];
            if (c + 1 < line.size()) text.append(widths[c] - characterCount(line[c]) + 2, ' ');
        }
        // No blanks at the end of a line, also when the last cells are empty.
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + "\n";
    }
    return out;
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string renderCsv(const Row& header, const std::vector<Row>& rows) {
    std::string out;
    auto line = [&out](const Row& row) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c != 0) out.push_back(',');
            out += csvField(row[c]);
        }
        out += "\r\n";
    };
    line(header);
    for (const auto& row : rows) line(row);
    return out;
}

std::string renderJson(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string renderDevices(const std::vector<const TRKCTarvikDevice*>& devices, Format format) {
    std::vector<Row> rows;
    for (const auto* d : devices) rows.push_back(deviceRow(*d));
    switch (format) {
        case Format::Json: {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const auto& r : rows) {
                list.push_back({{"mac", r[0]},
                                {"ip", r[1]},
                                {"type", r[2]},
                                {"firmware", r[3]},
                                {"hardware", r[4]},
                                {"name", r[5]}});
            }
            return renderJson({{"devices", list}});
        }
        case Format::Csv:
            return renderCsv({"mac", "ip", "type", "firmware", "hardware", "name"}, rows);
        case Format::Table:
            break;
    }
    return renderTable({"MAC Address", "IP Address", "Type", "Ver FW", "Ver HW", "Name"}, rows);
}

std::string renderAdapters(const std::vector<const TRKCNetBoard*>& adapters, Format format) {
    std::vector<Row> rows;
    for (const auto* a : adapters) rows.push_back(adapterRow(*a));
    switch (format) {
        case Format::Json: {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const auto& r : rows) {
                list.push_back({{"name", r[0]},
                                {"ip", r[1]},
                                {"mask", r[2]},
                                {"mac", r[3]},
                                {"description", r[4]}});
            }
            return renderJson({{"adapters", list}});
        }
        case Format::Csv:
            return renderCsv({"name", "ip", "mask", "mac", "description"}, rows);
        case Format::Table:
            break;
    }
    return renderTable({"Name", "IP Address", "Mask", "MAC Address", "Description"}, rows);
}

AdapterChoice chooseAdapter(const NetBoardList& adapters,
                            const std::optional<std::string>& wanted) {
    const auto all = sortedAdapters(adapters);
    if (all.empty()) return {nullptr, "No network adapter with an IPv4 address is up."};
    if (!wanted) {
        if (oneAdapter(all)) return {all.front(), ""};
        return {nullptr, "There are several adapters; choose one with --adapter NAME-OR-ADDRESS."};
    }
    std::vector<const TRKCNetBoard*> byAddress;
    std::vector<const TRKCNetBoard*> byName;
    for (const auto* a : all) {
        if (a->ipAddressText == *wanted) byAddress.push_back(a);
        if (a->name == *wanted) byName.push_back(a);
    }
    // An address names one network whatever adapter holds it: its mask follows
    // from the address.
    if (!byAddress.empty()) return {byAddress.front(), ""};
    if (byName.empty()) return {nullptr, "No adapter is named or addressed \"" + *wanted + "\"."};
    if (oneAdapter(byName)) return {byName.front(), ""};
    return {nullptr, "The adapter \"" + *wanted +
                         "\" has addresses in several networks; give one of its addresses "
                         "with --adapter."};
}

const TRKCTarvikDevice* findDevice(const DeviceList& devices, std::string_view mac) {
    for (const auto& d : devices) {
        if (d->macAddressText == mac) return d.get();
    }
    return nullptr;
}

}  // namespace vcli
