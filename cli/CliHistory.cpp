/*
 * Shows the recorded address changes. commandHistory loads the whole change log, readChangeLog
 * makes records of it with changeRecordOfLine, and changeHistory applies the filter and gives the
 * entries to print. JSON is built by entryJson, while table and CSV share the cells of
 * changeHistoryCells. Skipped parts of the log are named on err without changing the exit code; a
 * log that cannot be read ends in EXIT_FAILED.
 */
#include "CliHistory.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>

namespace vcli {

namespace {

using json = nlohmann::json;

// A missing member or one that is not a string leaves out untouched, so one odd optional field
// does not cost the whole record.
void take(const json& object, const char* name, std::string& out) {
    const auto it = object.find(name);
    if (it != object.end() && it->is_string()) out = it->get<std::string>();
}

nlohmann::ordered_json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// Uses the member names that changeRecordOfLine reads, and adds result_time, which comes from the
// entry and not from its record.
nlohmann::ordered_json entryJson(const ChangeEntry& e) {
    const ChangeRecord& r = e.record;
    // Stays null when neither file nor hash is known; with only one of them, the object is made
    // and the other is an empty string.
    nlohmann::ordered_json plan = nullptr;
    if (!r.planFile.empty() || !r.planSha256.empty())
        plan = {{"file", r.planFile}, {"sha256", r.planSha256}};
    return {
        {"time", r.time},
        {"result_time", e.resultTime},
        {"change", textOrNull(r.change)},
        {"program", r.program},
        {"user", r.user},
        {"host", r.host},
        {"mac", r.mac},
        {"name", r.name},
        {"from", textOrNull(r.from)},
        {"to", r.to},
        {"mask", textOrNull(r.mask)},
        {"adapter",
         {{"name", textOrNull(r.adapterName)},
          {"address", textOrNull(r.adapterAddress)},
          {"network", textOrNull(r.network)}}},
        {"result", r.result},
        {"plan", plan},
        {"line", r.line > 0 ? nlohmann::ordered_json(r.line) : nlohmann::ordered_json(nullptr)}};
}

}  // namespace

std::optional<ChangeRecord> changeRecordOfLine(std::string_view line) {
    // The last argument turns exceptions off: broken text gives a discarded value, tested next,
    // instead of a throw.
    const json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    // A record names at least the device, its target and the result.
    for (const char* required : {"mac", "to", "result"}) {
        const auto it = value.find(required);
        if (it == value.end() || !it->is_string()) return std::nullopt;
    }
    ChangeRecord r;
    take(value, "time", r.time);
    take(value, "change", r.change);
    take(value, "program", r.program);
    take(value, "user", r.user);
    take(value, "host", r.host);
    take(value, "mac", r.mac);
    take(value, "name", r.name);
    take(value, "from", r.from);
    take(value, "to", r.to);
    take(value, "mask", r.mask);
    take(value, "result", r.result);
    if (const auto adapter = value.find("adapter");
        adapter != value.end() && adapter->is_object()) {
        take(*adapter, "name", r.adapterName);
        take(*adapter, "address", r.adapterAddress);
        take(*adapter, "network", r.network);
    }
    if (const auto plan = value.find("plan"); plan != value.end() && plan->is_object()) {
        take(*plan, "file", r.planFile);
        take(*plan, "sha256", r.planSha256);
    }
    if (const auto at = value.find("line"); at != value.end() && at->is_number_integer()) {
        const auto lineNumber = at->get<int64_t>();
        // The limit keeps the cast within a 32-bit int: 999999999 is taken, while 0 or 1000000000
        // leaves the default in place.
        if (lineNumber > 0 && lineNumber < 1000000000) r.line = static_cast<int>(lineNumber);
    }
    return r;
}

int commandHistory(const std::string& path, const ChangeFilter& filter, Format format,
                   std::ostream& out, std::ostream& err) {
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    std::string text;
    // Without a log, text stays empty and the code below still prints a valid empty result, such
    // as an empty "changes" array, with EXIT_DONE.
    if (std::filesystem::exists(file, ec)) {
        errno = 0;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream whole;
        if (in) whole << in.rdbuf();
        // On Linux a folder can be opened as a stream and fails only when read, hence the extra
        // question. An empty file sets the fail state of whole, not of in, so it passes as an
        // empty log.
        if (!in || in.bad() || std::filesystem::is_directory(file, ec)) {
            // EIO stands in when errno is still 0, so that the message does not speak of success.
            err << kProgram << ": the change log " << path << " cannot be read: "
                << (std::filesystem::is_directory(file, ec)
                        ? std::string("it is a folder")
                        : std::generic_category().message(errno != 0 ? errno : EIO))
                << "\n";
            return EXIT_FAILED;
        }
        text = whole.str();
    } else {
        err << kProgram << ": no change is recorded yet (" << path << ")\n";
    }
    const ChangeLogContents contents = readChangeLog(text, changeRecordOfLine);
    for (const ChangeLogSkip& skip : contents.skipped)
        err << kProgram << ": " << path << ": " << skip.text << "\n";
    const std::vector<ChangeEntry> entries = changeHistory(contents.records, filter);

    if (format == Format::Json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ChangeEntry& e : entries) list.push_back(entryJson(e));
        out << renderJson({{"changes", list}});
        return EXIT_DONE;
    }
    std::vector<Row> rows;
    rows.reserve(entries.size());
    for (const ChangeEntry& e : entries) rows.push_back(changeHistoryCells(e));
    if (format == Format::Csv) {
        // These keys must follow the order of changeHistoryCells, since renderCsv does not compare
        // the header with the rows.
        out << renderCsv({"time", "mac", "name", "from", "to", "mask", "network", "result", "user"},
                         rows);
    } else {
        out << renderTable(changeHistoryTitles(), rows);
    }
    return EXIT_DONE;
}

}  // namespace vcli
