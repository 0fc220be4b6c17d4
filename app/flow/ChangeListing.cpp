#include "ChangeListing.h"

#include <filesystem>
#include <system_error>

#include "AddressPlan.h"
#include "ChangeLog.h"
#include "VelmoraTexts.h"

ChangeListing changeListing(const std::string& path, bool exists, bool read,
                            const std::string& text, const std::string& reason) {
    ChangeListing listing;
    listing.path = path;
    listing.titles = changeHistoryTitles();
    if (!exists) {
        listing.status = "No change is recorded yet (" + path + ")";
        return listing;
    }
    if (!read) {
        listing.status = "The change log " + path + " could not be read" +
                         (reason.empty() ? std::string() : ": " + reason);
        return listing;
    }
    const ChangeLogContents contents = readChangeLog(text);
    for (const ChangeEntry& entry : changeHistory(contents.records))
        listing.rows.push_back(changeHistoryCells(entry));
    for (const ChangeLogSkip& skip : contents.skipped) listing.skipped.push_back(skip.text);
    const size_t count = listing.rows.size();
    listing.status = velmoratext::counted(count, "change", "changes") + " recorded in " + path;
    if (!listing.skipped.empty())
        listing.status +=
            "; " + velmoratext::counted(listing.skipped.size(), "line", "lines") + " skipped";
    return listing;
}

ChangeListing readChangeListing() {
    const std::string path = changeLogPath();
    std::error_code ec;
    const bool exists =
        std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
    if (!exists) return changeListing(path, false, false, {});
    // The core's reading of a file whole, with the system's reason when it cannot be.
    const PlanFileRead file = readPlanFile(path);
    return changeListing(path, true, file.read, file.text, file.reason);
}
