#include "VelmoraMenu.h"

const std::vector<VelmoraMenu>& velmoraMenus() {
    using C = VelmoraCommand;
    static const std::vector<VelmoraMenu> menus = {
        {"&File",
         {
             {C::ApplyPlan, "&Apply address plan\xE2\x80\xA6", "Ctrl+O", false},
             {C::ExportCsv, "&Export CSV\xE2\x80\xA6", "Ctrl+E", false},
             {C::SaveSiteReport, "&Save site report\xE2\x80\xA6", "", false},
             {C::Changes, "&Changes\xE2\x80\xA6", "", false},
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

const VelmoraMenu& deviceListMenu() {
    using C = VelmoraCommand;
    static const VelmoraMenu menu = {
        "",
        {
            {C::Copy, "&Copy", "Ctrl+C", false},
            {C::CopyAll, "Copy a&ll", "", false},
            {C::Separator, "", "", false},
            {C::ExportCsv, "&Export CSV\xE2\x80\xA6", "", false},
            {C::SaveSiteReport, "&Save site report\xE2\x80\xA6", "", false},
            {C::Separator, "", "", false},
            {C::ApplyPlan, "Apply address &plan\xE2\x80\xA6", "", false},
            {C::AssignAddresses, "&Assign addresses\xE2\x80\xA6", "", false},
            {C::Separator, "", "", false},
            {C::Refresh, "&Refresh every 5 s", "", true},
        }};
    return menu;
}

std::string menuText(const char* text) {
    std::string plain;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '&' && c[1] != '\0') ++c;
        plain.push_back(*c);
    }
    return plain;
}
