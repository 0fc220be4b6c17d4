#include "SimServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>

#include "Ipv4Address.h"
#include "SimDeviceList.h"
#include "TextHelpers.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// An owned file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int f = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = f;
    }

  private:
    int fd_ = -1;
};

std::string stamp() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%06ld", static_cast<long long>(ts.tv_sec),
                  ts.tv_nsec / 1000);
    return text;
}

// One line per received datagram or event, written with one write() so that tests
// reading the file never see half a line.
class Record {
  public:
    bool open(const std::string& path) {
        if (path == "-") {
            fd_ = Fd(::dup(STDOUT_FILENO));
        } else {
            fd_ = Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        }
        return fd_.get() >= 0;
    }
    void line(const std::string& kind, const std::string& text) {
        std::string l = kind + " " + stamp() + " " + text + "\n";
        ssize_t r = ::write(fd_.get(), l.data(), l.size());
        (void)r;
    }

  private:
    Fd fd_;
};

std::string addressText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

in_addr toInAddr(const std::array<uint8_t, 4>& a) {
    in_addr r{};
    std::memcpy(&r.s_addr, a.data(), 4);
    return r;
}

void writeProc(const std::string& path, const std::string& value) {
    Fd f(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (f.get() < 0) return;
    ssize_t r = ::write(f.get(), value.data(), value.size());
    (void)r;
}

// Adds and removes IPv4 addresses on one interface over rtnetlink.
class AddressManager {
  public:
    bool open(const std::string& interfaceName, std::string* error) {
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
        fd_ = Fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (fd_.get() < 0) {
            *error = std::string("netlink socket: ") + std::strerror(errno);
            return false;
        }
        // Removing the first address of a subnet must not take the others with it; and
        // thousands of answers to a not yet resolved neighbour must wait, not be dropped.
        writeProc("/proc/sys/net/ipv4/conf/all/promote_secondaries", "1");
        writeProc("/proc/sys/net/ipv4/conf/" + name_ + "/promote_secondaries", "1");
        writeProc("/proc/sys/net/ipv4/neigh/" + name_ + "/unres_qlen_bytes", "33554432");
        return true;
    }
    const std::string& name() const { return name_; }

    bool add(const std::array<uint8_t, 4>& a, int prefix, std::string* error) {
        return request(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, a, prefix, error);
    }
    bool remove(const std::array<uint8_t, 4>& a, int prefix, std::string* error) {
        return request(RTM_DELADDR, 0, a, prefix, error);
    }

  private:
    bool request(uint16_t type, uint16_t flags, const std::array<uint8_t, 4>& a, int prefix,
                 std::string* error) {
        struct {
            nlmsghdr h;
            ifaddrmsg m;
            char attrs[64];
        } req{};
        req.h.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
        req.h.nlmsg_type = type;
        req.h.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
        req.h.nlmsg_seq = ++seq_;
        req.m.ifa_family = AF_INET;
        req.m.ifa_prefixlen = static_cast<uint8_t>(prefix);
        req.m.ifa_scope = RT_SCOPE_UNIVERSE;
        req.m.ifa_index = static_cast<unsigned>(index_);
        for (unsigned short attr : {IFA_LOCAL, IFA_ADDRESS}) {
            auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) +
                                                  NLMSG_ALIGN(req.h.nlmsg_len));
            rta->rta_type = attr;
            rta->rta_len = RTA_LENGTH(4);
            std::memcpy(RTA_DATA(rta), a.data(), 4);
            req.h.nlmsg_len = NLMSG_ALIGN(req.h.nlmsg_len) + RTA_ALIGN(rta->rta_len);
        }
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd_.get(), &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof kernel) < 0) {
            *error = std::string("netlink send: ") + std::strerror(errno);
            return false;
        }
        char buffer[8192];
        while (true) {
            ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                *error = std::string("netlink receive: ") + std::strerror(errno);
                return false;
            }
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, n);
                 h = NLMSG_NEXT(h, n)) {
                if (h->nlmsg_seq != seq_ || h->nlmsg_type != NLMSG_ERROR) continue;
                int code = -static_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
                if (code == 0) return true;
                *error = std::string(type == RTM_NEWADDR ? "adding " : "removing ") +
                         Ipv4Address::fromBytes(a).text() + "/" + std::to_string(prefix) + " on " +
                         name_ + ": " + std::strerror(code);
                return false;
            }
        }
    }

    std::string name_;
    int index_ = 0;
    Fd fd_;
    uint32_t seq_ = 0;
};

