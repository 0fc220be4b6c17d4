#include "SimServer.h"

#include <dirent.h>
#include <fcntl.h>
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

#include "Ipv4Address.h"
#include "SimAddresses.h"
#include "SimControl.h"
#include "SimDeviceList.h"
#include "SimFd.h"
#include "TextHelpers.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock time in seconds with six decimals, so that record lines can be matched with other
// logs. Nanoseconds are cut to microseconds: 5000000 ns prints as .005000. Due times use the
// steady clock instead, which a clock change does not move.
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
            // A duplicate gives the record a descriptor of its own, apart from the process's
            // standard output.
            fd_ = Fd(::dup(STDOUT_FILENO));
        } else {
            // O_APPEND puts each write at the current end of the file, so an existing record is
            // continued and another writer's lines are not overwritten.
            fd_ = Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        }
        return fd_.get() >= 0;
    }
    void line(const std::string& kind, const std::string& text) {
        std::string l = kind + " " + stamp() + " " + text + "\n";
        // The record is best effort: the result of the write does not stop the server.
        ssize_t r = ::write(fd_.get(), l.data(), l.size());
        (void)r;
    }

  private:
    Fd fd_;
};

// The text of a socket address's IPv4 address.
std::string addressText(const sockaddr_in& a) {
    return Ipv4Address::fromNetworkOrder(a.sin_addr.s_addr).text();
}

// A message header over one datagram's bytes, with the peer's address and room for
// control data.
msghdr messageOver(sockaddr_in& peer, iovec& bytes, void* control, size_t controlSize) {
    // Used for receiving and for sending. The header holds just pointers, so peer, bytes and the
    // control buffer must stay in place until the system call has returned.
    return msghdr{.msg_name = &peer,
                  .msg_namelen = sizeof peer,
                  .msg_iov = &bytes,
                  .msg_iovlen = 1,
                  .msg_control = control,
                  .msg_controllen = controlSize,
                  .msg_flags = 0};
}

// One answer waiting for its time, with the requester it goes to. It owns the bytes, which
// sendDue's message headers point into.
struct Pending {
    sockaddr_in to{};
    Outgoing out;
};

class Server {
  public:
    Server(std::vector<Device> devices, const ServerOptions& o)
        : devices_(std::move(devices)), options_(o) {}

    int run() {
        // Comes first because fail writes to the record. This one failure is therefore reported on
        // stderr alone.
        if (!record_.open(options_.recordPath)) {
            std::fprintf(stderr, "tarvik-sim: cannot open the record file %s: %s\n",
                         options_.recordPath.c_str(), std::strerror(errno));
            return 1;
        }
        std::string error;
        if (options_.manageAddresses) {
            if (!addresses_.open(options_.interfaceName, &error)) return fail(error);
            // The device addresses are put in place before the socket is opened and "ready" is
            // recorded, so a reader who waits for that line can count on them.
            for (const Device& d : devices_) {
                if (!addresses_.hold(Ipv4Address::fromBytes(d.address), d.prefix, &error))
                    return fail(error);
            }
        }
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGUSR1);
        // Blocking keeps the default action from ending the process on the spot, which would skip
        // the clean-up after the loop. The signals wait in signalfd and are handled as one more
        // poll source.
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        Fd signalFd(signalfd(-1, &signals, SFD_CLOEXEC));
        if (signalFd.get() < 0) return fail(std::string("signalfd: ") + std::strerror(errno));

