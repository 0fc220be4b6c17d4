#include "DeviceExport.h"

#include "CsvField.h"
#include "DeviceColumns.h"
#include "TextHelpers.h"

namespace deviceexport {

std::string tabText(const std::vector<std::string>& titles,
                    const std::vector<const TRKCTarvikDevice*>& devices) {
    std::string out;
    auto line = [&out](const std::vector<std::string>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i != 0) out.push_back('\t');
            out += printableText(fields[i]);
        }
        out.push_back('\n');
    };
    // The titles are written as given: the caller passes them in the window's column order.
    line(titles);
    const auto columns = deviceColumns(COLUMN_IN_WINDOW);
    for (const TRKCTarvikDevice* device : devices) line(columnTexts(columns, *device));
    return out;
}

std::string devicesCsv(const std::vector<const TRKCTarvikDevice*>& devices,
                       const std::vector<std::string>& states) {
    const auto columns = deviceColumns(COLUMN_IN_RECORD);
    std::string out;
    std::vector<std::string> header = columnKeys(columns);
    header.emplace_back("state");
    appendCsvLine(out, header);
    for (size_t i = 0; i < devices.size(); ++i) {
        std::vector<std::string> texts = columnTexts(columns, *devices[i]);
        texts.push_back(i < states.size() ? states[i] : std::string(STATE_ANSWERING));
        for (auto& text : texts) text = printableText(text);
        appendCsvLine(out, texts);
    }
    return out;
}

}  // namespace deviceexport
