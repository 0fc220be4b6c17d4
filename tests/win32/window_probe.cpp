// For the Win32 window's lab test (run_wine_window_lab_test): looks at velmora.exe's
// window from another process, as a user would see it, and prints what it shows.
//
//   velmora_window_probe state
//     window=0|1, pane=<caption of the pane shown>, status=<status line>,
//     busy=0|1 (the lists greyed), client=<width>x<height>, boxes=<a>|<b>|<c>|<d>,
//     question=<text of a "Warning" box, when one is open>, then one line
//     device=<cells, tab-separated> per row of the device list, in its order.
//   velmora_window_probe clipboard
//     the clipboard's Unicode text, its line ends as they are.
//   velmora_window_probe command MAC ADDRESS MASK
//     the hex of the 22-byte address-change command for the device.
#include <windows.h>
// (after windows.h)
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Frame.h"
#include "Ipv4Address.h"
#include "WinText_win32.h"

namespace {

// Sends WM_GETTEXT itself because GetWindowTextW does not fetch a control's text from another
// process. The system marshals the buffer for this message. A window that hangs or takes over five
// seconds leaves the zeroed buffer, so the result is an empty string. At most 1023 characters fit
// beside the terminator.
std::string text(HWND window) {
    wchar_t buffer[1024] = {};
    ::SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer),
                          SMTO_ABORTIFHUNG, 5000, nullptr);
    return wintext::toUtf8(buffer);
}

std::string className(HWND window) {
    wchar_t buffer[256] = {};
    ::GetClassNameW(window, buffer, 256);
    return wintext::toUtf8(buffer);
}

// Lists descendants at every depth, not just direct children, so controls nested inside panels are
// found too.
std::vector<HWND> children(HWND parent) {
    std::vector<HWND> found;
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            // A lambda used as a Windows callback cannot capture, so the vector travels through
            // the LPARAM. Returning TRUE keeps the enumeration going.
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The rows of a list view of another process: the item is built and read back in
// that process's memory.
std::vector<std::string> rows(HWND list) {
    // Stays empty when the process cannot be opened or the memory cannot be allocated, which a
    // caller sees just as it would a list with no rows.
    std::vector<std::string> out;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(list, &pid);
    HANDLE process = ::OpenProcess(
        PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
        FALSE, pid);
    if (process == nullptr) return out;
    constexpr SIZE_T TEXT_UNITS = 512;
    // One remote block holds the LVITEMW followed directly by its text buffer. Both processes must
    // agree on the layout of LVITEMW, which contains pointers, so the probe needs the same bitness
    // as the program.
    const SIZE_T size = sizeof(LVITEMW) + TEXT_UNITS * sizeof(wchar_t);
    auto* remote = static_cast<char*>(
        ::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (remote != nullptr) {
        const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
        const int columns = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            std::string line;
            for (int column = 0; column < columns; ++column) {
                LVITEMW item{};
                item.iSubItem = column;
                // This address is valid only in the other process: the list view writes there, and
                // the probe must never dereference it.
                item.pszText = reinterpret_cast<LPWSTR>(remote + sizeof(LVITEMW));
                item.cchTextMax = static_cast<int>(TEXT_UNITS);
                ::WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
                // List view messages are not marshalled between processes, so the pointer sent has
                // to be the remote one. The reply is the text length without its terminator, which
                // sizes the read below.
                const auto units = static_cast<SIZE_T>(
                    ::SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote)));
                std::wstring cell(units < TEXT_UNITS ? units : TEXT_UNITS, L'\0');
                ::ReadProcessMemory(process, remote + sizeof(LVITEMW), cell.data(),
                                    cell.size() * sizeof(wchar_t), nullptr);
                // The tab is added even around an empty cell, so columns keep their positions:
                // "a", "" and "c" give a, two tabs, c.
                if (column > 0) line += '\t';
                line += wintext::toUtf8(cell);
            }
            out.push_back(line);
        }
        ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    ::CloseHandle(process);
    return out;
}

