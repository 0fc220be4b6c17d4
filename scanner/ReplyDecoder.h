// The reply decoder: turns the data of the devices' frames into records. An IP packet
// lists its devices in deviceList (one record per MAC text), a module list rebuilds
// secondaryDeviceList, module details update one module's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "DeviceRecords.h"

class ExchangeReports;

// A reply's sender as the exchange hands it over: its address text and port, and the
// local address of the route that heard it (empty outside an exchange).
struct ReplySender {
    std::string addressText;
    uint16_t port = 0;  // network order, as stored in the received address record
    std::string localAddressText;
    bool operator==(const ReplySender&) const = default;
    // The sender as reports name it: "198.18.0.40:7010".
    std::string text() const;
};

// A reply that carried the MAC of a device already listed but came from another
// address: the list keeps the device of the first reply, this the other address.
struct OtherAddress {
    std::string macAddressText;
    std::string ipAddressText;
};

class ReplyDecoder {
  public:
    // reports holds the peers' reports in bounds during an exchange; without it every
    // report is made.
    explicit ReplyDecoder(ExchangeReports* reports = nullptr) : reports_(reports) {}
    ReplyDecoder(const ReplyDecoder&) = delete;
    ReplyDecoder& operator=(const ReplyDecoder&) = delete;

    // One complete frame with a good checksum and L > 0, to the decoder of its type; a
    // frame of another type is dropped. Module details get no module index here.
    void decodeFrame(uint16_t type, const uint8_t* data, int32_t length, const ReplySender& sender);

    // An IP packet: lists its devices in deviceList, each unless a record with its MAC
    // text is listed already. The sender's port names it in a report.
    void receiveUDP_IPData(const uint8_t* data, int32_t length, const ReplySender& sender);
    // A module list: rebuilds secondaryDeviceList, one record per module number. Each
    // list replaces the whole of the one before, so within an exchange only the last
    // one counts: its bytes are kept (a copy, whatever came before) and its records
    // built once, by finishExchange. Outside an exchange they are built at once.
    void receiveUDP_ModuleList(const uint8_t* data, int32_t length,
                               const std::string& senderAddressText);
    // The exchange is over: the last module list it brought becomes secondaryDeviceList.
    void finishExchange();
    // Module details: update the record at moduleIndex of secondaryDeviceList; without
    // an index (kNoModule) or with one past its end, nothing.
    void receiveUDP_ModuleDetails(const uint8_t* data, int32_t length, int32_t moduleIndex);
    static constexpr int32_t kNoModule = -1;

    // Empties deviceList, and with it what a scan's decoding noted beside the list.
    void clearDevices();

    DeviceList deviceList;
    DeviceList secondaryDeviceList;
    // The local addresses through which an IP packet was heard since clearDevices,
    // whether it listed its device or had it already from another route.
    std::vector<std::string> answeredLocalAddresses;
    // Devices heard from a second address since clearDevices: one entry per MAC and
    // address, at most kOtherAddressLimit of them.
    std::vector<OtherAddress> macOtherAddresses;
    static constexpr size_t kOtherAddressLimit = 256;

  private:
    // How many records of deviceList carry each MAC text, for the duplicate check, and
    // where the first of them was listed; always in step with the list.
    struct MacListing {
        int32_t count = 0;
        size_t first = 0;
    };
    // Notes in macOtherAddresses a record that the duplicate check refused, when it came
    // from another address than the listed record with its MAC.
    void noteOtherAddress(const MacListing& listing, const TRKCTarvikDevice& refused);

    // Builds secondaryDeviceList from a module list's bytes.
    void buildModuleList(const uint8_t* data, int32_t length, const std::string& senderAddressText);

    ExchangeReports* reports_;
    std::unordered_map<std::string, MacListing> deviceMacIndex_;
    // The last module list of the exchange under way, not yet built.
    bool moduleListPending_ = false;
    std::vector<uint8_t> pendingModules_;
    std::string pendingModulesSender_;
};
