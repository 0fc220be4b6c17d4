#include "DeviceListOrder.h"

#include <algorithm>

#include "DeviceColumns.h"
#include "DeviceOrder.h"

namespace {

const std::vector<DeviceColumn>& listColumns() {
    static const std::vector<DeviceColumn> columns = deviceColumns(COLUMN_IN_WINDOW);
    return columns;
}

constexpr std::string_view kDescending = " descending";

}  // namespace

void DeviceListOrder::headerClick(size_t column) {
    if (column >= listColumns().size()) return;
    descending_ = column == column_ && !descending_;
    column_ = column;
}

int DeviceListOrder::compare(const TRKCTarvikDevice& a, const TRKCTarvikDevice& b) const {
    const int order = compareDevicesBy(listColumns()[column_].key, a, b);
    return descending_ ? -order : order;
}

void DeviceListOrder::sort(std::vector<const TRKCTarvikDevice*>& devices) const {
    std::stable_sort(devices.begin(), devices.end(),
                     [this](const TRKCTarvikDevice* a, const TRKCTarvikDevice* b) {
                         return compare(*a, *b) < 0;
                     });
}

std::string DeviceListOrder::text() const {
    std::string text(listColumns()[column_].key);
    if (descending_) text += kDescending;
    return text;
}

bool DeviceListOrder::setText(std::string_view text) {
    const bool descending = text.ends_with(kDescending);
    if (descending) text.remove_suffix(kDescending.size());
    const auto& columns = listColumns();
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].key != text) continue;
        column_ = c;
        descending_ = descending;
        return true;
    }
    return false;
}
