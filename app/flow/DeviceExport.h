// The device list as text: tab-separated lines for the clipboard and the CSV file
// of "Export CSV…", in the command line's CSV form (RFC 4180, CR LF line ends). The
// columns are the core's (DeviceColumns.h).
#pragma once

#include <string>
#include <vector>

#include "ScanTarvikModule.h"

namespace deviceexport {

// The list's column titles, tab-separated, then one line per device with its texts
// in the window's columns; each line ends in a line feed. Control characters (a tab
// or line feed in a name among them) are shown as "?", so no text shifts a column.
std::string tabText(const std::vector<std::string>& titles,
                    const std::vector<const TRKCTarvikDevice*>& devices);

// The header "mac,ip,type,firmware,hardware,name,adapter,state" (the keys of a
// record's columns, then the device's state) and one line per device, each line ended
// by CR LF; control characters are shown as "?". states: one per device, "answering"
// or "vanished since 2025-03-14 13:34:47".
std::string devicesCsv(const std::vector<const TRKCTarvikDevice*>& devices,
                       const std::vector<std::string>& states);

// A device's state in the export.
constexpr const char* STATE_ANSWERING = "answering";
constexpr const char* STATE_VANISHED = "vanished since ";

}  // namespace deviceexport
