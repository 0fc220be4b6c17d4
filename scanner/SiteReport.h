// The handover report: one self-contained HTML page (UTF-8, styles in the page, no
// script, nothing fetched from anywhere) that says which device holds which address,
// seen when and by whom, printable on A4 (page margins, the table's header on every
// page, no row split across two). After a plan it holds the plan's rows; as found, the
// devices of a scan. Built as text; the front end writes the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AddressPlan.h"
#include "DeviceRecords.h"
#include "WallClock.h"

// One of the PC's networks: the adapter, its address, the prefix of its own network.
struct SiteReportNetwork {
    std::string adapter;
    std::string address;
    std::string prefix;   // "/24"
    std::string network;  // "198.18.0.0/24"
};

// One device's row.
struct SiteReportDevice {
    std::string mac;
    std::string name;
    std::string type;
    std::string firmware;
    std::string hardware;
    std::string previous;  // the address it had before the plan; empty as found
    std::string address;   // the address it holds, as far as the scans show
    std::string mask;      // the mask sent to it; empty when none was
    std::string maskNote;  // how it differs from its adapter's network ("wider than ...")
    std::string network;   // the network it answered on
    std::string result;    // the plan's result ("changed", ...); as found: "seen"
    std::string detail;    // the result's reason, the pool's skips
    std::string seenAt;    // when a scan saw it at its address
};

struct SiteReport {
    std::string title;
    std::string time;  // when the report was made, with the UTC offset
    std::string host;
    std::string user;
    std::string version;  // Velmora's
    std::vector<SiteReportNetwork> networks;
    // After a plan: its file, SHA-256 and the count of each result.
    bool plan = false;
    std::string planFile;
    std::string planSha256;
    std::vector<std::pair<std::string, size_t>> counts;
    std::vector<SiteReportDevice> devices;  // the plan's rows, or the devices as found
    std::vector<SiteReportDevice> others;   // after a plan: devices seen that it does not name
};

// The titles of the two kinds.
inline constexpr const char* kHandoverReportTitle = "Handover report";
inline constexpr const char* kSiteReportTitle = "Site report (as found)";

// A text for the page: HTML's special characters as references, each control character
// (C0, DEL, C1) as "?", each byte that is not well-formed UTF-8 as U+FFFD.
std::string htmlText(std::string_view text);

// The page.
std::string siteReportHtml(const SiteReport& report);

// What every report gives of where it was made: the time, this PC's name and the user
// (the system's), the version given.
SiteReport siteReportFrame(const std::string& title, const WallTime& time,
                           const std::string& version);
// The PC's networks, as in the adapter list.
std::vector<SiteReportNetwork> siteReportNetworks(const NetBoardList& adapters);

// After a plan: its rows (the results of executePlan, or a dry run's preparation) with
// what the plan's scan found of each device, the devices it found that the plan does
// not name, the plan's file and counts.
SiteReport planSiteReport(SiteReport frame, const PlanPreparation& preparation,
                          const std::vector<PlanRowReport>& rows, const NetBoardList& adapters);
// As found: every device of a scan (in the list's order), seen at scannedAt.
SiteReport asFoundSiteReport(SiteReport frame, const std::vector<const TRKCTarvikDevice*>& devices,
                             const NetBoardList& adapters, const std::string& scannedAt);
