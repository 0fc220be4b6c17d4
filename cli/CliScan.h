// velmora-cli scan, adapters and probe: the scanner's answers in words, and what
// the commands that scan say alike when a scan could not ask.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "CliFormat.h"
#include "ScanTarvikModule.h"

namespace vcli {

// A scan in the given format on out, what else it found on err (the networks that gave
// no answer, adapters without link, addresses shared, replies dropped); with
// reportPath, the site's report as found written there. The exit code.
int commandScan(TRKCScanTarvikDevice& scanner, Format format, const std::string& reportPath,
                std::ostream& out, std::ostream& err);

// This PC's adapters that are up, in the given format. The exit code.
int commandAdapters(TRKCScanTarvikDevice& scanner, Format format, std::ostream& out,
                    std::ostream& err);

// Whether something answers at address: "in use", "free" or "cannot tell" with the
// reason, or as JSON. The exit code.
int commandProbe(TRKCScanTarvikDevice& scanner, const std::string& address, bool json,
                 std::ostream& out);

// Nothing was sent when no route could broadcast: the scan had nobody to ask. Said on
// err; returns EXIT_FAILED.
int noRouteCouldBroadcast(std::ostream& err);

// The adapters through which a request could not go out: "lab1 (198.18.64.1), ...".
std::string failedRoutesText(const std::vector<FailedRoute>& routes);

}  // namespace vcli
