// An adapter's own network (its address under the prefix length the system states)
// beside the class mask that an address change sends by default, and the checks and
// words the front ends share about both: which addresses no device may hold there,
// whether a change keeps a device on the network it answered on, which network each
// device answered on and which networks stayed silent. Nothing here sends anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ipv4Address.h"
#include "NetworkRecords.h"
#include "ScanTarvikModule.h"

// The mask of the adapter's own network: that of its prefix length; its class mask
// (TRKCNetBoard::mask) when the system states none.
Ipv4Address networkMaskOf(const TRKCNetBoard& adapter);
// The adapter's own network as "10.20.30.0/24".
std::string networkText(const TRKCNetBoard& adapter);
// Whether address lies in the adapter's own network.
bool inNetworkOf(const TRKCNetBoard& adapter, Ipv4Address address);

// A subnet mask as typed: a dotted quad whose one bits all lead ("255.255.255.128").
// Nothing for any other text, 0.0.0.0 included.
std::optional<Ipv4Address> maskFromText(std::string_view text);

// How a mask compares with the adapter's own network, in words: empty when it is the
// network's own mask, else "wider than lab0's network 10.20.30.0/24" or "narrower
// than ...".
std::string maskComparison(Ipv4Address mask, const TRKCNetBoard& adapter);

// Whether newAddressText may be given to a device addressed through adapter with mask
// as its new subnet mask: checkNewAddress under that mask (what the device will
// believe), then neither the network nor the broadcast address of the adapter's own
// network. False with the reason in words for the user.
bool checkAddressForAdapter(const std::string& newAddressText, const TRKCNetBoard& adapter,
                            Ipv4Address mask, std::string& reason);

// Whether giving the device the address through adapter keeps it on its network.
enum class NetworkMove {
    None,            // the device stays on the adapter's network
    OtherAdapter,    // the device answered on another network than the adapter's
    OutsideNetwork,  // the address lies outside the adapter's own network
};
struct NetworkCheck {
    NetworkMove move = NetworkMove::None;
    // For the window: the question, which No answers by keeping the device where it is.
    std::string question;
    // For the command line: why the change is refused, as a sentence without its stop.
    std::string reason;
};
// heardOn is the local address that heard the device (empty when not known); adapters
// the adapter list, to name the adapter that holds it.
NetworkCheck checkNetworkMove(const NetBoardList& adapters, const std::string& heardOn,
                              const TRKCNetBoard& adapter, Ipv4Address address);

// The adapter name of each local address (LocalAddressName, NetworkRecords.h), as the
// system lists the adapters now (the same walk as scanNetworkBoard, without touching
// its list). False when the adapters cannot be read.
bool readLocalAddressNames(std::vector<LocalAddressName>& names);

// Of the adapters, those up without a link that hold an IPv4 address (a loopback one
// aside, and a bridge without ports, which has no link to lose), in the system's order.
std::vector<AdapterWithoutLink> adaptersWithoutLink(const std::vector<netplat::Adapter>& adapters);
// One read of the adapters for what follows a scan: the adapter name of each local
// address (as readLocalAddressNames) and the adapters without a link. False when the
// adapters cannot be read (both then empty).
bool readAdapterLinks(std::vector<LocalAddressName>& names,
                      std::vector<AdapterWithoutLink>& withoutLink);
// Their texts, joined by "; ".
std::string withoutLinkText(const std::vector<AdapterWithoutLink>& withoutLink);

// Names each device's network: networkName becomes the name of the adapter that holds
// the local address that heard it (left empty when none does).
void nameDeviceNetworks(DeviceList& devices, const std::vector<LocalAddressName>& names);

// How many devices answered through each local address that the latest scan sent
// from (NetworkTally), in its order. answered: the local addresses through which a
// device answered (ScanResult::answeredOn).
std::vector<NetworkTally> tallyNetworks(const std::vector<std::string>& broadcastAddresses,
                                        const DeviceList& devices,
                                        const std::vector<LocalAddressName>& names,
                                        const std::vector<std::string>& answered);
// "18 devices on lab0; none on lab1" (networks in the tally's order, one device said
// as "1 device"; a network whose devices were all listed through another is left out).
std::string tallyText(const std::vector<NetworkTally>& tally);
// Whether some network was asked and gave no answer while another did.
bool someNetworkSilent(const std::vector<NetworkTally>& tally);
