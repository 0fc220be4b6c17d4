// The device list as text: tab-separated lines for the clipboard and the CSV file
// of "Export CSV…", in the command line's CSV form (RFC 4180, CR LF line ends).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ScanTarvikModule.h"

namespace deviceexport {

// The six texts of a device as the list shows them: MAC, IP, type, firmware,
// hardware, name.
std::vector<std::string> deviceFields(const TRKCTarvikDevice& device);

// The list's column titles, tab-separated, then one line per device; each line
// ends in a line feed.
std::string tabText(const std::vector<std::string>& titles,
                    const std::vector<const TRKCTarvikDevice*>& devices);

// The header "mac,ip,type,firmware,hardware,name,adapter" and one line per device, each
// line ended by CR LF.
std::string devicesCsv(const std::vector<const TRKCTarvikDevice*>& devices);

}  // namespace deviceexport
