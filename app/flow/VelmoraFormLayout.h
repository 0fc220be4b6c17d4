// The main window's form, as both views build it and both form tests check it: every
// control by its name in the form, with its kind, the pane it stands in, its place and
// size at 96 dpi (a view scales them to its DPI), its design text; the window's caption
// and sizes; the two lists' columns with their least widths; the status bar's version
// panel; the device list's tints. A view adds what its toolkit needs (styles, ids, the
// system's font) and nothing of this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class FormControlKind { Pane, Label, Button, Edit, List, Combo };

// What a control does when the window grows beyond its first size (at 96 dpi each is
// its place grown, FormControl::grown; at another DPI a view keeps the distances that
// these name, scaled).
enum class FormGrowth {
    None,  // stays where it is
    // Grows with the window: a pane by what the window grows, a list in a pane keeping
    // its distances to the pane's right and bottom edges.
    Size,
    Right,        // keeps its distance to the pane's right edge (Scan, the adapter pane's Back)
    BottomRight,  // moves as far as the window grows, right and down (the change pane's buttons)
};

// A label's traits.
enum FormTrait : unsigned {
    // It grows with its text in the window's font, never narrower than its place.
    FORM_FITS_TEXT = 1u << 0,
    // Its text takes several lines within its height.
    FORM_WRAPS = 1u << 1,
    // Its text is red (the change pane's warning).
    FORM_RED = 1u << 2,
};

// Left, top, width, height, in pixels at 96 dpi; in a pane, relative to the pane.
struct FormRect {
    int left;
    int top;
    int width;
    int height;
    bool operator==(const FormRect&) const = default;
};

struct FormControl {
    std::string_view name;
    FormControlKind kind;
    // The pane that holds it; empty for a pane (the window's client area holds it).
    std::string_view pane;
    FormRect place;
    // A pane's caption, a label's or a button's text, an edit's design text.
    std::string_view text;
    unsigned traits = 0;  // FormTrait values
    FormGrowth growth = FormGrowth::None;

    bool fitsText() const { return (traits & FORM_FITS_TEXT) != 0; }
    bool wraps() const { return (traits & FORM_WRAPS) != 0; }
    bool red() const { return (traits & FORM_RED) != 0; }
    // Its place once the window has grown by dx and dy beyond its first size.
    FormRect grown(int dx, int dy) const;
};

struct FormColour {
    int red;
    int green;
    int blue;
};

struct FormColumn {
    std::string key;    // the column's key in the core's table (DeviceColumns.h)
    std::string title;  // its caption, the core's title
    // The least width at 96 dpi (wider where the title or a MAC or an address needs it);
    // 0: as wide as its title and the texts listed.
    int width;
    // It takes the width that the others leave.
    bool fills = false;
};

struct VelmoraFormLayout {
    std::string caption;
    // The size the form was designed at (left and top 0); FormShow reduces it to the
    // window's first size.
    FormRect designSize;
    // The window's first size at 96 dpi, which is also its least: one pane and the status
    // bar (the Qt window's outer size without its menu bar, the Win32 window's client
    // area).
    int windowWidth;
    int windowHeight;
    // Where FormShow puts the three panes: the scan pane's place.
    FormRect firstPane;
    // The form's font: its name and height in pixels.
    std::string fontName;
    int fontPixels;
    // The controls, pane by pane, each pane before what it holds.
    std::vector<FormControl> controls;
    // The device list's and the adapter list's columns, in the window's order.
    std::vector<FormColumn> deviceColumns;
    std::vector<FormColumn> adapterColumns;
    // The status bar: its height and its version panel's least width and text (the
    // project's version and the form's date).
    int statusBarHeight;
    int versionPanelWidth;
    std::string versionText;
    // The device list's tints: a row new since the Scan click, a cell changed since, the
    // rows of devices that answer at one address.
    FormColour newRowTint;
    FormColour changedCellTint;
    FormColour sharedRowTint;

    // The control of that name; one without a name for a name the form does not have.
    const FormControl& control(std::string_view name) const;
    // The index of the device list's column of that key; -1 for none.
    int deviceColumn(std::string_view key) const;
};

// The one form.
const VelmoraFormLayout& velmoraFormLayout();
