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

// File: Apply address plan… (Ctrl+O), Export CSV… (Ctrl+E), Exit; View: Refresh every
// 5 s, Scan (F5); Help: the journal's folder, About Velmora.
const std::vector<VelmoraMenu>& velmoraMenus();

// An entry's text without its "&" (and with "&&" as "&").
std::string menuText(const char* text);
