// velmora-cli on Windows: the arguments arrive as UTF-16 and become the core's
// UTF-8 here; the console shows UTF-8 output as it is. The rest is runCli.
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <iostream>
#include <string>
#include <vector>

#include "CliApp.h"
#include "OutputStream.h"
#include "WinText_win32.h"

int main() {
    ::SetConsoleOutputCP(CP_UTF8);

    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide != nullptr && i < count; ++i)
        arguments.push_back(wintext::toUtf8(wide[i]));
    if (wide != nullptr) ::LocalFree(wide);
    if (arguments.empty()) arguments.emplace_back("velmora-cli");

    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    // Standard output keeps the reason of a write that fails.
    vcli::OutputBuffer buffer(stdout);
    std::ostream out(&buffer);
    return vcli::runCli(static_cast<int>(arguments.size()), argv.data(), out, std::cerr);
}
