// The columns in which devices and adapters are shown: one table per record of
// key, title and text, read by the command line's table, CSV and JSON and by the
// window's lists, the lines it copies and its CSV export.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ScanTarvikModule.h"

// Where a column is shown. A column's places are a combination of these.
enum ColumnPlace : unsigned {
    // The command line's table, under the column's title.
    COLUMN_IN_TABLE = 1u << 0,
    // A record, under the column's key: the command line's JSON and CSV and the
    // window's CSV export.
    COLUMN_IN_RECORD = 1u << 1,
    // The window's list (its captions are the form's, the same as the titles) and
    // the lines it copies.
    COLUMN_IN_WINDOW = 1u << 2,
};

template <class Record>
struct Column {
    std::string_view key;    // member of a JSON record, field of the CSV header
    std::string_view title;  // header of the table, caption of the window's list
    unsigned places;         // ColumnPlace values
    // The record's text in the column, a view into the record.
    std::string_view (*text)(const Record& record);
};

using DeviceColumn = Column<TRKCTarvikDevice>;
using AdapterColumn = Column<TRKCNetBoard>;

// The columns shown in place, left to right. Devices: MAC address, IP address,
// type, firmware and hardware versions, name, in the lists the network the device
// answered on ("Network", the adapter's name), and in a record last the local address
// that heard the device ("adapter"). Adapters: name, IP address, mask
// (not in the window), MAC address, description.
std::vector<DeviceColumn> deviceColumns(ColumnPlace place);
std::vector<AdapterColumn> adapterColumns(ColumnPlace place);

// One text per column, the one that pick gives for it.
template <class Record, class Pick>
std::vector<std::string> perColumn(const std::vector<Column<Record>>& columns, Pick pick) {
    std::vector<std::string> texts;
    texts.reserve(columns.size());
    for (const auto& column : columns) texts.emplace_back(pick(column));
    return texts;
}

template <class Record>
std::vector<std::string> columnKeys(const std::vector<Column<Record>>& columns) {
    return perColumn(columns, [](const Column<Record>& column) { return column.key; });
}

template <class Record>
std::vector<std::string> columnTitles(const std::vector<Column<Record>>& columns) {
    return perColumn(columns, [](const Column<Record>& column) { return column.title; });
}

// The record's text in each column.
template <class Record>
std::vector<std::string> columnTexts(const std::vector<Column<Record>>& columns,
                                     const Record& record) {
    return perColumn(columns,
                     [&record](const Column<Record>& column) { return column.text(record); });
}
