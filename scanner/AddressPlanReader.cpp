// The address plan's file and text: its bytes (a workbook, the encoding, the
// separator), its CSV records, the header's columns and the checks of every row.
#include "AddressPlanReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "AdapterNetwork.h"
#include "Ipv4Address.h"
#include "Sha256.h"

namespace {

std::string lineText(int line) { return "line " + std::to_string(line) + ": "; }

// ---------------------------------------------------------------------------
// CSV records

struct CsvRecord {
    // The line on which the record begins. Quoted fields may span lines, so the next record's
    // number can be higher by more than one.
    int line = 0;
    std::vector<std::string> fields;
};

// Splits text into records as RFC 4180 writes them, LF alone also ending a line, the
// fields separated by separator. A record with a syntax error is reported and left out;
// reading goes on at the next line.
std::vector<CsvRecord> readCsvRecords(std::string_view text, std::vector<PlanProblem>& problems,
                                      char separator) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    std::vector<CsvRecord> records;
    size_t i = 0;
    int line = 1;
    const size_t n = text.size();
    // Past the end of the current line (its CR LF or LF), counting it.
    const auto skipLine = [&] {
        while (i < n && text[i] != '\n') ++i;
        if (i < n) {
            ++i;
            ++line;
        }
    };
    while (i < n) {
        CsvRecord record{line, {}};
        bool bad = false;
        for (;;) {
            std::string field;
            if (i < n && text[i] == '"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < n && text[i] == '"') {
                            field.push_back('"');
                            ++i;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    if (c == '\n') ++line;
                    field.push_back(c);
                }
                if (!closed) {
                    problems.push_back(
                        {record.line, lineText(record.line) + "a quoted field is not closed"});
                    return records;
                }
                if (i < n && text[i] != separator && text[i] != '\n' &&
                    !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
                    problems.push_back({line, lineText(line) + "text after a closing quote"});
                    bad = true;
                }
            } else {
                while (i < n && text[i] != separator && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
                    if (text[i] == '"' && !bad) {
                        problems.push_back(
                            {line, lineText(line) + "a quote inside a field that is not quoted"});
                        bad = true;
                    }
                    field.push_back(text[i++]);
                }
            }
            if (bad) {
                skipLine();
                break;
            }
            record.fields.push_back(std::move(field));
            if (i < n && text[i] == separator) {
                ++i;
                continue;
            }
            // The end of the record: CR LF, LF or the end of the text.
            if (i < n && text[i] == '\r') ++i;
            if (i < n && text[i] == '\n') {
                ++i;
                ++line;
            }
            break;
        }
        if (bad) continue;
        // A line with nothing on it is no row.
        if (record.fields.size() == 1 && record.fields[0].empty()) continue;
        records.push_back(std::move(record));
    }
    return records;
}

// Takes off spaces and tabs only; a stray CR stays and makes the value fail its check.
std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text pass through
// unchanged.
std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// ---------------------------------------------------------------------------
// The file's bytes: a workbook, the encoding, the separator

constexpr std::string_view kZipSignature = "PK\x03\x04";  // .xlsx (and any zip)
constexpr std::string_view kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";  // .xls

// A workbook saved under a .csv name: a zip archive or a compound document.
bool isWorkbook(std::string_view text) {
    return text.substr(0, kZipSignature.size()) == kZipSignature ||
           text.substr(0, kCompoundSignature.size()) == kCompoundSignature;
}

