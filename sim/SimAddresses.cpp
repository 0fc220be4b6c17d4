#include "SimAddresses.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Netlink.h"
#include "SimFd.h"

namespace sim {

namespace {

// Best effort: a setting that is missing or may not be written is passed over, and open still
// succeeds.
void writeProc(const std::string& path, const std::string& value) {
    Fd f(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (f.get() < 0) return;
    ssize_t r = ::write(f.get(), value.data(), value.size());
    (void)r;
}

}  // namespace

AddressManager::AddressManager() = default;
AddressManager::~AddressManager() = default;

bool AddressManager::open(const std::string& interfaceName, std::string* error) {
    name_ = interfaceName;
    if (name_.empty()) {
        // The namespace's only interface besides loopback.
        struct if_nameindex* list = if_nameindex();
        int found = 0;
        for (auto* i = list; i && i->if_index != 0; ++i) {
            if (std::strcmp(i->if_name, "lo") == 0) continue;
            name_ = i->if_name;
            ++found;
        }
        if (list) if_freenameindex(list);
        if (found != 1) {
            *error = "cannot choose the interface to manage (found " + std::to_string(found) +
                     " besides lo); give --interface";
            return false;
        }
    }
    index_ = static_cast<int>(if_nametoindex(name_.c_str()));
    if (index_ == 0) {
        *error = "no interface \"" + name_ + "\"";
        return false;
    }
    link_ = std::make_unique<netplat::RouteLink>();
    if (link_->error() != 0) {
        *error = std::string("netlink socket: ") + std::strerror(link_->error());
        return false;
    }
    // Removing the first address of a subnet must not take the others with it; and
    // thousands of answers to a not yet resolved neighbour must wait, not be dropped.
    writeProc("/proc/sys/net/ipv4/conf/all/promote_secondaries", "1");
    writeProc("/proc/sys/net/ipv4/conf/" + name_ + "/promote_secondaries", "1");
    writeProc("/proc/sys/net/ipv4/neigh/" + name_ + "/unres_qlen_bytes", "33554432");
    return true;
}

bool AddressManager::hold(Ipv4Address address, int prefix, std::string* error) {
    const auto key = std::make_pair(address, prefix);
    // A new key starts at 0, so the first holder goes on to add the address, while a second finds
    // 1 and returns at once. If adding fails, the key is erased and the next hold tries again.
    if (held_[key]++ > 0) return true;
    if (add(address, prefix, error)) return true;
    held_.erase(key);
    return false;
}

bool AddressManager::release(Ipv4Address address, int prefix, std::string* error) {
    const auto it = held_.find(std::make_pair(address, prefix));
    // Releasing an address that is not held counts as success and leaves the interface alone.
    if (it == held_.end()) return true;
    if (--it->second > 0) return true;
    // The entry goes before the kernel is asked, so after a failed removal the address is no
    // longer counted as held.
    held_.erase(it);
    return remove(address, prefix, error);
}

std::vector<std::string> AddressManager::releaseAll() {
    std::vector<std::string> failures;
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        std::string error;
        // One removal per address, however many holders it has; a failure is noted and the rest
        // still go.
        if (!remove(it->first.first, it->first.second, &error)) failures.push_back(error);
    }
    held_.clear();
    return failures;
}

bool AddressManager::add(Ipv4Address address, int prefix, std::string* error) {
    // With these flags an address already on the interface is accepted instead of failing as a
    // duplicate.
    return request(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, address, prefix, error);
}

bool AddressManager::remove(Ipv4Address address, int prefix, std::string* error) {
    return request(RTM_DELADDR, 0, address, prefix, error);
}

bool AddressManager::request(uint16_t type, uint16_t flags, Ipv4Address address, int prefix,
                             std::string* error) {
    auto request = netplat::linkRequest<ifaddrmsg>(
        type, static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags));
    request.message.ifa_family = AF_INET;
    request.message.ifa_prefixlen = static_cast<uint8_t>(prefix);
    request.message.ifa_scope = RT_SCOPE_UNIVERSE;
    request.message.ifa_index = static_cast<unsigned>(index_);
    uint8_t bytes[4];
    address.copyTo(bytes);
    netplat::addAttribute(request, IFA_LOCAL, bytes, sizeof bytes);
    netplat::addAttribute(request, IFA_ADDRESS, bytes, sizeof bytes);
    // The kernel's acknowledgement is the only answer.
    const int code = link_->ask(request.header, [](const nlmsghdr&) {});
    if (code == 0) return true;
    *error = std::string(type == RTM_NEWADDR ? "adding " : "removing ") + address.text() + "/" +
             std::to_string(prefix) + " on " + name_ + ": " + std::strerror(code);
    return false;
}

}  // namespace sim
