// The order in which the device list shows its rows: by one of its columns, ascending or
// descending. At first, and until the user picks another, the rows stand in ascending
// order of their MAC text (compareText). A click on a column's header sorts by that
// column; a second click on it reverses the order. The order is kept for the user's next
// start as a short text ("ip", "name descending").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ScanTarvikModule.h"

class DeviceListOrder {
  public:
    // The column's index among the list's columns (COLUMN_IN_WINDOW); 0, the MAC, at first.
    size_t column() const { return column_; }
    bool descending() const { return descending_; }
    // The MAC text, ascending.
    bool isDefault() const { return column_ == 0 && !descending_; }

    // A click on the header of the column with that index: by that column, ascending; on
    // the column the list is sorted by, the order reversed. An index beyond the columns
    // changes nothing.
    void headerClick(size_t column);

    // Two devices in this order (compareDevicesBy, reversed when descending): -1, 0 or 1.
    int compare(const TRKCTarvikDevice& a, const TRKCTarvikDevice& b) const;
    // The records in this order; records that compare equal keep their order.
    void sort(std::vector<const TRKCTarvikDevice*>& devices) const;

    // The order as kept in the user's settings: the column's key, then " descending"
    // when it is.
    std::string text() const;
    // The order from such a text; false, leaving the order as it was, for a text that
    // names no column.
    bool setText(std::string_view text);

  private:
    size_t column_ = 0;
    bool descending_ = false;
};