// Where the first byte lies that is not part of well-formed UTF-8 (no overlong forms,
// no surrogates, nothing past U+10FFFF); npos when the whole text is UTF-8.
size_t firstNonUtf8(std::string_view text) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;  // the bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        if (i + length > text.size()) return i;
        if (byte(i + 1) < low || byte(i + 1) > high) return i;
        for (size_t k = 2; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

// The line on which offset lies, from 1.
int lineAt(std::string_view text, size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// The header's text: its first line that is not empty, up to its end outside quotes.
std::string_view headerText(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    size_t begin = 0;
    while (begin < text.size() && (text[begin] == '\n' || text[begin] == '\r')) ++begin;
    bool quoted = false;
    size_t end = begin;
    while (end < text.size() && (quoted || text[end] != '\n')) {
        if (text[end] == '"') quoted = !quoted;
        ++end;
    }
    return text.substr(begin, end - begin);
}

// The separator of the plan's fields: the one of comma, semicolon and tab with which
// the header names the mac and ip columns (or one of them); a comma when none does.
char separatorOf(std::string_view text) {
    const std::string_view header = headerText(text);
    char best = ',';
    int bestScore = 0;
    for (const char candidate : {',', ';', '\t'}) {
        std::vector<PlanProblem> ignored;
        const std::vector<CsvRecord> records = readCsvRecords(header, ignored, candidate);
        if (records.empty()) continue;
        int score = 0;
        for (const auto& field : records.front().fields) {
            const std::string name = lowered(trimmed(field));
            if (name == "mac" || name == "ip") ++score;
        }
        if (score > bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

// The class mask of an address, as the adapter list gives it by the first octet.
Ipv4Address classMaskOf(Ipv4Address address) {
    if (address.octet(0) < 128) return Ipv4Address::maskOfPrefix(8);
    if (address.octet(0) < 192) return Ipv4Address::maskOfPrefix(16);
    return Ipv4Address::maskOfPrefix(24);
}

}  // namespace

PlanFileRead readPlanFile(const std::string& path) {
    PlanFileRead result;
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec) {
        result.reason = ec.message();
        return result;
    }
    if (std::filesystem::is_directory(status)) {
        result.reason = "is a folder";
        return result;
    }
    // The C library's file, which tells a failed read from the end of the file.
    errno = 0;
#ifdef _WIN32
    std::FILE* in = ::_wfopen(file.c_str(), L"rb");
#else
    std::FILE* in = std::fopen(file.c_str(), "rb");
#endif
    if (in == nullptr) {
        result.reason = std::generic_category().message(errno != 0 ? errno : EACCES);
        return result;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) result.text.append(buffer, n);
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    std::fclose(in);
    if (failed) {
        result.reason = std::generic_category().message(error != 0 ? error : EIO);
        result.text.clear();
        return result;
    }
    result.read = true;
    return result;
}

std::optional<AddressPool> poolFromText(std::string_view text, std::string& reason) {
    const std::string whole = trimmed(text);
    const size_t dash = whole.find('-');
    const std::optional<Ipv4Address> first =
        dash == std::string::npos ? std::nullopt
                                  : Ipv4Address::fromText(trimmed(whole.substr(0, dash)));
    const std::optional<Ipv4Address> last =
        dash == std::string::npos ? std::nullopt
                                  : Ipv4Address::fromText(trimmed(whole.substr(dash + 1)));
    if (!first || !last) {
        reason = "not a pool of addresses: " + whole +
                 " (give FIRST-LAST, such as 198.18.0.100-198.18.0.199)";
        return std::nullopt;
    }
    const AddressPool pool{*first, *last};
    if (first->value() > last->value()) {
        reason = "the pool " + pool.text() + " begins after it ends";
        return std::nullopt;
    }
    const uint64_t size = uint64_t{last->value()} - first->value() + 1;
    if (size > kMaxPoolAddresses) {
        reason = "the pool " + pool.text() + " holds " + std::to_string(size) +
                 " addresses, more than 4,096";
        return std::nullopt;
    }
    const Ipv4Address mask = classMaskOf(*first);
    if ((*first & mask) != (*last & mask)) {
        const std::string prefix = "/" + std::to_string(mask.leadingOnes());
        reason = "the pool " + pool.text() + " crosses networks: " + first->text() + " lies in " +
                 (*first & mask).text() + prefix + ", " + last->text() + " in " +
                 (*last & mask).text() + prefix;
        return std::nullopt;
    }
    return pool;
}

AddressPlan readAddressPlan(std::string_view text, const MacReader& readMac,
                            const std::optional<AddressPool>& planPool) {
    AddressPlan plan;
    plan.sha256 = sha256Hex(text);
    if (isWorkbook(text)) {
        plan.problems.push_back({1, lineText(1) + "not a text CSV file (an Excel workbook?)"});
        return plan;
    }
    if (const size_t bad = firstNonUtf8(text); bad != std::string_view::npos) {
        const int line = lineAt(text, bad);
        plan.problems.push_back({line, lineText(line) + "not UTF-8 (save the plan as CSV UTF-8)"});
        return plan;
    }
    std::vector<CsvRecord> records = readCsvRecords(text, plan.problems, separatorOf(text));
    if (records.empty()) {
        if (plan.problems.empty())
            plan.problems.push_back({1, lineText(1) + "the plan has no header row"});
        return plan;
    }
    // The header: where each known column stands.
    std::map<std::string, size_t> columns;
    const CsvRecord& header = records.front();
    for (size_t c = 0; c < header.fields.size(); ++c) {
        const std::string name = lowered(trimmed(header.fields[c]));
        if (name != "mac" && name != "ip" && name != "adapter" && name != "name" &&
            name != "mask" && name != "pool")
            continue;
        if (!columns.emplace(name, c).second) {
            plan.problems.push_back(
                {header.line, lineText(header.line) + "the column " + name + " is named twice"});
        }
    }
    for (const char* required : {"mac", "ip"}) {
        if (columns.count(required) == 0) {
            plan.problems.push_back({header.line, lineText(header.line) + "the header names no " +
                                                      required + " column"});
        }
    }
    if (!plan.problems.empty() && plan.problems.back().line == header.line) return plan;

    const auto cell = [&](const CsvRecord& r, const char* column) -> std::optional<std::string> {
        const auto it = columns.find(column);
        if (it == columns.end()) return std::nullopt;
        return it->second < r.fields.size() ? r.fields[it->second] : std::string();
    };
    std::map<std::string, int> macLines;
    std::map<std::string, int> targetLines;
    for (size_t k = 1; k < records.size(); ++k) {
        const CsvRecord& r = records[k];
        PlanRow row;
        row.line = r.line;
        // A row with a problem is left out of the plan's rows, its problems named.
        bool good = true;
        const auto refuse = [&](const std::string& why) {
            plan.problems.push_back({r.line, lineText(r.line) + why});
            good = false;
        };

        const std::string macCell = trimmed(*cell(r, "mac"));
        if (auto mac = readMac ? readMac(macCell) : std::nullopt) {
            row.mac = *mac;
            if (auto [it, fresh] = macLines.emplace(row.mac, r.line); !fresh)
                refuse("the MAC address " + row.mac + " is also on line " +
                       std::to_string(it->second));
        } else {
            refuse(macCell.empty() ? "no MAC address" : "not a MAC address: " + macCell);
        }

        const std::string ipCell = trimmed(*cell(r, "ip"));
        if (lowered(ipCell) == "auto") {
            // An address from the row's pool, else the plan's.
            const std::string poolCell = trimmed(cell(r, "pool").value_or(""));
            if (!poolCell.empty()) {
                std::string reason;
                row.pool = poolFromText(poolCell, reason);
                if (!row.pool) refuse(reason);
            } else if (planPool) {
                row.pool = planPool;
            } else {
                refuse("ip is auto, but no pool is given (a pool column or --pool)");
            }
        } else if (auto address = Ipv4Address::fromText(ipCell)) {
            row.address = address->text();
            std::string reason;
            if (!AddressProbe::checkNewAddress(row.address, {255, 255, 255, 255}, reason)) {
                refuse(reason);
            } else if (auto [it, fresh] = targetLines.emplace(row.address, r.line); !fresh) {
                refuse("the address " + row.address + " is also the target of line " +
                       std::to_string(it->second));
            }
        } else {
            refuse(ipCell.empty() ? "no address" : "not an IPv4 address: " + ipCell);
        }

        if (auto adapter = cell(r, "adapter")) {
            std::string a = trimmed(*adapter);
            if (!a.empty()) row.adapter = std::move(a);
        }
        if (auto name = cell(r, "name"); name && !name->empty()) row.name = *name;
        if (auto maskCell = cell(r, "mask"); maskCell && !trimmed(*maskCell).empty()) {
            row.mask = maskFromText(trimmed(*maskCell));
            if (!row.mask) refuse("not a subnet mask: " + trimmed(*maskCell));
        }
        if (good) plan.rows.push_back(std::move(row));
    }
    if (plan.rows.empty() && plan.problems.empty())
        plan.problems.push_back({header.line, lineText(header.line) + "the plan has no rows"});
    return plan;
}
