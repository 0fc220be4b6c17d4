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

// A pane of a list, as the scan pane and the adapter pane are: its caption, the
// instruction above the list, the button at its top right, the list.
void addListPane(std::vector<FormControl>& controls, std::string_view pane, FormRect place,
                 std::string_view caption, std::string_view label, std::string_view instruction,
                 std::string_view button, std::string_view buttonText, std::string_view list) {
    controls.push_back({pane, K::Pane, "", place, caption, 0, G::Size});
    controls.push_back({label, K::Label, pane, {10, 24, 480, 16}, instruction, FORM_FITS_TEXT});
    controls.push_back({button, K::Button, pane, {495, 12, 75, 25}, buttonText, 0, G::Right});
    controls.push_back({list, K::List, pane, {10, 42, 560, 113}, "", 0, G::Size});
}

// The change pane: the new address in four boxes, the mask to send, the device, the
// warning and the two buttons.
void addChangePane(std::vector<FormControl>& controls) {
    constexpr std::string_view pane = "VelmoraDeviceGB";
    const auto add = [&controls, pane](std::string_view name, K kind, FormRect place,
                                       std::string_view text, unsigned traits = 0) {
        controls.push_back({name, kind, pane, place, text, traits});
    };
    controls.push_back(
        {pane, K::Pane, "", {8, 344, 580, 161}, "Change device IP address", 0, G::Size});
    add("Label9", K::Label, {8, 40, 116, 16}, "Device IP address:", FORM_FITS_TEXT);
    // The address's four bytes side by side, the last typed by the user.
    constexpr std::string_view boxes[] = {"IPAdd0_Edit", "IPAdd1_Edit", "IPAdd2_Edit",
                                          "IPAdd3_Edit"};
    for (int i = 0; i < 4; ++i) add(boxes[i], K::Edit, {128 + 40 * i, 32, 33, 21}, "255");
    // The mask sent with the new address, its choice; the device's MAC.
    add("Mask_Label", K::Label, {8, 60, 116, 16}, "Subnet mask:", FORM_FITS_TEXT);
    add("Mask_Combo", K::Combo, {128, 56, 165, 20}, "");
    add("Label8", K::Label, {8, 80, 116, 16}, "Device MAC address:", FORM_FITS_TEXT);
    add("MACAddress_Label", K::Label, {128, 80, 160, 16}, "---");
    // The device as it is now (its name, current address and network); the note on the
    // mask chosen.
    add("DeviceText_Label", K::Label, {8, 98, 262, 16}, "");
    add("MaskNote_Label", K::Label, {8, 116, 262, 40}, "", FORM_WRAPS);
    add("Label3", K::Label, {297, 28, 100, 16}, "Warning !", FORM_FITS_TEXT | FORM_RED);
    add("Label4", K::Label, {298, 47, 257, 44},
        "IP Address will be changed only if there is no active TCP/IP connection. ",
        FORM_WRAPS | FORM_RED);
    for (FormControl button : {FormControl{"BackB", K::Button, pane, {275, 112, 145, 41}, "Back"},
                               FormControl{"VelmoraDeviceB",
                                           K::Button,
                                           pane,
                                           {427, 112, 145, 41},
                                           "Change IP address device"}}) {
        button.growth = G::BottomRight;
        controls.push_back(button);
    }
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
    addListPane(form.controls, "ScanDeviceGB", {8, 8, 580, 161}, "Scan Tarvik device", "Label2",
                "Select the Tarvik device you want to change the IP Address:", "BScan", "Scan",
                "ScanTarvikDevicesListV");
    // The adapter pane's way back, where the scan pane has Scan.
    addListPane(form.controls, "ScanNetBoardGB", {8, 169, 580, 161}, "Network board on your PC",
                "Label1",
                "Select the network board connected to the desired network:", "NetBoardBackB",
                "Back", "ScanNetworkBoardListV");
    addChangePane(form.controls);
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