struct Pending {
    sockaddr_in to{};
    Outgoing out;
};

class Server {
  public:
    Server(std::vector<Device> devices, const ServerOptions& o)
        : devices_(std::move(devices)), options_(o) {}

    int run() {
        if (!record_.open(options_.recordPath)) {
            std::fprintf(stderr, "tarvik-sim: cannot open the record file %s: %s\n",
                         options_.recordPath.c_str(), std::strerror(errno));
            return 1;
        }
        std::string error;
        if (options_.manageAddresses) {
            if (!addresses_.open(options_.interfaceName, &error)) return fail(error);
            for (const Device& d : devices_) {
                if (!holdAddress(d.address, d.prefix, &error)) return fail(error);
            }
        }
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGUSR1);
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        Fd signalFd(signalfd(-1, &signals, SFD_CLOEXEC));
        if (signalFd.get() < 0) return fail(std::string("signalfd: ") + std::strerror(errno));

        int main = openSocket(options_.port, &error);
        if (main < 0) return fail(error);
        record_.line("event", "ready devices=" + std::to_string(devices_.size()) +
                                  " port=" + std::to_string(options_.port) + " interface=" +
                                  (options_.manageAddresses ? addresses_.name() : "-"));
        std::vector<uint8_t> buffer(65536);
        bool running = true;
        while (running) {
            int timeout = -1;
            if (!pending_.empty()) {
                auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                    pending_.begin()->first - Clock::now());
                timeout = static_cast<int>(std::max<long long>(0, wait.count() + 1));
            }
            pollfd fds[2] = {{main, POLLIN, 0}, {signalFd.get(), POLLIN, 0}};
            int r = ::poll(fds, 2, timeout);
            if (r < 0 && errno != EINTR) return fail(std::string("poll: ") + std::strerror(errno));
            if (r > 0 && (fds[1].revents & POLLIN)) {
                signalfd_siginfo info{};
                if (::read(signalFd.get(), &info, sizeof info) == sizeof info) {
                    if (info.ssi_signo == SIGUSR1)
                        dumpDevices();
                    else
                        running = false;
                }
            }
            if (r > 0 && (fds[0].revents & POLLIN)) {
                // Drain what is queued, but keep answering between bursts.
                for (int i = 0; i < 4096 && receiveOne(main, buffer); ++i) {
                }
            }
            sendDue();
        }
        record_.line("event", "stopped");
        if (options_.manageAddresses && !options_.keepAddresses) {
            // Highest first: the first address of a subnet goes last, so that no
            // secondary address has to be promoted on the way.
            for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
                std::string e;
                if (!addresses_.remove(fromHostOrder(it->first.first), it->first.second, &e))
                    record_.line("event", "error " + e);
            }
        }
        return 0;
    }

  private:
    int fail(const std::string& error) {
        std::fprintf(stderr, "tarvik-sim: %s\n", error.c_str());
        record_.line("event", "error " + error);
        return 1;
    }

    // Addresses are counted: two devices may share one.
    bool holdAddress(const std::array<uint8_t, 4>& a, int prefix, std::string* error) {
        auto key = std::make_pair(toHostOrder(a), prefix);
        if (held_[key]++ > 0) return true;
        if (addresses_.add(a, prefix, error)) return true;
        held_.erase(key);
        return false;
    }
    bool releaseAddress(const std::array<uint8_t, 4>& a, int prefix, std::string* error) {
        auto key = std::make_pair(toHostOrder(a), prefix);
        auto it = held_.find(key);
        if (it == held_.end()) return true;
        if (--it->second > 0) return true;
        held_.erase(it);
        return addresses_.remove(a, prefix, error);
    }

    int openSocket(uint16_t port, std::string* error) {
        Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (s.get() < 0) {
            *error = std::string("socket: ") + std::strerror(errno);
            return -1;
        }
        int one = 1;
        setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(s.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        setsockopt(s.get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
        // Answers leave from each device's address, also one not (yet) on the interface.
        setsockopt(s.get(), IPPROTO_IP, IP_TRANSPARENT, &one, sizeof one);
        setsockopt(s.get(), IPPROTO_IP, IP_FREEBIND, &one, sizeof one);
        int size = options_.bufferBytes;
        if (setsockopt(s.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (setsockopt(s.get(), SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
            setsockopt(s.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(s.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            *error = "bind 0.0.0.0:" + std::to_string(port) + ": " + std::strerror(errno);
            return -1;
        }
        int fd = s.get();
        sockets_[port] = std::move(s);
        return fd;
    }

    int socketFor(uint16_t port) {
        auto it = sockets_.find(port);
        if (it != sockets_.end()) return it->second.get();
        std::string error;
        int fd = openSocket(port, &error);
        if (fd < 0) record_.line("event", "error " + error);
        return fd;
    }

    bool receiveOne(int fd, std::vector<uint8_t>& buffer) {
        sockaddr_in from{};
        alignas(cmsghdr) char control[256];
        iovec iov{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &msg, 0);
        if (n < 0) return false;
        std::string to = "?";
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
                to = text;
            }
        }
        const auto size = static_cast<size_t>(n);
        record_.line("rx", "from=" + addressText(from) + ":" +
                               std::to_string(ntohs(from.sin_port)) + " to=" + to + " len=" +
                               std::to_string(size) + " hex=" + hexText(buffer.data(), size));
        // Each datagram is read on its own: a request split over datagrams is not taken.
        FrameAssembly assembly;
        int32_t checksumErrors = 0;
        frameRead(assembly, buffer.data(), size, checksumErrors,
                  [&](uint16_t type, const uint8_t* data, int32_t length) {
                      if (type == FRAME_SCAN_REQUEST)
                          answer(from);
                      else if (type == FRAME_SET_ADDRESS && length == 14)
                          setAddress(data);
                  });
        return true;
    }

    void answer(const sockaddr_in& to) {
        auto now = Clock::now();
        ++requests_;
        for (Outgoing& o : answerScan(devices_, ++junkSeed_, requests_)) {
            auto due = now + std::chrono::milliseconds(o.delayMs);
            pending_.emplace(due, Pending{to, std::move(o)});
        }
    }

    void setAddress(const uint8_t* data) {
        std::array<uint8_t, 6> mac;
        std::array<uint8_t, 4> address, mask;
        std::copy(data, data + 6, mac.begin());
        std::copy(data + 6, data + 10, address.begin());
        std::copy(data + 10, data + 14, mask.begin());
        int prefix = prefixFromMask(mask);
        std::string newText = Ipv4Address::fromBytes(address).text();
        bool known = false;
        for (Device& d : devices_) {
            if (d.mac != mac) continue;
            known = true;
            std::string line = "set-address mac=" + macText(mac.data()) +
                               " old=" + Ipv4Address::fromBytes(d.address).text() + "/" +
                               std::to_string(d.prefix) + " new=" + newText + "/" +
                               std::to_string(prefix) +
                               " mask=" + Ipv4Address::fromBytes(mask).text();
            if (prefix < 0) {
                record_.line("event", line + " refused=mask-not-contiguous");
                continue;
            }
            std::string error;
            if (options_.manageAddresses) {
                if (!releaseAddress(d.address, d.prefix, &error))
                    record_.line("event", "error " + error);
                if (!holdAddress(address, prefix, &error)) record_.line("event", "error " + error);
            }
            d.address = address;
            d.prefix = prefix;
            record_.line("event", line);
        }
        if (!known) {
            record_.line("event", "set-address-unknown-mac mac=" + macText(mac.data()) + " new=" +
                                      newText + " mask=" + Ipv4Address::fromBytes(mask).text());
        }
    }

    void dumpDevices() {
        for (size_t i = 0; i < devices_.size(); ++i)
            record_.line("device", std::to_string(i) + " " + describeDevice(devices_[i]));
    }

    // Sends every datagram that is due, in batches, each from its device's address.
    void sendDue() {
        constexpr size_t BATCH = 256;
        auto now = Clock::now();
        while (!pending_.empty() && pending_.begin()->first <= now) {
            uint16_t port = pending_.begin()->second.out.fromPort;
            std::vector<mmsghdr> msgs;
            std::vector<iovec> iovs;
            std::vector<std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>> controls;
            std::vector<Pending> batch;
            while (!pending_.empty() && pending_.begin()->first <= now && batch.size() < BATCH &&
                   pending_.begin()->second.out.fromPort == port) {
                batch.push_back(std::move(pending_.begin()->second));
                pending_.erase(pending_.begin());
            }
            msgs.resize(batch.size());
            iovs.resize(batch.size());
            controls.resize(batch.size());
            for (size_t i = 0; i < batch.size(); ++i) {
                Pending& p = batch[i];
                iovs[i] = {p.out.bytes.data(), p.out.bytes.size()};
                msghdr& m = msgs[i].msg_hdr;
                m = msghdr{};
                m.msg_name = &p.to;
                m.msg_namelen = sizeof p.to;
                m.msg_iov = &iovs[i];
                m.msg_iovlen = 1;
                controls[i].fill(0);
                m.msg_control = controls[i].data();
                m.msg_controllen = controls[i].size();
                cmsghdr* c = CMSG_FIRSTHDR(&m);
                c->cmsg_level = IPPROTO_IP;
                c->cmsg_type = IP_PKTINFO;
                c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
                in_pktinfo info{};
                info.ipi_spec_dst = toInAddr(p.out.from);
                std::memcpy(CMSG_DATA(c), &info, sizeof info);
            }
            int fd = socketFor(port);
            if (fd < 0) continue;
            size_t done = 0;
            while (done < batch.size()) {
                int r = ::sendmmsg(fd, msgs.data() + done,
                                   static_cast<unsigned>(batch.size() - done), 0);
                if (r < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EAGAIN || errno == ENOBUFS) {
                        pollfd w{fd, POLLOUT, 0};
                        ::poll(&w, 1, 100);
                        continue;
                    }
                    // This one datagram cannot go; say so and go on with the next.
                    record_.line("event", "error send from " +
                                              Ipv4Address::fromBytes(batch[done].out.from).text() +
                                              ": " + std::strerror(errno));
                    ++done;
                    continue;
                }
                if (options_.recordSent) {
                    for (size_t i = done; i < done + static_cast<size_t>(r); ++i) {
                        const Pending& p = batch[i];
                        record_.line(
                            "tx", "from=" + Ipv4Address::fromBytes(p.out.from).text() + ":" +
                                      std::to_string(p.out.fromPort) + " to=" + addressText(p.to) +
                                      ":" + std::to_string(ntohs(p.to.sin_port)) +
                                      " len=" + std::to_string(p.out.bytes.size()) +
                                      " hex=" + hexText(p.out.bytes.data(), p.out.bytes.size()));
                    }
                }
                done += static_cast<size_t>(r);
            }
        }
    }

    std::vector<Device> devices_;
    ServerOptions options_;
    Record record_;
    AddressManager addresses_;
    std::map<std::pair<uint32_t, int>, int> held_;
    std::map<uint16_t, Fd> sockets_;
    std::multimap<Clock::time_point, Pending> pending_;
    uint32_t junkSeed_ = 0;
    uint32_t requests_ = 0;  // scan requests received
};

}  // namespace

bool inInitialNetworkNamespace() {
    struct stat self {};
    if (::stat("/proc/self/ns/net", &self) != 0) return true;
    // A namespace made by `ip netns add` (as the lab does) is pinned under /run/netns.
    if (DIR* dir = ::opendir("/run/netns")) {
        bool named = false;
        while (dirent* e = ::readdir(dir)) {
            struct stat pinned {};
            std::string path = std::string("/run/netns/") + e->d_name;
            if (e->d_name[0] != '.' && ::stat(path.c_str(), &pinned) == 0 &&
                pinned.st_ino == self.st_ino && pinned.st_dev == self.st_dev)
                named = true;
        }
        ::closedir(dir);
        if (named) return false;
    }
    struct stat init {};
    if (::stat("/proc/1/ns/net", &init) != 0) return true;
    return self.st_ino == init.st_ino && self.st_dev == init.st_dev;
}

int runServer(std::vector<Device> devices, const ServerOptions& options) {
    Server server(std::move(devices), options);
    return server.run();
}

}  // namespace sim
