// Shared by the scanner's unit tests: a fixture over the scripted platform that
// records every journal entry, builders for device replies, and device and adapter
// records built by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChangeLog.h"
#include "Frame.h"
#include "FrameReader.h"
#include "Globalfunctions.h"
#include "NetPlatformFake.h"
#include "ReplyDecoder.h"
#include "ScanTarvikModule.h"
#include "ScratchFolder.h"

// Records built by hand, one for each pair of texts, listed in the order given: devices by
// MAC and address text (devicesAt); adapters by name and address, each with the class
// mask 255.0.0.0 (adaptersAt).
template <typename Record, typename Fill>
std::vector<std::unique_ptr<Record>> recordsOf(
    const std::vector<std::pair<std::string, std::string>>& texts, Fill fill) {
    std::vector<std::unique_ptr<Record>> list;
    for (const auto& [first, second] : texts) {
        list.push_back(std::make_unique<Record>());
        fill(*list.back(), first, second);
    }
    return list;
}
inline DeviceList devicesAt(const std::vector<std::pair<std::string, std::string>>& texts) {
    return recordsOf<TRKCTarvikDevice>(
        texts, [](TRKCTarvikDevice& d, const std::string& mac, const std::string& address) {
            d.macAddressText = mac;
            d.ipAddressText = address;
        });
}
inline NetBoardList adaptersAt(const std::vector<std::pair<std::string, std::string>>& texts) {
    return recordsOf<TRKCNetBoard>(
        texts, [](TRKCNetBoard& a, const std::string& name, const std::string& address) {
            a.name = name;
            a.ipAddressText = address;
            TRKCScanTarvikDevice::testIPAddress(address, a.ipAddress.data());
            a.maskText = "255.0.0.0";
            a.mask = {255, 0, 0, 0};
        });
}

// Two halls on the scripted platform: the adapters lab0 (10.20.30.1, with the prefix
// length lab0Prefix) and lab1 (172.16.5.1/24), and a broadcast route from each.
inline void scriptTwoHalls(int lab0Prefix = 24) {
    auto& s = netfake::script();
    s.adapters = {netfake::adapter("lab0", {"10.20.30.1/" + std::to_string(lab0Prefix)}),
                  netfake::adapter("lab1", {"172.16.5.1/24"})};
    s.forwardRows = {netfake::broadcastRow("10.20.30.1"), netfake::broadcastRow("172.16.5.1")};
}

// The frame reader with its reply decoder, without a scanner.
struct Reader : FrameReader {
    ReplyDecoder decoder;
    DeviceList& deviceList = decoder.deviceList;
};

struct Report {
    std::string sourceFile;
    int32_t line;
    std::string function;
    int32_t outputs;
    int32_t level;
    std::string message;
};

class ScannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        netfake::reset();
        // Nothing to files, console or a real box: the tap sees every entry. The data
        // folder, where the change log goes, is the test's own.
        journalSettings().errorOutputs = 0;
        journalSettings().otherOutputs = 0;
        // (A table's case may set up afresh: the folder of before the test is kept.)
        if (!dataFolder_) savedFolder_ = journalSettings().folder;
        dataFolder_.reset();
        dataFolder_ = std::make_unique<testsupport::ScratchFolder>("velmora-scanner-test");
        journalSettings().folder = dataFolder_->text();
        resetChangeLogState();
        journalSetMessageBoxHook([this](const std::string&, const std::string& text, unsigned) {
            boxes.push_back(text);
        });
        journalSetTap([this](const JournalEntry& e) {
            reports.push_back(
                {e.sourceFile, e.line, e.functionName, e.outputs, e.level, e.message});
        });
    }
    void TearDown() override {
        journalSetTap(nullptr);
        journalSetMessageBoxHook(nullptr);
        journalSettings().folder = savedFolder_;
        dataFolder_.reset();
    }

    // The messages reported at the given level, in order.
    std::vector<std::string> messages(int32_t level) const {
        std::vector<std::string> out;
        for (const auto& r : reports)
            if (r.level == level) out.push_back(r.message);
        return out;
    }
    std::vector<std::string> errors() const { return messages(JOURNAL_LEVEL_ERROR); }
    std::vector<std::string> infos() const { return messages(JOURNAL_LEVEL_INFO); }

    // The reports whose message starts with prefix, in order, and their messages.
    std::vector<Report> reportsStartingWith(const std::string& prefix) const {
        std::vector<Report> out;
        for (const auto& r : reports)
            if (r.message.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }
    static std::vector<std::string> messagesOf(const std::vector<Report>& some) {
        std::vector<std::string> out;
        for (const auto& r : some) out.push_back(r.message);
        return out;
    }

    // Feeds one datagram to the frame reader.
    static void feed(TRKCScanTarvikDevice& scanner, const ByteArray& bytes,
                     const std::string& sender = "192.168.1.20") {
        scanner.receiveUDP_Datagram(bytes.data(), static_cast<int32_t>(bytes.size()), sender,
                                    0x621B);
    }
    static void feed(Reader& reader, const ByteArray& bytes,
                     const std::string& sender = "192.168.1.20") {
        reader.read(bytes.data(), static_cast<int32_t>(bytes.size()), {sender, 0x621B, {}},
                    reader.decoder);
    }

    std::vector<Report> reports;
    std::vector<std::string> boxes;
    // The test's data folder: the journal's folder while the test runs.
    std::unique_ptr<testsupport::ScratchFolder> dataFolder_;
    std::string savedFolder_;
};

// Builders for IP packets, variable by variable.
struct Packet {
    ByteArray bytes;

    Packet& type(uint16_t major, uint16_t minor) {
        return add(VAR_TYPE,
                   {uint8_t(major >> 8), uint8_t(major), uint8_t(minor >> 8), uint8_t(minor)});
    }
    Packet& versions(ByteArray v) { return add(VAR_VERSIONS, v); }
    Packet& mac(ByteArray m) { return add(VAR_MAC, m); }
    Packet& name(const std::string& text) {
        ByteArray n(16, 0);
        std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), 16), n.begin());
        return add(VAR_NAME, n);
    }
    Packet& add(uint8_t code, const ByteArray& value) {
        bytes.push_back(code);
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    // A whole device: type 5.2, versions 1.0 / 2.3, the MAC 00 11 22 33 44 <last>.
    Packet& device(uint8_t last, const std::string& deviceName = "Device") {
        return type(5, 2)
            .mac({0x00, 0x11, 0x22, 0x33, 0x44, last})
            .versions({1, 0, 2, 3})
            .name(deviceName);
    }
    ByteArray frame() const { return buildFrame(FRAME_IP_PACKET, 0, bytes.data(), bytes.size()); }
};

inline ByteArray deviceFrame(uint8_t macLast) { return Packet().device(macLast).frame(); }

inline ByteArray concat(std::initializer_list<ByteArray> parts) {
    ByteArray out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The last MAC byte of every listed device, in list order.
template <class WithDeviceList>
std::vector<int> listedMacs(const WithDeviceList& scanner) {
    std::vector<int> out;
    for (const auto& d : scanner.deviceList) out.push_back(d->macAddress[5]);
    return out;
}
