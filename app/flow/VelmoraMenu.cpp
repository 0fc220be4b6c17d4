#include "VelmoraMenu.h"

const std::vector<VelmoraMenu>& velmoraMenus() {
    using C = VelmoraCommand;
    static const std::vector<VelmoraMenu> menus = {
        {"&File",
         {
             {C::ApplyPlan, "&Apply address plan\xE2\x80\xA6", "Ctrl+O", false},
             {C::ExportCsv, "&Export CSV\xE2\x80\xA6", "Ctrl+E", false},
             {C::Separator, "", "", false},
             {C::Exit, "E&xit", "", false},
         }},
        {"&View",
         {
             {C::Refresh, "&Refresh every 5 s", "", true},
             {C::Scan, "&Scan", "F5", false},
         }},
        {"&Help",
         {
             {C::JournalFolder, "Open the &journal folder", "", false},
             {C::About, "&About Velmora", "", false},
         }},
    };
    return menus;
}

std::string menuText(const char* text) {
    std::string plain;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '&' && c[1] != '\0') ++c;
        plain.push_back(*c);
    }
    return plain;
}
