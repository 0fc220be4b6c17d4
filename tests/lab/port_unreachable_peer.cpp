// A peer for a lab segment that answers every broadcast to a UDP port with an ICMP
// port-unreachable that quotes it, as a host with a firewall that rejects would (the
// kernel itself never answers a broadcast so). It runs in a segment namespace beside
// tarvik-sim, which needs no address of its own there, and stops by itself:
//
//   port_unreachable_peer PORT SOURCE COUNT SECONDS
//
// SOURCE is the address the port-unreachables come from (written into their IP header).
// Answers at most COUNT broadcasts, each with two port-unreachables (one at once, one
// 20 ms later, so that one also lands among the devices' replies), and ends after
// COUNT answers or SECONDS. Prints "ready" once it listens, and one line per answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Closes a descriptor on every path.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

uint16_t checksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += (uint32_t(data[i]) << 8) | data[i + 1];
    if (length % 2 != 0) sum += uint32_t(data[length - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// The port-unreachable from source to target for the datagram in packet (its IP header
// and what follows): an IP header (the system fills in its length and checksum), the
// ICMP header, the quoted IP header and the first 8 bytes after it.
std::vector<uint8_t> portUnreachableFor(const uint8_t* packet, size_t headerLength, in_addr source,
                                        in_addr target) {
    constexpr size_t kIp = 20;
    std::vector<uint8_t> message(kIp + 8 + headerLength + 8, 0);
    message[0] = 0x45;  // IPv4, 5 words
    message[8] = 64;    // time to live
    message[9] = IPPROTO_ICMP;
    std::memcpy(message.data() + 12, &source, 4);
    std::memcpy(message.data() + 16, &target, 4);
    uint8_t* icmp = message.data() + kIp;
    icmp[0] = ICMP_DEST_UNREACH;
    icmp[1] = ICMP_PORT_UNREACH;
    std::memcpy(icmp + 8, packet, headerLength + 8);
    const uint16_t sum = checksum(icmp, message.size() - kIp);
    icmp[2] = static_cast<uint8_t>(sum >> 8);
    icmp[3] = static_cast<uint8_t>(sum & 0xFF);
    return message;
}

}  // namespace

int main(int argc, char** argv) {
    in_addr source{};
    if (argc != 5 || ::inet_pton(AF_INET, argv[2], &source) != 1) {
        std::fprintf(stderr, "usage: port_unreachable_peer PORT SOURCE COUNT SECONDS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[3]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));

    // A raw UDP socket sees a copy of every UDP datagram that arrives, broadcasts too.
    const Descriptor udp(::socket(AF_INET, SOCK_RAW, IPPROTO_UDP));
    const Descriptor icmp(::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP));
    const int on = 1;
    if (udp.get() < 0 || icmp.get() < 0 ||
        ::setsockopt(icmp.get(), IPPROTO_IP, IP_HDRINCL, &on, sizeof on) != 0) {
        std::perror("port_unreachable_peer: raw socket");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int answered = 0;
    uint8_t packet[65536];
    while (answered < count && std::chrono::steady_clock::now() < end) {
        pollfd wait{udp.get(), POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        const ssize_t length = ::recv(udp.get(), packet, sizeof packet, 0);
        if (length < static_cast<ssize_t>(sizeof(iphdr))) continue;
        iphdr ip;
        std::memcpy(&ip, packet, sizeof ip);
        const size_t headerLength = size_t(ip.ihl) * 4;
        if (static_cast<size_t>(length) < headerLength + sizeof(udphdr)) continue;
        udphdr header;
        std::memcpy(&header, packet + headerLength, sizeof header);
        if (ip.daddr != INADDR_BROADCAST || ntohs(header.uh_dport) != port) continue;

        sockaddr_in sender{};
        sender.sin_family = AF_INET;
        sender.sin_addr.s_addr = ip.saddr;
        const std::vector<uint8_t> message =
            portUnreachableFor(packet, headerLength, source, sender.sin_addr);
        for (int copy = 0; copy < 2; ++copy) {
            if (copy > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (::sendto(icmp.get(), message.data(), message.size(), 0,
                         reinterpret_cast<const sockaddr*>(&sender), sizeof sender) < 0)
                std::perror("port_unreachable_peer: sendto");
        }
        ++answered;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
        std::printf("port-unreachable to %s:%d\n", text, ntohs(header.uh_sport));
        std::fflush(stdout);
    }
    return 0;
}
