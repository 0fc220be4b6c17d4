// The main window's menu bar, the same on both front ends: its menus, their entries
// with the letter that picks each (after "&") and the usual shortcut, in order. Each
// view builds its menu bar from this table and runs an entry's command with its own
// means (a file dialog, a message box, the desktop's file manager).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class VelmoraCommand {
    Separator,  // not an entry: a line between two groups of entries
    ApplyPlan,
    ExportCsv,
    Exit,
    Refresh,  // checkable: the device list's refresh
    Scan,
    JournalFolder,
    About,
    SaveSiteReport,   // the as-found report of the listed devices
    Changes,          // the change log's entries
    Copy,             // the device list's menu: the selected rows
    CopyAll,          // ... every row
    AssignAddresses,  // ... an "auto" plan of the selected rows
};

struct VelmoraMenuEntry {
    VelmoraCommand command;
    // The entry's text, "&" before the letter that picks it; "…" after an entry that
    // asks for more before it acts.
    const char* text;
    // The shortcut as "Ctrl+E" or "F5"; empty for none.
    const char* shortcut;
    bool checkable;
};

struct VelmoraMenu {
    const char* title;  // "&File"
    std::vector<VelmoraMenuEntry> entries;
};

// File: Apply address plan… (Ctrl+O), Export CSV… (Ctrl+E), Save site report…, Changes…,
// Exit; View: Refresh every 5 s, Scan (F5); Help: the journal's folder, About Velmora.
const std::vector<VelmoraMenu>& velmoraMenus();

// The device list's context menu (no title): Copy (Ctrl+C), Copy all; Export CSV…, Save
// site report…; Apply address plan…, Assign addresses…; Refresh every 5 s. Each entry has
// its own letter within the menu.
const VelmoraMenu& deviceListMenu();

// An entry's text without its "&" (and with "&&" as "&").
std::string menuText(const char* text);
