// The devices' addresses on the namespace's interface, when the simulator manages them:
// added and removed over rtnetlink (the platform's request loop, Netlink.h), and
// counted, since two devices may share one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Ipv4Address.h"

namespace netplat {
class RouteLink;
}

namespace sim {

class AddressManager {
  public:
    AddressManager();
    ~AddressManager();

    // Opens the netlink socket for the named interface (empty: the namespace's only
    // interface besides lo) and makes the interface keep the other addresses of a subnet
    // when its first goes.
    bool open(const std::string& interfaceName, std::string* error);
    const std::string& name() const { return name_; }

    // Puts the address on the interface, or counts one more device on it.
    bool hold(Ipv4Address address, int prefix, std::string* error);
    // Counts one device less on the address and removes it when none is left.
    bool release(Ipv4Address address, int prefix, std::string* error);
    // Removes every address held, highest first, so that the first address of a subnet
    // goes last and no secondary address has to be promoted on the way. Returns the
    // failures.
    std::vector<std::string> releaseAll();

  private:
    bool add(Ipv4Address address, int prefix, std::string* error);
    bool remove(Ipv4Address address, int prefix, std::string* error);
    bool request(uint16_t type, uint16_t flags, Ipv4Address address, int prefix,
                 std::string* error);

    std::string name_;
    int index_ = 0;
    std::unique_ptr<netplat::RouteLink> link_;
    std::map<std::pair<Ipv4Address, int>, int> held_;  // devices on each address
};

}  // namespace sim
