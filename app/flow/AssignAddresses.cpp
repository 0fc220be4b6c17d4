#include "AssignAddresses.h"

#include <algorithm>

#include "AdapterNetwork.h"
#include "AddressChange.h"
#include "AddressPlan.h"
#include "CsvField.h"
#include "Ipv4Address.h"
#include "VelmoraTexts.h"

namespace {

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The mask of the address's class (A, B, C); all ones beyond them.
Ipv4Address classMaskOf(Ipv4Address address) {
    const uint8_t first = address.octet(0);
    if (first < 128) return Ipv4Address::maskOfPrefix(8);
    if (first < 192) return Ipv4Address::maskOfPrefix(16);
    if (first < 224) return Ipv4Address::maskOfPrefix(24);
    return Ipv4Address::maskOfPrefix(32);
}

// The last address below the broadcast address of first's network under mask (first
// itself when there is none above it).
Ipv4Address lastBelowBroadcast(Ipv4Address first, Ipv4Address mask) {
    const Ipv4Address broadcast = first | ~mask;
    return broadcast.value() > first.value() ? Ipv4Address(broadcast.value() - 1) : first;
}

}  // namespace

AssignRequest assignRequest(const std::vector<const TRKCTarvikDevice*>& devices,
                            const NetBoardList& adapters) {
    AssignRequest request;
    std::vector<std::string> networks;
    for (const TRKCTarvikDevice* device : devices) {
        if (device == nullptr) continue;
        request.macs.push_back(device->macAddressText);
        const TRKCNetBoard* adapter = adapterHeardOn(adapters, device->localAddressText);
        if (request.macs.size() == 1) {
            if (adapter != nullptr) request.adapter = *adapter;
            const std::string& heardBy =
                adapter != nullptr ? adapter->ipAddressText : device->ipAddressText;
            request.proposedFirst = heardBy.substr(0, heardBy.rfind('.') + 1);
        }
        const std::string network =
            adapter != nullptr
                ? adapter->name + " (" + networkText(*adapter) + ")"
                : (device->networkName.empty() ? device->localAddressText : device->networkName);
        if (!network.empty() &&
            std::find(networks.begin(), networks.end(), network) == networks.end())
            networks.push_back(network);
    }
    if (request.macs.empty()) return request;
    request.text = velmoratext::counted(request.macs.size(), "device", "devices");
    for (size_t i = 0; i < networks.size(); ++i)
        request.text += (i == 0 ? " on " : i + 1 == networks.size() ? " and " : ", ") + networks[i];
    return request;
}

AssignPlan assignPlan(const AssignRequest& request, const std::string& firstTyped,
                      const std::string& lastTyped) {
    AssignPlan plan;
    const std::string firstText = trimmed(firstTyped);
    const std::string lastText = trimmed(lastTyped);
    const std::optional<Ipv4Address> first = Ipv4Address::fromText(firstText);
    if (!first) {
        plan.reason = "The first address is not an IPv4 address: " + firstText;
        return plan;
    }
    Ipv4Address last;
    if (lastText.empty()) {
        // To the end of the first's network, within one class network and the widest pool.
        last = lastBelowBroadcast(*first, classMaskOf(*first));
        if (request.adapter && inNetworkOf(*request.adapter, *first))
            last = std::min(last, lastBelowBroadcast(*first, networkMaskOf(*request.adapter)));
        last = std::min(last, Ipv4Address(static_cast<uint32_t>(std::min<uint64_t>(
                                  uint64_t{first->value()} + kMaxPoolAddresses - 1, 0xFFFFFFFFu))));
    } else {
        const std::optional<Ipv4Address> typed = Ipv4Address::fromText(lastText);
        if (!typed) {
            plan.reason = "The last address is not an IPv4 address: " + lastText;
            return plan;
        }
        last = *typed;
    }
    // The pool's checks are the plan reader's.
    std::string reason;
    const std::optional<AddressPool> pool = poolFromText(first->text() + "-" + last.text(), reason);
    if (!pool) {
        plan.reason = reason;
        return plan;
    }
    plan.pool = pool->text();
    plan.what = request.text + " from the pool " + plan.pool;
    appendCsvLine(plan.text, {"mac", "ip", "pool"});
    for (const std::string& mac : request.macs) appendCsvLine(plan.text, {mac, "auto", plan.pool});
    return plan;
}