        // The socket also enters sockets_ under this port, so answers that leave from the same
        // port reuse it.
        int main = openSocket(options_.port, &error);
        if (main < 0) return fail(error);
        if (!options_.controlPath.empty() && !openControl(&error)) return fail(error);
        record_.line("event", "ready devices=" + std::to_string(devices_.size()) +
                                  " port=" + std::to_string(options_.port) + " interface=" +
                                  (options_.manageAddresses ? addresses_.name() : "-"));
        // Larger than the biggest UDP payload over IPv4, 65507 bytes, so a datagram is not cut
        // short.
        std::vector<uint8_t> buffer(65536);
        bool running = true;
        while (running) {
            // With nothing queued, poll waits without limit until a datagram, signal or control
            // line comes.
            int timeout = -1;
            if (!pending_.empty()) {
                auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                    pending_.begin()->first - Clock::now());
                // The cast drops the fraction, so 1 ms is added to avoid waking early: 2.7 ms left
                // gives 3, and 0.7 ms gives 1 instead of a busy loop with 0. An answer 5 ms late
                // gives -4, which becomes 0.
                timeout = static_cast<int>(std::max<long long>(0, wait.count() + 1));
            }
            pollfd fds[3] = {
                {main, POLLIN, 0}, {signalFd.get(), POLLIN, 0}, {control_.get(), POLLIN, 0}};
            // The control entry is last so that it can be left off by passing 2 when there is no
            // FIFO.
            int r = ::poll(fds, control_.get() >= 0 ? 3 : 2, timeout);
            // An interrupted poll is no error: the round goes on without input and still sends
            // what is due.
            if (r < 0 && errno != EINTR) return fail(std::string("poll: ") + std::strerror(errno));
            if (r > 0 && (fds[1].revents & POLLIN)) {
                signalfd_siginfo info{};
                // Takes one signal per round; another one waiting makes the next poll return at
                // once. A stop signal still lets this round finish, but answers due later are
                // dropped with the queue.
                if (::read(signalFd.get(), &info, sizeof info) == sizeof info) {
                    if (info.ssi_signo == SIGUSR1)
                        dumpDevices();
                    else
                        running = false;
                }
            }
            if (r > 0 && control_.get() >= 0 && (fds[2].revents & POLLIN)) readControl();
            if (r > 0 && (fds[0].revents & POLLIN)) {
                // Drain what is queued, but keep answering between bursts.
                for (int i = 0; i < 4096 && receiveOne(main, buffer); ++i) {
                }
            }
            // Runs in each round, also after a timeout, which is how delayed answers get out when
            // no new input arrives.
            sendDue();
        }
        record_.line("event", "stopped");
        // The FIFO is removed so that no name is left behind that nobody reads.
        if (control_.get() >= 0) ::unlink(options_.controlPath.c_str());
        if (options_.manageAddresses && !options_.keepAddresses) {
            // Releasing reports its errors as a list, so one address that cannot be released does
            // not hide trouble with the others.
            for (const std::string& e : addresses_.releaseAll())
                record_.line("event", "error " + e);
        }
        return 0;
    }

  private:
    int fail(const std::string& error) {
        std::fprintf(stderr, "tarvik-sim: %s\n", error.c_str());
        record_.line("event", "error " + error);
        return 1;
    }

    // The control FIFO, made afresh; held open for writing too, so that it never reads
    // an end when a writer closes it.
    bool openControl(std::string* error) {
        // The path is unlinked first because mkfifo fails when the name exists, for example after
        // a run that was killed. Whatever non-directory stood at this path is replaced.
        const char* path = options_.controlPath.c_str();
        ::unlink(path);
        if (::mkfifo(path, 0600) != 0) {
            *error = "mkfifo " + options_.controlPath + ": " + std::strerror(errno);
            return false;
        }
        // O_NONBLOCK lets readControl read until nothing is left and then return to the poll loop
        // instead of waiting there.
        control_ = Fd(::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (control_.get() < 0) {
            *error = "open " + options_.controlPath + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Each whole line that has come is one command; its outcome goes to the record.
    void readControl() {
        char bytes[4096];
        for (;;) {
            const ssize_t n = ::read(control_.get(), bytes, sizeof bytes);
            // Normally ends with EAGAIN, when the FIFO has been emptied.
            if (n <= 0) break;
            controlText_.append(bytes, static_cast<size_t>(n));
        }
        // Text after the last newline stays for the next call. "a\nb" runs "a" and keeps "b" until
        // its newline arrives.
        for (size_t end = controlText_.find('\n'); end != std::string::npos;
             end = controlText_.find('\n')) {
            const std::string line = controlText_.substr(0, end);
            controlText_.erase(0, end + 1);
            if (!line.empty()) control(line);
        }
        // What is left here has no newline. The limit keeps a writer that sends none from growing
        // the text without end.
        if (controlText_.size() > 65536) controlText_.clear();
    }

    void control(const std::string& line) {
        ControlEffect effect;
        std::string error;
        if (!applyControl(line, Behaviour{}, devices_, effect, &error)) {
            record_.line("event", "control " + line + " error " + error);
            return;
        }
        if (options_.manageAddresses) {
            // Old addresses go before new ones are taken, so an address named in both lists ends
            // up held.
            for (const auto& [address, prefix] : effect.released) {
                if (!addresses_.release(Ipv4Address::fromBytes(address), prefix, &error))
                    record_.line("event", "error " + error);
            }
            for (const auto& [address, prefix] : effect.held) {
                // An address that cannot be set gets a line of its own, but the command still
                // counts as done, since applyControl has already accepted it.
                if (!addresses_.hold(Ipv4Address::fromBytes(address), prefix, &error))
                    record_.line("event", "error " + error);
            }
        }
        record_.line("event", "control " + line + " ok");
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
        // Asks the kernel to give each datagram's destination address, which receiveOne needs
        // because the socket is bound to all addresses.
        setsockopt(s.get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
        // Answers leave from each device's address, also one not (yet) on the interface.
        setsockopt(s.get(), IPPROTO_IP, IP_TRANSPARENT, &one, sizeof one);
        setsockopt(s.get(), IPPROTO_IP, IP_FREEBIND, &one, sizeof one);
        int size = options_.bufferBytes;
        // The FORCE form can go beyond the system's limit but needs a privilege. Without it the
        // plain option is used, which the kernel caps at that limit.
        if (setsockopt(s.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (setsockopt(s.get(), SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
            setsockopt(s.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        // One socket bound to all addresses hears requests to each device address and broadcasts
        // alike.
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(s.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            *error = "bind 0.0.0.0:" + std::to_string(port) + ": " + std::strerror(errno);
            return -1;
        }
        // The number is read before the move, since s no longer owns the descriptor afterwards.
        // The map keeps the socket open for as long as the server lives.
        int fd = s.get();
        sockets_[port] = std::move(s);
        return fd;
    }

    // Sockets for further source ports are opened at first use and kept. A failure is not
    // remembered, so the next batch for that port tries again.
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
        // The buffer is read through cmsghdr pointers, so it needs the alignment of that type.
        alignas(cmsghdr) char control[256];
        iovec iov{buffer.data(), buffer.size()};
        msghdr msg = messageOver(from, iov, control, sizeof control);
        ssize_t n = ::recvmsg(fd, &msg, 0);
        // An empty queue and a real receive error both end the drain loop. A datagram with no
        // bytes gives 0, so it is still recorded and the loop goes on.
        if (n < 0) return false;
        std::string to = "?";
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                // ipi_addr is the destination from the IP header, so a request sent to a broadcast
                // address shows up as such. "?" remains when the kernel gave no packet
                // information.
                to = Ipv4Address::fromNetworkOrder(info.ipi_addr.s_addr).text();
            }
        }
        const auto size = static_cast<size_t>(n);
        // Recorded before the frames are read, so datagrams that hold no valid frame appear too.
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
        // Counted before the answers are made, so the first request has number 1.
        ++requests_;
        // Devices still taking a new address (apply-delay) do not hear the request.
        std::vector<Device> taking;
        for (auto it = quietUntil_.begin(); it != quietUntil_.end();) {
            if (it->second <= now) {
                it = quietUntil_.erase(it);
                continue;
            }
            // The list is copied just when some device is quiet. Marking the copy silent leaves
            // the behaviour in devices_ as it was, ready for when the delay is over.
            if (taking.empty()) taking = devices_;
            taking[it->first].behaviour.silent = true;
            ++it;
        }
        for (Outgoing& o : answerScan(taking.empty() ? devices_ : taking, ++junkSeed_, requests_)) {
            // The delay is read before o is moved into the queue. Equal due times keep their order
            // of insertion in a multimap, so answers with the same delay leave in the order
            // answerScan gave them.
            auto due = now + std::chrono::milliseconds(o.delayMs);
            pending_.emplace(due, Pending{to, std::move(o)});
        }
    }

    void setAddress(const uint8_t* data) {
        std::array<uint8_t, 6> mac;
        std::array<uint8_t, 4> mask;
        std::copy(data, data + 6, mac.begin());
        const Ipv4Address address = Ipv4Address::fromBytes(data + 6);
        std::copy(data + 10, data + 14, mask.begin());
        const int prefix = prefixFromMask(mask);
        const std::string maskText = Ipv4Address::fromBytes(mask).text();
        bool known = false;
        std::vector<std::pair<size_t, Device>> twins;  // each before its device
        for (size_t index = 0; index < devices_.size(); ++index) {
            Device& d = devices_[index];
            if (d.mac != mac) continue;
            known = true;
            const Ipv4Address old = Ipv4Address::fromBytes(d.address);
            std::string line = "set-address mac=" + macText(mac.data()) + " old=" + old.text() +
                               "/" + std::to_string(d.prefix) + " new=" + address.text() + "/" +
                               std::to_string(prefix) + " mask=" + maskText;
            if (prefix < 0) {
                record_.line("event", line + " refused=mask-not-contiguous");
                continue;
            }
            std::string error;
            if (d.behaviour.falseMove) {
                // The device stays, and a twin answers with its MAC at the new address.
                Device twin = d;
                twin.address = address.bytes();
                twin.prefix = prefix;
                twin.behaviour.falseMove = false;
                if (options_.manageAddresses && !addresses_.hold(address, prefix, &error))
                    record_.line("event", "error " + error);
                twins.emplace_back(index, std::move(twin));
                record_.line("event", line + " false-move");
                continue;
            }
            if (options_.manageAddresses) {
                if (!addresses_.release(old, d.prefix, &error))
                    record_.line("event", "error " + error);
                if (!addresses_.hold(address, prefix, &error))
                    record_.line("event", "error " + error);
            }
            d.address = address.bytes();
            d.prefix = prefix;
            if (d.behaviour.applyDelayMs > 0) {
                quietUntil_[index] =
                    Clock::now() + std::chrono::milliseconds(d.behaviour.applyDelayMs);
                line += " quiet-ms=" + std::to_string(d.behaviour.applyDelayMs);
            }
            record_.line("event", line);
        }
        // The twins join the list once this command has passed, each just before its
        // device, so that it answers first (a later command moves them as any device).
        for (auto it = twins.rbegin(); it != twins.rend(); ++it) {
            devices_.insert(devices_.begin() + static_cast<std::ptrdiff_t>(it->first),
                            std::move(it->second));
            // Devices still quiet after a change keep their quiet time under their numbers.
            std::map<size_t, Clock::time_point> quiet;
            for (const auto& [index, until] : quietUntil_)
                quiet.emplace(index >= it->first ? index + 1 : index, until);
            quietUntil_ = std::move(quiet);
        }
        if (!known) {
            record_.line("event", "set-address-unknown-mac mac=" + macText(mac.data()) +
                                      " new=" + address.text() + " mask=" + maskText);
        }
    }

    // Reached through SIGUSR1; the number in front is the device's current index in devices_.
    void dumpDevices() {
        for (size_t i = 0; i < devices_.size(); ++i)
            record_.line("device", std::to_string(i) + " " + describeDevice(devices_[i]));
    }

    // Sends every datagram that is due, in batches, each from its device's address.
    void sendDue() {
        constexpr size_t BATCH = 256;
        // Read once, so an answer that falls due while sending waits for the next round and the
        // loop has a fixed end.
        auto now = Clock::now();
        while (!pending_.empty() && pending_.begin()->first <= now) {
            // One sendmmsg call uses one socket, so a batch holds a single source port. Due order
            // is kept: ports 5000, 5000, 6000, 5000 make three batches, not two.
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
            // The vectors get their full size before any pointer into them is taken, because
            // growing them later could move the elements that the headers refer to.
            msgs.resize(batch.size());
            iovs.resize(batch.size());
            controls.resize(batch.size());
            for (size_t i = 0; i < batch.size(); ++i) {
                Pending& p = batch[i];
                iovs[i] = {p.out.bytes.data(), p.out.bytes.size()};
                controls[i].fill(0);
                msghdr& m = msgs[i].msg_hdr;
                m = messageOver(p.to, iovs[i], controls[i].data(), controls[i].size());
                cmsghdr* c = CMSG_FIRSTHDR(&m);
                c->cmsg_level = IPPROTO_IP;
                c->cmsg_type = IP_PKTINFO;
                c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
                in_pktinfo info{};
                // In a sent message ipi_spec_dst selects the source address. The interface index
                // stays 0, which leaves the choice of interface to routing.
                info.ipi_spec_dst.s_addr = Ipv4Address::fromBytes(p.out.from).networkOrder();
                std::memcpy(CMSG_DATA(c), &info, sizeof info);
            }
            int fd = socketFor(port);
            // The batch has already left the queue, so its answers are dropped; socketFor has
            // recorded why.
            if (fd < 0) continue;
            size_t done = 0;
            while (done < batch.size()) {
                // The call may send fewer than asked: with 256 waiting and 100 sent, done becomes
                // 100 and the next call starts there. It returns an error only when the first
                // message fails, so the error belongs to batch[done].
                int r = ::sendmmsg(fd, msgs.data() + done,
                                   static_cast<unsigned>(batch.size() - done), 0);
                if (r < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EAGAIN || errno == ENOBUFS) {
                        // The send buffer is full, so it waits for room, at most 100 ms at a time,
                        // and then tries the same datagram again.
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
                    // Covers just the datagrams this call sent, so a retry after a partial send
                    // does not record any twice.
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
    Fd control_;
    std::string controlText_;
    // Open sockets by local port. The main one is polled; the others serve for sending.
    std::map<uint16_t, Fd> sockets_;
    // Ordered by due time, so the first entry gives both the poll timeout and the next datagram to
    // send.
    std::multimap<Clock::time_point, Pending> pending_;
    uint32_t junkSeed_ = 0;
    uint32_t requests_ = 0;  // scan requests received
    // Devices (by index) taking a new address, silent until then.
    std::map<size_t, Clock::time_point> quietUntil_;
};

}  // namespace

bool inInitialNetworkNamespace() {
    struct stat self {};
    // When the process cannot look at its own namespace the answer is true, so doubt counts as
    // being in the initial one.
    if (::stat("/proc/self/ns/net", &self) != 0) return true;
    // A namespace made by `ip netns add` (as the lab does) is pinned under /run/netns.
    if (DIR* dir = ::opendir("/run/netns")) {
        bool named = false;
        while (dirent* e = ::readdir(dir)) {
            struct stat pinned {};
            std::string path = std::string("/run/netns/") + e->d_name;
            // Two paths lead to the same namespace when inode and device both match. The loop runs
            // on after a match so that the directory is closed in one place.
            if (e->d_name[0] != '.' && ::stat(path.c_str(), &pinned) == 0 &&
                pinned.st_ino == self.st_ino && pinned.st_dev == self.st_dev)
                named = true;
        }
        ::closedir(dir);
        // Decided before process 1 is looked at, so a pinned namespace gives false even when
        // process 1 is in it as well.
        if (named) return false;
    }
    struct stat init {};
    // Reading the namespace of process 1 may need privileges; when it fails, the answer is again
    // true.
    if (::stat("/proc/1/ns/net", &init) != 0) return true;
    return self.st_ino == init.st_ino && self.st_dev == init.st_dev;
}

// Blocks until a stop signal or an error that ends the server. The result fits a process exit
// status: 0 after a normal stop, 1 after a failure.
int runServer(std::vector<Device> devices, const ServerOptions& options) {
    Server server(std::move(devices), options);
    return server.run();
}

}  // namespace sim
