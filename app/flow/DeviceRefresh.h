// The device list's refresh: while it is on, each refresh scan goes through the core's
// SiteWatch, which says what appeared, changed, vanished or returned since the last
// Scan click. This keeps the marks the window shows until the next Scan click: new
// rows, changed cells, and the vanished devices themselves (their last records, owned
// here) with the time they were last seen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ScanTarvikModule.h"
#include "SharedAddresses.h"
#include "SiteWatch.h"

enum class VelmoraRowMark {
    None,
    New,       // appeared or returned since the Scan click
    Changed,   // one or more of its cells changed
    Vanished,  // missed by SiteWatch's scans in a row: kept greyed, with its last-seen time
};

struct VelmoraRowMarks {
    VelmoraRowMark mark = VelmoraRowMark::None;
    // The window's columns (COLUMN_IN_WINDOW, by index) whose cell changed.
    std::vector<bool> changedColumns;
    // When it was last seen, as the local time "HH:MM:SS" (vanished rows).
    std::string lastSeen;
    // ... and as seconds since 1970.
    int64_t lastSeenAt = 0;
    // Another device answers at its address (SharedAddressMarks.h); the tooltip names it.
    bool shared = false;
    std::string sharedText;
};

class DeviceRefresh {
  public:
    // From what the Scan click's scan found: what a refresh compares with, no marks.
    void start(const ScanResult& found, int64_t now);
    // How a refresh scan of scanner waits: a device on its last allowed miss is asked
    // again before it counts one (SiteWatch::confirmingWait).
    ExchangeWait confirmingWait(const TRKCScanTarvikDevice& scanner) const {
        return watch_.confirmingWait(scanner.deviceList);
    }
    // What a refresh scan found: its events become marks. now: seconds since 1970.
    // withoutLink: the adapters that had no link at the scan; their devices are not
    // missed meanwhile.
    void take(const ScanResult& found, int64_t now,
              const std::vector<AdapterWithoutLink>& withoutLink = {});

    // The records to list: the scan's, and those of devices not heard by it (missing
    // fewer scans than vanishing takes, or vanished).
    std::vector<const TRKCTarvikDevice*> rows(const TRKCScanTarvikDevice& scanner) const;
    VelmoraRowMarks marks(const TRKCTarvikDevice& device) const;
    // "2 new, 1 changed, 1 vanished" for the marks shown; "no change" for none.
    std::string countText() const;

    // The shared addresses the watch still holds: begun and not yet over.
    std::vector<SharedAddress> sharedStillOn() const;

    static std::string clockText(int64_t seconds);
    // The local date and time, "2025-03-14 13:34:47".
    static std::string dateTimeText(int64_t seconds);

  private:
    struct Marked {
        VelmoraRowMark mark = VelmoraRowMark::None;
        std::vector<bool> changedColumns;
    };
    SiteWatch watch_;
    std::unordered_map<std::string, Marked> marks_;
    // Records of the devices the latest scan did not hear.
    std::vector<std::unique_ptr<TRKCTarvikDevice>> unheard_;
    // The network each device was last heard on, by MAC (the Network column of a row
    // kept for a device that went quiet).
    std::unordered_map<std::string, std::string> networkNames_;
    // The shared addresses under way, by address, as the watch's conflicts said them.
    std::unordered_map<std::string, std::vector<std::string>> sharedOn_;

    void noteNetworks(const DeviceList& devices);
};
