// The pure pieces of the command line: MAC text, the table, CSV and JSON
// renderings of the core's columns. Nothing here touches
// the network; everything works on the scanner's records.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CsvField.h"
#include "DeviceColumns.h"
#include "DeviceOrder.h"
#include "ExitCodes.h"
#include "ScanTarvikModule.h"
#include "TextHelpers.h"

namespace vcli {

// The program's name, which begins every line it says on standard error.
inline constexpr char kProgram[] = "velmora-cli";

enum class Format { Table, Json, Csv };

// The exit codes (EXIT_DONE, EXIT_FAILED, ...) are those of ExitCodes.h, which the
// build makes from exit-codes.txt.

// The list of exit codes that --help ends with: "Exit codes:", then each code with its
// meaning, wrapped to lines of at most 80 characters.
std::string renderExitCodes();

// A MAC address as the user typed it, in the record's form: the core's macFromText
// (TextHelpers.h), which takes every form people write.
std::optional<std::string> normaliseMac(std::string_view text);

using Row = std::vector<std::string>;

// The texts one after the other, separator between each two.
std::string joined(const std::vector<std::string>& texts, const char* separator);

// An aligned table: a header line and one line per row, columns two blanks
// apart, widths in characters. Control characters in a cell are shown as "?"
// so that no text from the network can steer the terminal.
std::string renderTable(const Row& header, const std::vector<Row>& rows);

// Header and rows, each line ended by CR LF; control characters in a cell are shown
// as "?", as in the table.
std::string renderCsv(const Row& header, const std::vector<Row>& rows);

// Pretty JSON with a final line break, members in the order they were made. Bytes that are not
// UTF-8 become U+FFFD; every control character in a string is escaped (\u0000..\u001f
// and \u007f..\u009f).
std::string renderJson(const nlohmann::ordered_json& value);

// renderJson of the whole document {listName: [{key: cell, ...}, ...]}, one record
// per row.
std::string renderJsonList(const std::string& listName, const Row& keys, std::vector<Row> rows);

// The device and adapter lists (sortedDevices, sortedAdapters) in the given format,
// written record by record as they go (the table measures its columns first): the
// text of renderTable, renderCsv and renderJsonList, without a whole document in
// memory. The table shows the columns of COLUMN_IN_TABLE under their titles, JSON
// and CSV those of COLUMN_IN_RECORD under their keys.
void writeDevices(std::ostream& out, const std::vector<const TRKCTarvikDevice*>& devices,
                  Format format);
void writeAdapters(std::ostream& out, const std::vector<const TRKCNetBoard*>& adapters,
                   Format format);

// The summaries of the reports that the exchanges only counted (a flood of one report
// is shown once, then counted): one line each on err, for those shown in a box.
void writeRepeatedReports(const std::vector<RepeatedReport>& repeatedReports, std::ostream& err);

}  // namespace vcli
