#include "AdapterNetwork.h"

#include <algorithm>

#include "AddressChange.h"
#include "NetPlatform.h"

namespace {

// The network and broadcast addresses of address's network under mask; none for a
// network of one or two addresses (31 or 32 leading ones), which has neither.
struct NetworkEnds {
    Ipv4Address network;
    Ipv4Address broadcast;
};
std::optional<NetworkEnds> endsOf(Ipv4Address address, Ipv4Address mask) {
    if (mask.leadingOnes() >= 31) return std::nullopt;
    return NetworkEnds{address & mask, (address & mask) | ~mask};
}

std::string networkOfText(Ipv4Address address, Ipv4Address mask) {
    // Host bits are cleared first, so every address of one network gives the same text.
    return (address & mask).text() + "/" + std::to_string(mask.leadingOnes());
}

}  // namespace

Ipv4Address networkMaskOf(const TRKCNetBoard& adapter) {
    // A negative prefix length stands for "not stated"; 0 is taken as a real prefix.
    if (adapter.prefixLength < 0) return Ipv4Address::fromBytes(adapter.mask);
    return Ipv4Address::maskOfPrefix(adapter.prefixLength);
}

std::string networkText(const TRKCNetBoard& adapter) {
    return networkOfText(Ipv4Address::fromBytes(adapter.ipAddress), networkMaskOf(adapter));
}

bool inNetworkOf(const TRKCNetBoard& adapter, Ipv4Address address) {
    const Ipv4Address mask = networkMaskOf(adapter);
    return (address & mask) == (Ipv4Address::fromBytes(adapter.ipAddress) & mask);
}

std::optional<Ipv4Address> maskFromText(std::string_view text) {
    const std::optional<Ipv4Address> mask = Ipv4Address::fromText(text);
    // Zero needs its own test: it has no leading ones, so the rebuild below would accept it.
    if (!mask || *mask == Ipv4Address()) return std::nullopt;
    if (Ipv4Address::maskOfPrefix(mask->leadingOnes()) != *mask) return std::nullopt;
    return mask;
}

std::string maskComparison(Ipv4Address mask, const TRKCNetBoard& adapter) {
    const int own = networkMaskOf(adapter).leadingOnes();
    const int sent = mask.leadingOnes();
    if (sent == own) return {};
    // Fewer leading ones leave more host bits: a sent /16 against an own /24 is "wider".
    return std::string(sent < own ? "wider" : "narrower") + " than " + adapter.name +
           "'s network " + networkText(adapter);
}

bool checkAddressForAdapter(const std::string& newAddressText, const TRKCNetBoard& adapter,
                            Ipv4Address mask, std::string& reason) {
    // This check fills reason itself when it refuses. It knows only the mask to be sent, which may
    // differ from the adapter's own, hence the second check below.
    if (!AddressProbe::checkNewAddress(newAddressText, mask.bytes(), reason)) return false;
    const Ipv4Address address = Ipv4Address::fromText(newAddressText).value_or(Ipv4Address());
    const Ipv4Address own = networkMaskOf(adapter);
    // An address outside the network cannot be one of its ends; whether it may leave the network
    // is for checkNetworkMove to decide.
    if (!inNetworkOf(adapter, address)) return true;
    const std::optional<NetworkEnds> ends = endsOf(address, own);
    if (!ends) return true;
    const std::string network = adapter.name + "'s network " + networkText(adapter);
    if (address == ends->network) {
        reason = "The address " + newAddressText + " is the network address of " + network;
    } else if (address == ends->broadcast) {
        reason = "The address " + newAddressText + " is the broadcast address of " + network;
    } else {
        return true;
    }
    return false;
}

NetworkCheck checkNetworkMove(const NetBoardList& adapters, const std::string& heardOn,
                              const TRKCNetBoard& adapter, Ipv4Address address) {
    NetworkCheck check;
    const std::optional<Ipv4Address> heard = Ipv4Address::fromText(heardOn);
    // Networks are compared, not adapters: a device heard through a second adapter on the same
    // network passes. A heardOn that does not parse skips this test. It comes first, so
    // OtherAdapter wins when the address lies outside as well.
    if (heard && !inNetworkOf(adapter, *heard)) {
        const TRKCNetBoard* heardAdapter = adapterHeardOn(adapters, heardOn);
        const std::string where =
            heardAdapter != nullptr ? heardAdapter->name + " (" + heardOn + ")" : heardOn;
        check.move = NetworkMove::OtherAdapter;
        check.question = "The device answered on " + where + ". Give it an address in " +
                         adapter.name + "'s network?";
        check.reason = "The device answered on " + where + ", not in " + adapter.name +
                       "'s network " + networkText(adapter);
        return check;
    }
    if (!inNetworkOf(adapter, address)) {
        check.move = NetworkMove::OutsideNetwork;
        check.question = "The address " + address.text() + " lies outside " + adapter.name +
                         "'s network " + networkText(adapter) +
                         ", where the device could not be reached. Give it this address?";
        check.reason = "The address " + address.text() + " lies outside " + adapter.name +
                       "'s network " + networkText(adapter);
    }
    return check;
}

