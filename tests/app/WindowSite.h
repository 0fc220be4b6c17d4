// What the window tests of both views share (the Qt form's in tests/app, the Win32
// window's in tests/win32): the site of devices on one network (eth0, 192.168.1.10) that
// the window scans and changes, the journal's folder of the test, the devices the tests
// list, and a reply the journal reports.
#pragma once

#include <cstdint>
#include <vector>

#include "FakeSite.h"
#include "Frame.h"
#include "Globalfunctions.h"
#include "ScratchFolder.h"

namespace windowsite {

using testsupport::FakeDevice;

class WindowSite {
  protected:
    // folder: the name of the test's own journal folder.
    explicit WindowSite(const char* folder) : journalFolder_(folder) {}

    // The network scripted with the site's devices answering, and the journal's files
    // in the test's folder; false when the folder could not be made.
    bool scriptSite() {
        site_.scriptOneNetwork("192.168.1.10", netfake::adapter("eth0", {"192.168.1.10"}));
        if (!journalFolder_.made()) return false;
        journalSetFolder(JOURNAL_OUTPUT_FILE, journalFolder_.text(), "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
        return true;
    }

    const FakeDevice motor = testsupport::kMotorA;
    const FakeDevice pump = testsupport::kPump;

    const testsupport::ScratchFolder journalFolder_;
    testsupport::FakeSite site_;
    std::vector<FakeDevice>& devices_ = site_.devices;
    int& scans_ = site_.scans;
    std::vector<ByteArray>& changes_ = site_.changes;
};

// A reply whose variable the decoder does not know: the journal reports it in a box.
inline netfake::FakeExchange unknownVariableReply(const netfake::SentDatagram&) {
    const uint8_t unknownVariable[] = {0x7E};
    netfake::FakeExchange exchange;
    exchange.datagrams.push_back(
        {buildFrame(FRAME_IP_PACKET, 0, unknownVariable, sizeof unknownVariable)});
    return exchange;
}

}  // namespace windowsite