int state() {
    HWND window = ::FindWindowW(L"TFormVelmora", L"Velmora");
    // A missing window is an answer and not a failure: window=0 is printed alone and the exit code
    // is still 0.
    std::printf("window=%d\n", window != nullptr ? 1 : 0);
    if (window == nullptr) return 0;
    RECT client{};
    ::GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so right and bottom are the width and height.
    std::printf("client=%ldx%ld\n", client.right, client.bottom);
    HWND devices = nullptr;
    std::vector<std::string> boxes;
    for (HWND child : children(window)) {
        const std::string kind = className(child);
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        // Button types are values in the low style bits, not separate flags, hence the mask before
        // comparing. IsWindowVisible also checks the parents, so a group box on a hidden page is
        // passed over.
        if (kind == "Button" && (style & BS_TYPEMASK) == BS_GROUPBOX && ::IsWindowVisible(child))
            std::printf("pane=%s\n", text(child).c_str());
        if (kind == STATUSCLASSNAMEA) std::printf("status=%s\n", text(child).c_str());
        // The first list view in enumeration order is taken as the device list; later ones are
        // ignored.
        if (kind == "SysListView32" && devices == nullptr) devices = child;
        // Edit boxes are taken in enumeration order, visible or not.
        if (kind == "Edit") boxes.push_back(text(child));
    }
    if (devices != nullptr) std::printf("busy=%d\n", ::IsWindowEnabled(devices) ? 0 : 1);
    std::string joined;
    // Empty boxes keep their separators: "a", "" and "c" become a||c.
    for (size_t i = 0; i < boxes.size(); ++i) joined += (i == 0 ? "" : "|") + boxes[i];
    std::printf("boxes=%s\n", joined.c_str());
    // #32770 is the system's dialog class, which message boxes use. The search covers top-level
    // windows, since the box is not a child of the main one.
    if (HWND box = ::FindWindowW(L"#32770", L"Warning")) {
        for (HWND child : children(box)) {
            // A message box's icon is a Static too, but without text, so the empty check leaves
            // only the message.
            if (className(child) == "Static" && !text(child).empty())
                std::printf("question=%s\n", text(child).c_str());
        }
    }
    if (devices != nullptr) {
        for (const std::string& row : rows(devices)) std::printf("device=%s\n", row.c_str());
    }
    return 0;
}

int clipboard() {
    // Exit code 1 with no output means there was no Unicode text or the clipboard could not be
    // opened. Once it is open, every path below reaches CloseClipboard.
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(nullptr)) return 1;
    std::string out;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        // The clipboard owns this memory, so it is copied out while locked, then unlocked but not
        // freed.
        if (const auto* wide = static_cast<const wchar_t*>(::GlobalLock(data))) {
            out = wintext::toUtf8(wide);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int command(const char* mac, const char* address, const char* mask) {
    std::array<uint8_t, 6> macBytes{};
    unsigned parts[6] = {};
    // Pairs must be joined by hyphens: with colons, scanning stops after the first pair, the count
    // is 1 and the result is 2. %x stores into unsigned, hence the wider array narrowed
    // afterwards, as in 1A to 26.
    if (std::sscanf(mac, "%2x-%2x-%2x-%2x-%2x-%2x", &parts[0], &parts[1], &parts[2], &parts[3],
                    &parts[4], &parts[5]) != 6)
        return 2;
    for (size_t i = 0; i < 6; ++i) macBytes[i] = static_cast<uint8_t>(parts[i]);
    const auto ip = Ipv4Address::fromText(address);
    const auto netmask = Ipv4Address::fromText(mask);
    if (!ip || !netmask) return 2;
    const ByteArray bytes = buildSetAddressCommand(macBytes, ip->bytes(), netmask->bytes());
    // Two digits per byte keep leading zeros, so 5 prints as 05 and 22 bytes give 44 digits.
    for (uint8_t b : bytes) std::printf("%02x", b);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "state") return state();
    if (what == "clipboard") return clipboard();
    // argc counts the program name, so 5 means exactly three values after the word; any other
    // number falls through to the usage text and exit code 2.
    if (what == "command" && argc == 5) return command(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: velmora_window_probe state | clipboard | command MAC ADDRESS MASK\n");
    return 2;
}