bool readLocalAddressNames(std::vector<LocalAddressName>& names) {
    std::vector<AdapterWithoutLink> withoutLink;
    return readAdapterLinks(names, withoutLink);
}

std::string AdapterWithoutLink::text() const {
    std::string list;
    for (const auto& address : addresses) list += (list.empty() ? "" : ", ") + address;
    return name + " (" + list + "): no link (cable?)";
}

std::vector<AdapterWithoutLink> adaptersWithoutLink(const std::vector<netplat::Adapter>& adapters) {
    std::vector<AdapterWithoutLink> found;
    for (const auto& adapter : adapters) {
        if (!adapter.administrativelyUp || adapter.up || adapter.emptyBridge) continue;
        AdapterWithoutLink lost{adapter.friendlyName, {}};
        for (const auto& unicast : adapter.unicast) {
            if (unicast.address.octet(0) == 127) continue;
            lost.addresses.push_back(unicast.address.text());
        }
        if (!lost.addresses.empty()) found.push_back(std::move(lost));
    }
    return found;
}

bool readAdapterLinks(std::vector<LocalAddressName>& names,
                      std::vector<AdapterWithoutLink>& withoutLink) {
    names.clear();
    withoutLink.clear();
    std::vector<netplat::Adapter> adapters;
    if (netplat::readAdapters(adapters) != 0) return false;
    for (const auto& adapter : adapters) {
        for (const auto& unicast : adapter.unicast)
            names.push_back({unicast.address.text(), adapter.friendlyName});
    }
    withoutLink = adaptersWithoutLink(adapters);
    return true;
}

std::string withoutLinkText(const std::vector<AdapterWithoutLink>& withoutLink) {
    std::string text;
    for (const auto& adapter : withoutLink) text += (text.empty() ? "" : "; ") + adapter.text();
    return text;
}

namespace {
// Matches the exact text, first entry first. The pointer leads into names and holds only while
// that vector is unchanged.
const std::string* nameOf(const std::vector<LocalAddressName>& names,
                          const std::string& localAddress) {
    for (const auto& n : names) {
        if (n.localAddress == localAddress) return &n.adapter;
    }
    return nullptr;
}
}  // namespace

void nameDeviceNetworks(DeviceList& devices, const std::vector<LocalAddressName>& names) {
    for (auto& device : devices) {
        const std::string* name = nameOf(names, device->localAddressText);
        // Assigned even without a match, so a name from an earlier call does not linger.
        device->networkName = name != nullptr ? *name : std::string();
    }
}

std::vector<NetworkTally> tallyNetworks(const std::vector<std::string>& broadcastAddresses,
                                        const DeviceList& devices,
                                        const std::vector<LocalAddressName>& names,
                                        const std::vector<std::string>& answered) {
    std::vector<NetworkTally> tally;
    for (const auto& local : broadcastAddresses) {
        const std::string* name = nameOf(names, local);
        NetworkTally t{local, name != nullptr ? *name : local, 0, false};
        // Each comparison adds 0 or 1. A device heard on an address outside broadcastAddresses is
        // counted nowhere.
        for (const auto& device : devices) t.devices += device->localAddressText == local;
        t.answered =
            t.devices > 0 || std::find(answered.begin(), answered.end(), local) != answered.end();
        tally.push_back(std::move(t));
    }
    return tally;
}

std::string tallyText(const std::vector<NetworkTally>& tally) {
    std::string text;
    for (const auto& t : tally) {
        // Zero devices with an answer means they were listed elsewhere; "none" would wrongly call
        // the network silent.
        if (t.devices == 0 && t.answered) continue;
        if (!text.empty()) text += "; ";
        if (t.devices == 0) {
            text += "none";
        } else {
            text += std::to_string(t.devices) + (t.devices == 1 ? " device" : " devices");
        }
        text += " on " + t.name;
    }
    return text;
}

bool someNetworkSilent(const std::vector<NetworkTally>& tally) {
    bool silent = false;
    bool heard = false;
    for (const auto& t : tally) {
        silent = silent || !t.answered;
        // Only listed devices count as heard, so a network that answered with none listed sets
        // neither flag. If all networks are silent, the result is false.
        heard = heard || t.devices > 0;
    }
    return silent && heard;
}
