// velmora-cli history: the change log (ChangeLog.h) read with the JSON library and
// shown as a table, CSV or JSON, one row per change with its latest result.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "ChangeLog.h"
#include "CliFormat.h"

namespace vcli {

// One line of the change log as a record; nothing when it is not one.
std::optional<ChangeRecord> changeRecordOfLine(std::string_view line);

// Lists the changes of the change log at path that filter lets through; each line it
// skipped is named on err. 0 also when some lines were skipped or there is no log yet;
// 1 when the file cannot be read.
int commandHistory(const std::string& path, const ChangeFilter& filter, Format format,
                   std::ostream& out, std::ostream& err);

}  // namespace vcli
