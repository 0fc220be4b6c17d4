// An address plan as its text gives it: the rows (a device's MAC, the address it is
// to have or the pool that gives one, the optional adapter, name guard and mask) and
// every problem that keeps the plan from being carried out, each on its line; and the
// plan's file read whole. Nothing here looks at the network.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ipv4Address.h"

// Addresses that rows whose ip is "auto" take theirs from: FIRST to LAST, both included.
struct AddressPool {
    Ipv4Address first;
    Ipv4Address last;
    bool contains(Ipv4Address address) const {
        return address.value() >= first.value() && address.value() <= last.value();
    }
    // "198.18.0.100-198.18.0.199"
    std::string text() const { return first.text() + "-" + last.text(); }
};
// The most addresses one pool may hold.
inline constexpr uint32_t kMaxPoolAddresses = 4096;
// A pool as typed, "FIRST-LAST" (dotted quads, blanks around each allowed). Nothing,
// with the reason in words, for a text that is none, one whose FIRST comes after its
// LAST, one wider than kMaxPoolAddresses, or one whose ends lie in two networks of the
// class mask.
std::optional<AddressPool> poolFromText(std::string_view text, std::string& reason);

// One row of the plan: the device's MAC (in the record's form), the address it is to
// have (or one from its pool), and the optional adapter and name guard.
struct PlanRow {
    int line = 0;  // the line of the plan's text on which the row begins, from 1
    std::string mac;
    std::string address;                 // empty when the row takes an address from its pool
    std::optional<std::string> adapter;  // a name or an address, as set-ip's --adapter
    std::optional<std::string> name;     // the device's name must be this
    std::optional<Ipv4Address> mask;     // the subnet mask to send; none: the plan's choice
    // ip is "auto": the row's pool (its pool column, else the plan's) gives the address.
    std::optional<AddressPool> pool;
    bool fromPool() const { return address.empty(); }
};

// Something that keeps the plan from being carried out, with the line it stands on.
struct PlanProblem {
    int line = 0;
    std::string message;
};

struct AddressPlan {
    std::vector<PlanRow> rows;
    // Empty when the plan may be carried out; else every problem found, by line.
    std::vector<PlanProblem> problems;
    // The plan's file: its name (the front end sets it) and the SHA-256 of its text.
    std::string file;
    std::string sha256;
};

// The MAC reading of the front end's address change: the record's form, or nothing for
// text that is no MAC address.
using MacReader = std::function<std::optional<std::string>(std::string_view text)>;

// Reads a plan: CSV as RFC 4180 writes it (UTF-8 with or without a byte-order mark, CR
// LF or LF), a header row naming the columns mac and ip (required), adapter, name, mask
// and pool (optional; others are ignored), then one row per device. The fields are
// separated by commas, or by semicolons or tabs (as spreadsheets save CSV in some
// languages), whichever the header's columns are named with. An ip of "auto" takes an
// address from the row's pool column, or else from pool (the front end's --pool).
// Checks the whole plan: a workbook rather than text, text that is not UTF-8 (its first
// such line named), a malformed MAC, address or pool, a MAC or a target twice, an
// address no device may hold, "auto" without a pool.
AddressPlan readAddressPlan(std::string_view text, const MacReader& readMac,
                            const std::optional<AddressPool>& pool = std::nullopt);

// A plan's file read whole (path in UTF-8), or why it could not be: "is a folder", or
// the system's reason.
struct PlanFileRead {
    bool read = false;
    std::string text;
    std::string reason;
};
PlanFileRead readPlanFile(const std::string& path);
