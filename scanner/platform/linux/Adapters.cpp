// The adapters on Linux: one per interface of getifaddrs, with what the system
// says of it (its driver, kind or link type) as the description.
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "LinuxCommon.h"
#include "NetPlatform.h"
#include "SocketAddress.h"

namespace netplat {

namespace {

// The interface an entry of getifaddrs belongs to: an address label such as
// "eth0:1" names the interface before the colon (no interface name holds one).
std::string baseInterfaceName(const char* name) {
    std::string_view text(name != nullptr ? name : "");
    return std::string(text.substr(0, text.find(':')));
}

// The driver that the kernel names for the interface (ethtool's driver information).
std::string driverName(const std::string& interfaceName) {
    Fd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!probe.valid() || interfaceName.size() >= IFNAMSIZ) return {};
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
    request.ifr_data = reinterpret_cast<char*>(&info);
    if (::ioctl(probe.get(), SIOCETHTOOL, &request) != 0) return {};
    return std::string(info.driver, strnlen(info.driver, sizeof info.driver));
}

// What the system says of the interface: its driver, else its kind, else its link type.
std::string describeInterface(const std::string& name, unsigned flags, int hardwareType) {
    if (flags & IFF_LOOPBACK) return "loopback";
    std::string text = driverName(name);
    if (!text.empty()) return text;

    std::error_code ignored;
    const std::filesystem::path sys = std::filesystem::path("/sys/class/net") / name;
    const auto driverLink = std::filesystem::read_symlink(sys / "device" / "driver", ignored);
    if (!ignored && !driverLink.filename().empty()) return driverLink.filename().string();

    std::ifstream uevent(sys / "uevent");
    for (std::string line; std::getline(uevent, line);) {
        if (line.rfind("DEVTYPE=", 0) == 0 && line.size() > 8) return line.substr(8);
    }

    if (hardwareType < 0) {
        const std::string typeText = readFirstLine(sys / "type");
        if (!typeText.empty()) hardwareType = std::atoi(typeText.c_str());
    }
    switch (hardwareType) {
        case ARPHRD_ETHER:
            return "Ethernet adapter";
        case ARPHRD_NONE:
            return "Point-to-point tunnel";
        case ARPHRD_PPP:
            return "PPP adapter";
        case ARPHRD_IEEE80211:
            return "Wireless adapter";
        default:
            return "Network adapter";
    }
}

// A bridge with no port joined: it has no carrier, and no cable to lose either.
bool isEmptyBridge(const std::string& name) {
    std::error_code ignored;
    const std::filesystem::path sys = std::filesystem::path("/sys/class/net") / name;
    if (!std::filesystem::exists(sys / "bridge", ignored)) return false;
    const std::filesystem::directory_iterator ports(sys / "brif", ignored);
    return ignored || ports == std::filesystem::directory_iterator();
}

// The link's flags beside those of <net/if.h>: the carrier, and a link that waits for
// something before it can be used (an 802.1X authentication, for one).
constexpr unsigned kLowerUp = 0x10000;  // IFF_LOWER_UP
constexpr unsigned kDormant = 0x20000;  // IFF_DORMANT

}  // namespace

int readAdapters(std::vector<Adapter>& adapters) {
    adapters.clear();
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return lastErrorOr(EIO);
    IfaddrsPtr list(raw);

    std::vector<int> hardwareTypes;  // per adapter, from its link-layer entry
    std::vector<unsigned> flags;
    auto adapterFor = [&](const std::string& name) -> size_t {
        for (size_t i = 0; i < adapters.size(); ++i)
            if (adapters[i].friendlyName == name) return i;
        Adapter adapter;
        adapter.friendlyName = name;
        adapters.push_back(std::move(adapter));
        hardwareTypes.push_back(-1);
        flags.push_back(0);
        return adapters.size() - 1;
    };

    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        const size_t index = adapterFor(baseInterfaceName(entry->ifa_name));
        Adapter& adapter = adapters[index];
        // A labelled address carries its own flags; the interface's entries decide.
        const bool interfaceEntry =
            entry->ifa_name != nullptr && std::strchr(entry->ifa_name, ':') == nullptr;
        if (interfaceEntry || flags[index] == 0) flags[index] = entry->ifa_flags;
        if (entry->ifa_addr == nullptr) continue;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
            adapter.physicalAddress.assign(link->sll_addr, link->sll_addr + length);
            hardwareTypes[index] = link->sll_hatype;
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            UnicastAddress unicast{addressOf(entry->ifa_addr)};
            if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET)
                unicast.prefixLength = addressOf(entry->ifa_netmask).leadingOnes();
            adapter.unicast.push_back(unicast);
        }
    }

    for (size_t i = 0; i < adapters.size(); ++i) {
        adapters[i].up = (flags[i] & IFF_UP) && (flags[i] & IFF_RUNNING);
        adapters[i].administrativelyUp = (flags[i] & IFF_UP) != 0;
        adapters[i].carrier = (flags[i] & kLowerUp) != 0 && (flags[i] & kDormant) == 0;
        if (adapters[i].administrativelyUp && !adapters[i].up)
            adapters[i].emptyBridge = isEmptyBridge(adapters[i].friendlyName);
        adapters[i].description =
            describeInterface(adapters[i].friendlyName, flags[i], hardwareTypes[i]);
    }
    return 0;
}

}  // namespace netplat
