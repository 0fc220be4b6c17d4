#include "VelmoraFormLayout.h"

#include "DeviceColumns.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace {

using K = FormControlKind;
using G = FormGrowth;

// The form's own date beside the project's version, in the status bar.
constexpr const char* FORM_DATE = "15/02/2012";

// The least widths of the window's columns, by key (the Name column's is unused: it
// fills; the Network column's 0: as wide as its title and the networks listed).
struct Width {
    std::string_view key;
    int width;
};
constexpr Width DEVICE_WIDTHS[] = {{"mac", 120},     {"ip", 100},  {"type", 40},  {"firmware", 50},
                                   {"hardware", 50}, {"name", 90}, {"network", 0}};
constexpr Width ADAPTER_WIDTHS[] = {{"name", 120}, {"ip", 100}, {"mac", 120}, {"description", 220}};

template <class Record, size_t N>
std::vector<FormColumn> columnsOf(const std::vector<Column<Record>>& columns,
                                  const Width (&widths)[N], std::string_view fills) {
    std::vector<FormColumn> out;
    for (const auto& column : columns) {
        int width = 0;
        for (const Width& w : widths) {
            if (w.key == column.key) width = w.width;
        }
        out.push_back(
            {std::string(column.key), std::string(column.title), width, column.key == fills});
    }
    return out;
}

VelmoraFormLayout makeLayout() {
    VelmoraFormLayout form;
    form.caption = "Velmora";
    form.designSize = {0, 0, 596, 533};
    form.windowWidth = 600;
    form.windowHeight = 220;
    form.firstPane = {8, 8, 580, 161};
    form.fontName = "MS Sans Serif";
    form.fontPixels = 11;
    form.controls = {
        {"ScanDeviceGB", K::Pane, "", {8, 8, 580, 161}, "Scan Tarvik device", 0, G::Size},
        {"Label2",
         K::Label,
         "ScanDeviceGB",
         {10, 24, 480, 16},
         "Select the Tarvik device you want to change the IP Address:",
         FORM_FITS_TEXT},
        {"BScan", K::Button, "ScanDeviceGB", {495, 12, 75, 25}, "Scan", 0, G::Right},
        {"ScanTarvikDevicesListV", K::List, "ScanDeviceGB", {10, 42, 560, 113}, "", 0, G::Size},
        {"ScanNetBoardGB", K::Pane, "", {8, 169, 580, 161}, "Network board on your PC", 0, G::Size},
        {"Label1",
         K::Label,
         "ScanNetBoardGB",
         {10, 24, 480, 16},
         "Select the network board connected to the desired network:",
         FORM_FITS_TEXT},
        // The adapter pane's way back, where the scan pane has Scan.
        {"NetBoardBackB", K::Button, "ScanNetBoardGB", {495, 12, 75, 25}, "Back", 0, G::Right},
        {"ScanNetworkBoardListV", K::List, "ScanNetBoardGB", {10, 42, 560, 113}, "", 0, G::Size},
        {"VelmoraDeviceGB",
         K::Pane,
         "",
         {8, 344, 580, 161},
         "Change device IP address",
         0,
         G::Size},
        {"Label9",
         K::Label,
         "VelmoraDeviceGB",
         {8, 40, 116, 16},
         "Device IP address:",
         FORM_FITS_TEXT},
        {"IPAdd0_Edit", K::Edit, "VelmoraDeviceGB", {128, 32, 33, 21}, "255"},
        {"IPAdd1_Edit", K::Edit, "VelmoraDeviceGB", {168, 32, 33, 21}, "255"},
        {"IPAdd2_Edit", K::Edit, "VelmoraDeviceGB", {208, 32, 33, 21}, "255"},
        {"IPAdd3_Edit", K::Edit, "VelmoraDeviceGB", {248, 32, 33, 21}, "255"},
        // The mask sent with the new address, its choice and the note on it.
        {"Mask_Label",
         K::Label,
         "VelmoraDeviceGB",
         {8, 60, 116, 16},
         "Subnet mask:",
         FORM_FITS_TEXT},
        {"Mask_Combo", K::Combo, "VelmoraDeviceGB", {128, 56, 165, 20}, ""},
        {"Label8",
         K::Label,
         "VelmoraDeviceGB",
         {8, 80, 116, 16},
         "Device MAC address:",
         FORM_FITS_TEXT},
        {"MACAddress_Label", K::Label, "VelmoraDeviceGB", {128, 80, 160, 16}, "---"},
        // The device as it is now: its name, current address and network.
        {"DeviceText_Label", K::Label, "VelmoraDeviceGB", {8, 98, 262, 16}, ""},
        {"MaskNote_Label", K::Label, "VelmoraDeviceGB", {8, 116, 262, 40}, "", FORM_WRAPS},
        {"Label3",
         K::Label,
         "VelmoraDeviceGB",
         {297, 28, 100, 16},
         "Warning !",
         FORM_FITS_TEXT | FORM_RED},
        {"Label4",
         K::Label,
         "VelmoraDeviceGB",
         {298, 47, 257, 44},
         "IP Address will be changed only if there is no active TCP/IP connection. ",
         FORM_WRAPS | FORM_RED},
        {"BackB", K::Button, "VelmoraDeviceGB", {275, 112, 145, 41}, "Back", 0, G::BottomRight},
        {"VelmoraDeviceB",
         K::Button,
         "VelmoraDeviceGB",
         {427, 112, 145, 41},
         "Change IP address device",
         0,
         G::BottomRight},
    };
    form.deviceColumns = columnsOf(deviceColumns(COLUMN_IN_WINDOW), DEVICE_WIDTHS, "name");
    form.adapterColumns = columnsOf(adapterColumns(COLUMN_IN_WINDOW), ADAPTER_WIDTHS, "");
    form.statusBarHeight = 19;
    form.versionPanelWidth = 50;
    form.versionText = std::string("v") + VELMORA_VERSION + " " + FORM_DATE;
    form.newRowTint = {0xD5, 0xF0, 0xD0};
    form.changedCellTint = {0xFF, 0xEE, 0xB0};
    form.sharedRowTint = {0xF6, 0xCC, 0xCC};
    return form;
}

}  // namespace

FormRect FormControl::grown(int dx, int dy) const {
    switch (growth) {
        case FormGrowth::None:
            break;
        case FormGrowth::Size:
            return {place.left, place.top, place.width + dx, place.height + dy};
        case FormGrowth::Right:
            return {place.left + dx, place.top, place.width, place.height};
        case FormGrowth::BottomRight:
            return {place.left + dx, place.top + dy, place.width, place.height};
    }
    return place;
}

const FormControl& VelmoraFormLayout::control(std::string_view name) const {
    for (const FormControl& c : controls) {
        if (c.name == name) return c;
    }
    static const FormControl none{};
    return none;
}

int VelmoraFormLayout::deviceColumn(std::string_view key) const {
    for (size_t c = 0; c < deviceColumns.size(); ++c) {
        if (deviceColumns[c].key == key) return static_cast<int>(c);
    }
    return -1;
}

const VelmoraFormLayout& velmoraFormLayout() {
    static const VelmoraFormLayout form = makeLayout();
    return form;
}
