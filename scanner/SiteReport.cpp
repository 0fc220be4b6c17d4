/*
 * Gathers what a scan or an address plan found into a SiteReport and turns that into one HTML
 * page. siteReportFrame makes the common head; planSiteReport or asFoundSiteReport takes that
 * frame by value, fills in networks and rows and hands it back; siteReportHtml then renders it
 * without looking at devices or adapters again. The plan flag, set only by planSiteReport, decides
 * which facts, columns and sections the page has. Text from devices, plan and PC is escaped while
 * rendering, so the structures hold it raw.
 */
#include "SiteReport.h"

#include <map>
#include <set>

#include "AdapterNetwork.h"
#include "DataFolder.h"
#include "DeviceOrder.h"
#include "TextHelpers.h"

namespace {

// The page's style: the screen, and print on A4 across (eleven columns) with the header row
// on every page.
const char* const kStyle = R"(
@page { size: A4 landscape; margin: 12mm 12mm 14mm 12mm; }
* { box-sizing: border-box; }
body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 9pt; color: #111;
       margin: 0; padding: 0 0.5mm; }
h1 { font-size: 16pt; margin: 0 0 4mm 0; }
h2 { font-size: 11pt; margin: 6mm 0 2mm 0; break-after: avoid; page-break-after: avoid; }
table { border-collapse: collapse; width: 100%; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
th, td { border: 0.3mm solid #888; padding: 0.8mm 1.2mm; text-align: left;
         vertical-align: top; }
th { background: #e8e8e8; font-weight: bold; }
table.facts { width: auto; }
table.facts th, table.facts td { border: none; padding: 0.5mm 4mm 0.5mm 0; }
table.facts th { background: none; }
table.devices { font-size: 7.5pt; }
.code { font-family: "DejaVu Sans Mono", monospace; }
.sha { font-family: "DejaVu Sans Mono", monospace; word-break: break-all; }
.nowrap { white-space: nowrap; }
.detail { color: #444; font-size: 6.5pt; }
.none { color: #666; font-style: italic; }
@media screen { body { margin: 10mm auto; max-width: 290mm; padding: 0 6mm; } }
@media print { th { -webkit-print-color-adjust: exact; print-color-adjust: exact; } }
)";

// Only text is escaped. The tag and cls go into the page as they are, so pass fixed names there
// and never a value from a device or a plan.
void cell(std::string& out, const char* tag, std::string_view text, const char* cls = nullptr) {
    out += "<";
    out += tag;
    if (cls != nullptr) {
        out += " class=\"";
        out += cls;
        out += "\"";
    }
    out += ">";
    out += htmlText(text);
    out += "</";
    out += tag;
    out += ">";
}

void fact(std::string& out, const char* name, std::string_view value, const char* cls = nullptr) {
    out += "<tr>";
    cell(out, "th", name);
    cell(out, "td", value, cls);
    out += "</tr>\n";
}

// Writes the titles and the cells in two separate places, so a column added, moved or made
// conditional in one must be treated alike in the other. Without plan the "Previous address"
// column is left out of both, giving ten columns instead of eleven.
void deviceTable(std::string& out, const std::vector<SiteReportDevice>& devices, bool plan) {
    out += "<table class=\"devices\">\n<thead><tr>";
    for (const char* title : {"MAC", "Name", "Type", "Firmware", "Hardware", "Previous address",
                              "Address", "Mask", "Network", "Result", "Seen at its address"}) {
        // The string_view makes this a comparison of characters; two const char pointers would be
        // compared by address.
        if (!plan && std::string_view(title) == "Previous address") continue;
        cell(out, "th", title);
    }
    out += "</tr></thead>\n<tbody>\n";
    for (const SiteReportDevice& d : devices) {
        out += "<tr>";
        cell(out, "td", d.mac, "code nowrap");
        cell(out, "td", d.name);
        cell(out, "td", d.type);
        cell(out, "td", d.firmware);
        cell(out, "td", d.hardware);
        if (plan) cell(out, "td", d.previous, "nowrap");
        cell(out, "td", d.address, "nowrap");
        out += "<td><span class=\"nowrap\">" + htmlText(d.mask) + "</span>";
        // Beside the Network column, the comparison's first word says enough.
        if (!d.maskNote.empty()) {
            // A note such as "wider than ..." is cut at its first blank to "wider" and shown as
            // "wider than the network". A note without a blank is taken whole, since substr
            // accepts npos as its length.
            out += "<br><span class=\"detail nowrap\">" +
                   htmlText(d.maskNote.substr(0, d.maskNote.find(' '))) +
                   " than the network</span>";
        }
        out += "</td>";
        cell(out, "td", d.network, "nowrap");
        out += "<td>" + htmlText(d.result);
        if (!d.detail.empty())
            out += "<br><span class=\"detail\">" + htmlText(d.detail) + "</span>";
        out += "</td>";
        cell(out, "td", d.seenAt, "nowrap");
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
}

// The network whose adapter's address heard the device; empty when no adapter holds it.
std::string networkHeardOn(const NetBoardList& adapters, const std::string& localAddress) {
    for (const auto& a : adapters) {
        if (a->ipAddressText == localAddress) return networkText(*a);
    }
    return {};
}

// Fills only what the scan knows of a device. The previous address, mask, mask note, result,
// detail and time seen stay empty for the caller to set.
SiteReportDevice deviceRow(const TRKCTarvikDevice& d, const NetBoardList& adapters) {
    SiteReportDevice row;
    row.mac = d.macAddressText;
    row.name = d.shownName();
    row.type = d.typeText;
    row.firmware = d.firmwareVersionText;
    row.hardware = d.hardwareVersionText;
    row.address = d.ipAddressText;
    row.network = networkHeardOn(adapters, d.localAddressText);
    return row;
}

}  // namespace

// Walks the text one UTF-8 sequence at a time, so a multi-byte character is either copied whole or
// replaced. Quotes are escaped too, which keeps the result usable inside an attribute value as
// well as between tags.
std::string htmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t c = 0;
        size_t length = utf8SequenceAt(text, at, c);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // Moves on by a single byte, so one bad byte costs one U+FFFD and decoding picks up
            // again at the very next byte.
            ++at;
            continue;
        }
        // Tab and line break fall under this as well, so a text from a device stays on one line.
        // The C1 range is tested on the decoded code point, not on bytes, as 0x80 to 0x9F are also
        // ordinary continuation bytes.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out.push_back('?');
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&#39;";
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string siteReportHtml(const SiteReport& r) {
    std::string out;
    // A rough guess at the size that saves reallocations; a longer page still grows as needed.
    out.reserve(4096 + r.devices.size() * 700 + r.others.size() * 700);
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<title>" + htmlText(r.title) + "</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n";
    out += "<h1>" + htmlText(r.title) + "</h1>\n";
    out += "<table class=\"facts\">\n<tbody>\n";
    fact(out, "Date and time", r.time);
    fact(out, "PC", r.host);
    fact(out, "User", r.user);
    fact(out, "Velmora", r.version);
    if (r.plan) {
        fact(out, "Plan", r.planFile);
        fact(out, "Plan SHA-256", r.planSha256, "sha");
        std::string counts;
        size_t total = 0;
        // Builds the list and its sum together: counts of 3 "changed" and 1 of another result X
        // give "4 rows: 3 changed, 1 X". With no counts the fact reads "0 rows", without the
        // colon.
        for (const auto& [result, count] : r.counts) {
            counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + result;
            total += count;
        }
        fact(out, "Results",
             std::to_string(total) + (total == 1 ? " row" : " rows") +
                 (counts.empty() ? "" : ": " + counts));
    }
    out += "</tbody>\n</table>\n";

    out += "<h2>Networks</h2>\n";
    if (r.networks.empty()) {
        out += "<p class=\"none\">No network adapter with an IPv4 address is up.</p>\n";
    } else {
        out +=
            "<table>\n<thead><tr><th>Adapter</th><th>Address</th><th>Prefix</th>"
            "<th>Network</th></tr></thead>\n<tbody>\n";
        for (const auto& n : r.networks) {
            out += "<tr>";
            cell(out, "td", n.adapter);
            cell(out, "td", n.address);
            cell(out, "td", n.prefix);
            cell(out, "td", n.network);
            out += "</tr>\n";
        }
        out += "</tbody>\n</table>\n";
    }

    out += r.plan ? "<h2>The plan's devices</h2>\n" : "<h2>Devices</h2>\n";
    if (r.devices.empty()) {
        out += r.plan ? "<p class=\"none\">The plan has no rows.</p>\n"
                      : "<p class=\"none\">No device answered the scan.</p>\n";
    } else {
        deviceTable(out, r.devices, r.plan);
    }
    // Only after a plan is there a second group. Its table is drawn without the previous address,
    // because the plan moved none of these devices.
    if (r.plan) {
        out += "<h2>Devices seen that the plan does not name</h2>\n";
        if (r.others.empty()) {
            out += "<p class=\"none\">None.</p>\n";
        } else {
            deviceTable(out, r.others, false);
        }
    }
    out += "</body>\n</html>\n";
    return out;
}

SiteReport siteReportFrame(const std::string& title, const WallTime& time,
                           const std::string& version) {
    SiteReport r;
    r.title = title;
    r.time = readableTimeText(time);
    r.host = hostName();
    r.user = userName();
    r.version = version;
    return r;
}

std::vector<SiteReportNetwork> siteReportNetworks(const NetBoardList& adapters) {
    std::vector<SiteReportNetwork> networks;
    for (const TRKCNetBoard* a : sortedAdapters(adapters)) {
        networks.push_back({a->name, a->ipAddressText,
                            "/" + std::to_string(networkMaskOf(*a).leadingOnes()),
                            networkText(*a)});
    }
    return networks;
}

// Joins two sources by MAC: the plan's rows decide which devices are listed and in what order, and
// the scan in preparation supplies type, versions and network. Devices left over from the scan go
// to others. Title, time, host, user and version come through from the frame untouched.
SiteReport planSiteReport(SiteReport r, const PlanPreparation& preparation,
                          const std::vector<PlanRowReport>& rows, const NetBoardList& adapters) {
    r.plan = true;
    r.planFile = preparation.planFile;
    r.planSha256 = preparation.planSha256;
    r.networks = siteReportNetworks(adapters);
    // Keyed by the enum, so the counts appear in the order of PlanResult's values whatever the
    // order of the rows, and a result that no row has is not listed.
    std::map<PlanResult, size_t> counts;
    for (const auto& row : rows) ++counts[row.result];
    for (const auto& [result, count] : counts) r.counts.emplace_back(planResultText(result), count);

    std::map<std::string, const TRKCTarvikDevice*> found;
    // emplace keeps the first record of a MAC that was heard twice. The pointers lead into
    // preparation.devices, which outlives this map.
    for (const auto& d : preparation.devices) found.emplace(d.macAddressText, &d);
    std::set<std::string> named;
    for (const PlanRowReport& row : rows) {
        named.insert(row.mac);
        SiteReportDevice d;
        // A planned device that the scan did not find keeps a blank row here, so its type,
        // versions and hardware stay empty. This assignment replaces the whole row and therefore
        // comes before the plan's own values below.
        if (const auto it = found.find(row.mac); it != found.end())
            d = deviceRow(*it->second, adapters);
        d.mac = row.mac;
        // The plan's name wins over the one the scan gave; an empty one leaves the scan's in
        // place. The network further down follows the same rule.
        if (!row.name.empty()) d.name = row.name;
        d.previous = row.from;
        const bool moved = row.result == PlanResult::Changed || row.result == PlanResult::Already;
        d.address = moved ? row.to : row.from;
        d.mask = row.mask;
        d.maskNote = row.maskComparison;
        if (!row.network.empty()) d.network = row.network;
        d.result = planResultText(row.result);
        d.detail = row.detail;
        d.seenAt = row.seenAt;
        r.devices.push_back(std::move(d));
    }
    for (const auto& d : preparation.devices) {
        if (named.count(d.macAddressText) != 0) continue;
        SiteReportDevice other = deviceRow(d, adapters);
        other.result = "not in the plan";
        other.seenAt = preparation.scannedAt;
        r.others.push_back(std::move(other));
        named.insert(d.macAddressText);  // a MAC heard twice is one device
    }
    return r;
}

// Gives one row per pointer in the order received, without merging repeated MACs. The plan flag
// stays off, so the page has neither plan facts nor the previous address column.
SiteReport asFoundSiteReport(SiteReport r, const std::vector<const TRKCTarvikDevice*>& devices,
                             const NetBoardList& adapters, const std::string& scannedAt) {
    r.networks = siteReportNetworks(adapters);
    for (const TRKCTarvikDevice* d : devices) {
        SiteReportDevice row = deviceRow(*d, adapters);
        row.result = "seen";
        row.seenAt = scannedAt;
        r.devices.push_back(std::move(row));
    }
    return r;
}
