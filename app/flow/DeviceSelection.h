// The rows selected in the device list, held by MAC so that a selection outlives the
// records of one scan: after a refresh or a new sort the same devices stay selected.
// The list takes several rows (Shift and Ctrl clicks, Ctrl+A, as the toolkit's lists
// do); a plain click on one device still opens it. What copies or acts on the selected
// devices reads them here, in the order the list shows.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "ScanTarvikModule.h"

class DeviceSelection {
  public:
    // The rows the list has selected now.
    void set(const std::vector<const TRKCTarvikDevice*>& devices);
    // The one device (none: no row).
    void selectOnly(const TRKCTarvikDevice* device);
    void clear() { macs_.clear(); }
    bool empty() const { return macs_.empty(); }
    bool contains(const TRKCTarvikDevice& device) const;

    // The listed records that are selected, in the order of listed.
    std::vector<const TRKCTarvikDevice*> in(
        const std::vector<const TRKCTarvikDevice*>& listed) const;

  private:
    std::unordered_set<std::string> macs_;
};
