// The window flow's copies of the device list (the selected rows or all, with the column
// titles) and its "Export CSV…" file.
#include "DeviceColumns.h"
#include "DeviceExport.h"
#include "Globalfunctions.h"
#include "VelmoraFlow.h"
#include "VelmoraTexts.h"

namespace {

std::vector<std::string> listTitles() { return columnTitles(deviceColumns(COLUMN_IN_WINDOW)); }

}  // namespace

std::string VelmoraFlow::copyText(const TRKCTarvikDevice* selected) const {
    if (selected == nullptr) return {};
    return deviceexport::tabText(listTitles(), {selected});
}

std::string VelmoraFlow::copyAllText() const {
    return deviceexport::tabText(listTitles(), devices_);
}

std::string VelmoraFlow::copySelectedText() const {
    const auto selected = selectedDevices();
    if (selected.empty()) return {};
    return deviceexport::tabText(listTitles(), selected);
}

std::string VelmoraFlow::exportCsvText() const {
    std::vector<std::string> states;
    states.reserve(devices_.size());
    for (const TRKCTarvikDevice* device : devices_) {
        const VelmoraRowMarks marks = refresh_.marks(*device);
        states.push_back(marks.mark == VelmoraRowMark::Vanished
                             ? deviceexport::STATE_VANISHED +
                                   DeviceRefresh::dateTimeText(marks.lastSeenAt)
                             : std::string(deviceexport::STATE_ANSWERING));
    }
    return deviceexport::devicesCsv(devices_, states);
}

std::string VelmoraFlow::exportFilePath(const std::string& typed) {
    const size_t separator = typed.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? typed : typed.substr(separator + 1);
    if (name.empty()) return typed;
    // A dot that begins the name starts no extension.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return typed + ".csv";
    if (dot + 1 == name.size()) return typed + "csv";
    return typed;
}

void VelmoraFlow::exportDone(const std::string& path, bool written, const std::string& reason) {
    if (!written) {
        const std::string why = reason.empty() ? std::string() : ": " + reason;
        journalReport("VelmoraForm", __LINE__, "TFormVelmora::ExportCsvActionExecute", 255, -1, 0,
                      velmoratext::exportFailedEntry(path, why));
        setStatus(velmoratext::notWrittenText(path, why));
        return;
    }
    size_t vanished = 0;
    for (const TRKCTarvikDevice* device : devices_)
        vanished += refresh_.marks(*device).mark == VelmoraRowMark::Vanished;
    setStatus(velmoratext::exportedText(devices_.size(), vanished, path));
}
