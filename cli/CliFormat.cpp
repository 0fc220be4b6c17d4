#include "CliFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "TextHelpers.h"

namespace vcli {

namespace {

// Characters in a UTF-8 text: every byte that does not continue a sequence.
size_t characterCount(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

std::optional<std::string> normaliseMac(std::string_view text) { return macFromText(text); }

// ---------------------------------------------------------------------------
// Renderings, written as they go. Each takes the items and a function that gives
// one item's cells.

namespace {

// One table line: cells padded to their column's width, two blanks apart, no
// blanks at the end (also when the last cells are empty).
void writeTableLine(std::ostream& out, const Row& line, const std::vector<size_t>& widths,
                    std::string& text) {
    text.clear();
    for (size_t c = 0; c < line.size() && c < widths.size(); ++c) {
        text += line[c];
        if (c + 1 < line.size()) text.append(widths[c] - characterCount(line[c]) + 2, ' ');
    }
    text.erase(text.find_last_not_of(' ') + 1);
    text.push_back('\n');
    out << text;
}

Row printableRow(const Row& row) {
    Row shown;
    shown.reserve(row.size());
    for (const auto& cell : row) shown.push_back(printableText(cell));
    return shown;
}

template <class Items, class Cells>
void writeTableOf(std::ostream& out, const Row& header, const Items& items, Cells cells) {
    // One pass for the widths, one to write.
    std::vector<size_t> widths(header.size(), 0);
    auto measure = [&widths](const Row& line) {
        for (size_t c = 0; c < line.size() && c < widths.size(); ++c) {
            widths[c] = std::max(widths[c], characterCount(line[c]));
        }
    };
    measure(header);
    for (const auto& item : items) measure(printableRow(cells(item)));
    std::string text;
    writeTableLine(out, header, widths, text);
    for (const auto& item : items) writeTableLine(out, printableRow(cells(item)), widths, text);
}

void writeCsvLine(std::ostream& out, const Row& row, std::string& text) {
    text.clear();
    appendCsvLine(text, row);
    out << text;
}

// Control characters in a cell become "?", as in the table.
template <class Items, class Cells>
void writeCsvOf(std::ostream& out, const Row& header, const Items& items, Cells cells) {
    std::string text;
    writeCsvLine(out, printableRow(header), text);
    for (const auto& item : items) writeCsvLine(out, printableRow(cells(item)), text);
}

// JSON text as nlohmann-json writes it, with DEL and the C1 controls (U+007F..U+009F)
// escaped as \u00XX too, as it escapes those below U+0020: no control character is
// left raw. In its output such a character stands only inside a string.
std::string escapeHighControls(std::string text) {
    const auto high = [](const std::string& t, size_t i) {
        const auto b = static_cast<unsigned char>(t[i]);
        if (b == 0x7F) return 1;
        if (b == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(t[i + 1]) <= 0x9F)
            return 2;
        return 0;
    };
    size_t i = 0;
    while (i < text.size() && high(text, i) == 0) ++i;
    if (i == text.size()) return text;
    std::string out = text.substr(0, i);
    while (i < text.size()) {
        const int size = high(text, i);
        if (size == 0) {
            out.push_back(text[i++]);
            continue;
        }
        const unsigned code = size == 1 ? 0x7Fu : static_cast<unsigned char>(text[i + 1]);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
        out += escaped;
        i += static_cast<size_t>(size);
    }
    return out;
}

// One JSON string as renderJson writes it, appended to out. Printable ASCII without
// quote or backslash stands as it is; nlohmann-json escapes the rest, and
// escapeHighControls what it leaves raw.
void appendJsonString(std::string& out, const std::string& text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
        out.push_back('"');
        out += text;
        out.push_back('"');
        return;
    }
    out += escapeHighControls(nlohmann::ordered_json(text).dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::string jsonString(const std::string& text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

// {"listName": [{key: cell, ...}, ...]} in the layout of renderJson.
template <class Items, class Cells>
void writeJsonListOf(std::ostream& out, const std::string& listName, const Row& keys,
                     const Items& items, Cells cells) {
    out << "{\n  " << jsonString(listName) << ": ";
    if (items.empty()) {
        out << "[]\n}\n";
        return;
    }
    out << "[\n";
    // The members' beginnings, up to their values, made once.
    std::vector<std::string> starts;
    for (const auto& key : keys) starts.push_back("      " + jsonString(key) + ": ");
    std::string text;
    bool first = true;
    for (const auto& item : items) {
        const Row row = cells(item);
        text.assign(first ? "    {\n" : ",\n    {\n");
        first = false;
        for (size_t k = 0; k < keys.size() && k < row.size(); ++k) {
            text += starts[k];
            appendJsonString(text, row[k]);
            text += k + 1 < keys.size() && k + 1 < row.size() ? ",\n" : "\n";
        }
        text += "    }";
        out << text;
    }
    out << "\n  ]\n}\n";
}

// One list in one format, in the columns of the core's table for that format.
template <class Record>
void writeList(std::ostream& out, const std::string& listName,
               std::vector<Column<Record>> (*columnsIn)(ColumnPlace),
               const std::vector<const Record*>& records, Format format) {
    const auto shown = columnsIn(format == Format::Table ? COLUMN_IN_TABLE : COLUMN_IN_RECORD);
    auto texts = [&shown](const Record* record) { return columnTexts(shown, *record); };
    switch (format) {
        case Format::Json:
            writeJsonListOf(out, listName, columnKeys(shown), records, texts);
            return;
        case Format::Csv:
            writeCsvOf(out, columnKeys(shown), records, texts);
            return;
        case Format::Table:
            writeTableOf(out, columnTitles(shown), records, texts);
            return;
    }
}

}  // namespace

std::string renderTable(const Row& header, const std::vector<Row>& rows) {
    std::ostringstream out;
    writeTableOf(out, header, rows, [](const Row& row) -> const Row& { return row; });
    return out.str();
}

std::string renderCsv(const Row& header, const std::vector<Row>& rows) {
    std::ostringstream out;
    writeCsvOf(out, header, rows, [](const Row& row) -> const Row& { return row; });
    return out.str();
}

std::string renderJson(const nlohmann::ordered_json& value) {
    return escapeHighControls(
               value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) +
           "\n";
}

std::string renderJsonList(const std::string& listName, const Row& keys, std::vector<Row> rows) {
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (auto& row : rows) {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        for (size_t k = 0; k < keys.size() && k < row.size(); ++k) {
            record[keys[k]] = std::move(row[k]);
        }
        records.push_back(std::move(record));
    }
    return renderJson({{listName, std::move(records)}});
}

void writeDevices(std::ostream& out, const std::vector<const TRKCTarvikDevice*>& devices,
                  Format format) {
    writeList(out, "devices", &deviceColumns, devices, format);
}

void writeAdapters(std::ostream& out, const std::vector<const TRKCNetBoard*>& adapters,
                   Format format) {
    writeList(out, "adapters", &adapterColumns, adapters, format);
}

std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : separator) + text;
    return out;
}

void writeRepeatedReports(const std::vector<RepeatedReport>& repeatedReports, std::ostream& err) {
    for (const RepeatedReport& repeated : repeatedReports) {
        if (repeated.shownInBox) err << kProgram << ": " << repeated.text() << "\n";
    }
}

std::string renderExitCodes() {
    constexpr size_t kWidth = 80;
    const std::string indent(6, ' ');
    std::string text = "Exit codes:\n";
    for (const ExitCodeText& row : kExitCodes) {
        std::string line = "  " + std::to_string(row.code);
        line.resize(indent.size(), ' ');
        size_t lineStart = text.size();
        text += line;
        bool first = true;
        std::istringstream words(row.meaning);
        std::string word;
        while (words >> word) {
            if (!first && text.size() - lineStart + 1 + word.size() > kWidth) {
                text += "\n";
                lineStart = text.size();
                text += indent;
            } else if (!first) {
                text += ' ';
            }
            text += word;
            first = false;
        }
        text += "\n";
    }
    return text;
}

}  // namespace vcli
