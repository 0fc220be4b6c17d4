// The window's own words: what its status line says and what it asks, as the flow
// puts them together from what the core found. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Exchange.h"
#include "Ipv4Address.h"
#include "ScanTarvikModule.h"

namespace velmoratext {

// The ellipsis of a text that says what is under way ("Scanning…").
inline const std::string ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// "1 device", "6 devices".
std::string counted(size_t count, const char* one, const char* many);
// The adapters through which nothing could be sent: "lab1 (198.18.64.1), eth2 (…)".
std::string failedRoutesText(const std::vector<FailedRoute>& routes);
// The device as the adapter pane and the change pane name it: "Motor-A
// (00-11-22-33-44-55), now at 192.168.1.20 on eth0"; without the MAC where the pane shows
// it already.
std::string describeDevice(const TRKCTarvikDevice& device, bool withMac);

// The adapter pane's status line: the device picked.
std::string pickedDeviceText(const TRKCTarvikDevice& device);
// While the adapters are read, and when they could not be.
std::string readingAdaptersText();
constexpr const char* ADAPTERS_NOT_READ = "The network boards could not be read: see the journal";
// A question answered No.
constexpr const char* NOTHING_CHANGED = "Nothing was changed";
// The change pane's status line when it opens.
constexpr const char* TYPE_LAST_BYTE = "Type the last byte of the new address, then press Enter";
// The change pane's mask choices: the class mask, and the adapter's own network's.
std::string classMaskChoice(const Ipv4Address& mask);
std::string ownMaskChoice(const Ipv4Address& mask, const std::string& adapter);
// How the mask chosen stands to the adapter's network (comparison: maskComparison's).
std::string maskNoteText(const Ipv4Address& mask, const std::string& comparison);

// The address-in-use question: the sentence of old, then what answers at the address as
// far as the scan knows, each device on a line that begins with its MAC, so that no line
// break falls within a MAC.
std::string inUseQuestion(const std::string& address,
                          const std::vector<const TRKCTarvikDevice*>& listed);

// A file that could not be written (why: ": " and the system's reason, or empty); the
// export's journal entry for it, and its status line when written.
std::string notWrittenText(const std::string& path, const std::string& why);
std::string exportFailedEntry(const std::string& path, const std::string& why);
std::string exportedText(size_t devices, size_t vanished, const std::string& path);

}  // namespace velmoratext
