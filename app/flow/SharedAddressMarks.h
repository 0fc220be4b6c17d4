// The device list's marks of addresses that several devices answer at: the rows of
// those devices are tinted, each with a tooltip naming the others, and the status line
// names the addresses, as the command line's scan does on standard error. A refresh
// keeps the marks of a shared address that its watch still holds (a reply missed is not
// yet a conflict over).
#pragma once

#include <string>
#include <vector>

#include "ScanTarvikModule.h"
#include "SharedAddresses.h"

class SharedAddressMarks {
  public:
    // What a scan heard: its records and the other addresses their MACs answered from;
    // stillOn: shared addresses that the refresh's watch still holds though this scan
    // did not show them.
    void take(const std::vector<const TRKCTarvikDevice*>& heard,
              const std::vector<OtherAddress>& otherAddresses,
              const std::vector<SharedAddress>& stillOn = {});
    void clear() { shared_.clear(); }

    // In numeric order of address.
    const std::vector<SharedAddress>& addresses() const { return shared_; }
    bool marked(const TRKCTarvikDevice& device) const;
    // A marked row's tooltip, naming the other devices by the rows listed: "Valve B
    // (00-50-C2-8E-16-30) answers at 198.18.0.20 too"; empty for a row not marked.
    std::string rowText(const TRKCTarvikDevice& device,
                        const std::vector<const TRKCTarvikDevice*>& listed) const;
    // "2 devices answer at 198.18.0.20", "2 devices answer at 198.18.0.20, 3 at
    // 198.18.0.31"; beyond three addresses "… and 2 more addresses"; empty for none.
    std::string statusText() const;

  private:
    std::vector<SharedAddress> shared_;
};
