// A saved `velmora-cli scan --json` read back as the devices a watch or a comparison
// starts from. Reads text only; never throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SiteWatch.h"

namespace vcli {

// The devices of a saved scan: {"devices": [{"mac": ..., "ip": ..., ...}, ...]}. Every
// member of a device is a text; "mac" is required, the others are taken as they are
// there (a field that is missing is not compared). Members other than "devices" are
// ignored. False, with devices empty and the reason in error, for a text that is not such a
// document, a device without a MAC or a MAC listed twice.
bool readBaseline(std::string_view text, std::vector<WatchDevice>& devices, std::string& error);

// The same for a file; error names the file when it cannot be read.
bool readBaselineFile(const std::string& path, std::vector<WatchDevice>& devices,
                      std::string& error);

}  // namespace vcli
