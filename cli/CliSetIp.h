// velmora-cli set-ip: the core's address change (AddressChange.h) in words: the
// summary or JSON on standard output, why it stopped on standard error, and the exit
// code that says how far it came.
#pragma once

#include <iosfwd>

#include "AddressChange.h"
#include "ScanTarvikModule.h"

namespace vcli {

// Changes the device's address through the scanner as request asks; the summary (or
// with json the JSON object) on out, the reasons on err. The exit code.
int commandSetIp(TRKCScanTarvikDevice& scanner, const AddressChangeRequest& request, bool json,
                 std::ostream& out, std::ostream& err);

}  // namespace vcli
