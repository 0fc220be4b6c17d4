#include "DeviceColumns.h"

namespace {

constexpr unsigned kEveryPlace = COLUMN_IN_TABLE | COLUMN_IN_RECORD | COLUMN_IN_WINDOW;

// The text of one member of the record.
template <std::string TRKCTarvikDevice::*member>
std::string_view deviceText(const TRKCTarvikDevice& device) {
    return device.*member;
}

template <std::string TRKCNetBoard::*member>
std::string_view adapterText(const TRKCNetBoard& adapter) {
    return adapter.*member;
}

// The text of TRKCTarvikDevice::shownName(), without a copy.
std::string_view shownName(const TRKCTarvikDevice& device) {
    const std::string_view name = device.name;
    return name.substr(0, name.find('\0'));
}

// The network the device answered on: its adapter's name; the local address that
// heard it when no adapter is named.
std::string_view networkOf(const TRKCTarvikDevice& device) {
    if (!device.networkName.empty()) return device.networkName;
    return device.localAddressText;
}

using D = TRKCTarvikDevice;
using A = TRKCNetBoard;

const DeviceColumn kDeviceColumns[] = {
    {"mac", "MAC Address", kEveryPlace, deviceText<&D::macAddressText>},
    {"ip", "IP Address", kEveryPlace, deviceText<&D::ipAddressText>},
    {"type", "Type", kEveryPlace, deviceText<&D::typeText>},
    {"firmware", "Ver FW", kEveryPlace, deviceText<&D::firmwareVersionText>},
    {"hardware", "Ver HW", kEveryPlace, deviceText<&D::hardwareVersionText>},
    {"name", "Name", kEveryPlace, shownName},
    // The lists name the network; a record keeps the local address ("adapter").
    {"network", "Network", COLUMN_IN_TABLE | COLUMN_IN_WINDOW, networkOf},
    // Only a record names the local address that heard the device; no list shows it.
    {"adapter", "", COLUMN_IN_RECORD, deviceText<&D::localAddressText>},
};

const AdapterColumn kAdapterColumns[] = {
    {"name", "Name", kEveryPlace, adapterText<&A::name>},
    {"ip", "IP Address", kEveryPlace, adapterText<&A::ipAddressText>},
    // The window's list of adapters has no mask column.
    {"mask", "Mask", COLUMN_IN_TABLE | COLUMN_IN_RECORD, adapterText<&A::maskText>},
    {"mac", "MAC Address", kEveryPlace, adapterText<&A::macAddressText>},
    {"description", "Description", kEveryPlace, adapterText<&A::description>},
};

template <class Record, size_t N>
std::vector<Column<Record>> shownIn(const Column<Record> (&all)[N], ColumnPlace place) {
    std::vector<Column<Record>> columns;
    for (const auto& column : all) {
        if ((column.places & place) != 0) columns.push_back(column);
    }
    return columns;
}

}  // namespace

std::vector<DeviceColumn> deviceColumns(ColumnPlace place) {
    return shownIn(kDeviceColumns, place);
}

std::vector<AdapterColumn> adapterColumns(ColumnPlace place) {
    return shownIn(kAdapterColumns, place);
}
