#include "LabFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "InternetChecksum.h"
#include "Ipv4Address.h"
#include "ScanTarvikModule.h"

#ifndef VELMORA_SOURCE_DIR
#error "VELMORA_SOURCE_DIR must name the source tree"
#endif
#ifndef VELMORA_BINARY_DIR
#error "VELMORA_BINARY_DIR must name the build tree"
#endif

namespace lab {

namespace {

using Clock = std::chrono::steady_clock;

// Labs of this process still up, for the signal and exit clean-up. Plain arrays:
// the signal handler may only read them.
constexpr int MAX_LABS = 16;
constexpr size_t NAME_SIZE = 32;
char g_labNames[MAX_LABS][NAME_SIZE];
pid_t g_labOwners[MAX_LABS];  // a forked child does not remove its parent's labs
char g_script[4096];
volatile sig_atomic_t g_cleaning = 0;

void removeLabsNow() {
    if (g_cleaning) return;
    g_cleaning = 1;
    for (int i = 0; i < MAX_LABS; ++i) {
        char* name = g_labNames[i];
        if (name[0] == '\0' || g_labOwners[i] != getpid()) continue;
        pid_t child = fork();
        if (child == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
            execl("/bin/bash", "bash", g_script, "down", "--name", name,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (child > 0) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        name[0] = '\0';
    }
    g_cleaning = 0;
}

void onFatalSignal(int signo) {
    removeLabsNow();
    signal(signo, SIG_DFL);
    raise(signo);
}

void installCleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::snprintf(g_script, sizeof g_script, "%s", LabFixture::scriptPath().c_str());
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGQUIT}) {
        struct sigaction a {};
        a.sa_handler = onFatalSignal;
        sigemptyset(&a.sa_mask);
        a.sa_flags = SA_RESETHAND;
        sigaction(s, &a, nullptr);
    }
    std::atexit(removeLabsNow);
}

int registerLab(const std::string& name) {
    for (int i = 0; i < MAX_LABS; ++i) {
        if (g_labNames[i][0] == '\0') {
            std::snprintf(g_labNames[i], NAME_SIZE, "%s", name.c_str());
            g_labOwners[i] = getpid();
            return i;
        }
    }
    return -1;
}

void unregisterLab(const std::string& name) {
    for (auto& n : g_labNames)
        if (name == n) n[0] = '\0';
}

// Runs argv (no shell), collecting stdout and stderr. Exit status, or -1.
int runCommand(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char buffer[4096];
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = text;
    if (timedOut || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string joinArgs(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) {
        if (!s.empty()) s += ' ';
        s += a;
    }
    return s;
}

}  // namespace

bool LabFixture::haveRoot() { return geteuid() == 0; }

const char* LabFixture::skipMessage() {
    return "lab test skipped: needs root to build private network namespaces "
           "(run the suite as root, e.g. sudo scripts/test)";
}

std::string LabFixture::scriptPath() { return std::string(VELMORA_SOURCE_DIR) + "/scripts/lab"; }

std::string LabFixture::buildDir() {
    const char* env = std::getenv("VELMORA_BUILD_DIR");
    return env && *env ? env : VELMORA_BINARY_DIR;
}

LabFixture::LabFixture(const LabOptions& options) : segments_(options.segments) {
    if (!haveRoot()) {
        error_ = skipMessage();
        return;
    }
    installCleanup();
    static bool collected = false;
    if (!collected) {
        collected = true;
        runCommand({"/bin/bash", scriptPath(), "gc"}, nullptr, 60000);
    }
    static int counter = 0;
    name_ = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    if (registerLab(name_) < 0) {
        error_ = "too many labs at once in one process";
        return;
    }
    std::vector<std::string> args = {"up",
                                     "--segments",
                                     std::to_string(options.segments),
                                     "--devices-per-segment",
                                     std::to_string(options.devicesPerSegment),
                                     "--owner-pid",
                                     std::to_string(getpid())};
    for (const auto& f : options.deviceFiles) args.insert(args.end(), {"--device-file", f});
    for (const auto& r : options.ranges) args.insert(args.end(), {"--range", r});
    if (!options.simArgs.empty())
        args.insert(args.end(), {"--sim-args", joinArgs(options.simArgs)});
    std::string output;
    if (runLab(args, &output) != 0) {
        error_ = "scripts/lab up failed: " + output;
        unregisterLab(name_);
        return;
    }
    std::string infoText;
    if (runLab({"info"}, &infoText) != 0) {
        error_ = "scripts/lab info failed: " + infoText;
        return;
    }
    std::istringstream lines(infoText);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) info_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    ok_ = true;
}

LabFixture::~LabFixture() {
    if (name_.empty() || !haveRoot()) return;
    runLab({"down"});
    unregisterLab(name_);
}

int LabFixture::runLab(const std::vector<std::string>& args, std::string* output) const {
    std::vector<std::string> argv = {"/bin/bash", scriptPath()};
    argv.push_back(args.at(0));
    argv.insert(argv.end(), {"--name", name_});
    if (args[0] == "up") argv.insert(argv.end(), {"--build-dir", buildDir()});
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return runCommand(argv, output, 300000);
}

std::string LabFixture::info(const std::string& key) const {
    for (const auto& [k, v] : info_)
        if (k == key) return v;
    return {};
}

std::string LabFixture::pcNamespace() const { return info("pc_ns"); }
std::string LabFixture::segmentNamespace(int k) const {
    return info("seg" + std::to_string(k) + "_ns");
}
std::string LabFixture::pcInterface(int k) const {
    return info("seg" + std::to_string(k) + "_pc_interface");
}
std::string LabFixture::pcAddress(int k) const {
    return info("seg" + std::to_string(k) + "_pc_address");
}
std::string LabFixture::recordPath(int k) const {
    return info("seg" + std::to_string(k) + "_record");
}

std::vector<std::string> LabFixture::recordLines(int k, std::string_view contains) const {
    std::vector<std::string> lines;
    std::ifstream in(recordPath(k));
    std::string line;
    while (std::getline(in, line)) {
        if (contains.empty() || line.find(contains) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

bool LabFixture::waitForRecord(int k, std::string_view contains, int timeoutMs,
                               size_t count) const {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (recordLines(k, contains).size() >= count) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int LabFixture::runInPc(const std::vector<std::string>& argv, std::string* output,
                        int timeoutMs) const {
    std::vector<std::string> full = {"ip", "netns", "exec", pcNamespace()};
    full.insert(full.end(), argv.begin(), argv.end());
    return runCommand(full, output, timeoutMs);
}

bool LabFixture::restartSim(int k, const std::vector<std::string>& simArgs) {
    std::vector<std::string> args = {"sim", "--segment", std::to_string(k), "restart"};
    if (!simArgs.empty()) {
        args.push_back("--");
        args.insert(args.end(), simArgs.begin(), simArgs.end());
    }
    std::string output;
    if (runLab(args, &output) == 0) return true;
    error_ = "scripts/lab sim restart failed: " + output;
    return false;
}

NetnsGuard::NetnsGuard(const std::string& ns) {
    saved_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (saved_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0) ok_ = true;
    if (target >= 0) close(target);
}

NetnsGuard::~NetnsGuard() {
    if (ok_) setns(saved_, CLONE_NEWNET);
    if (saved_ >= 0) close(saved_);
}

std::vector<Reply> broadcastExchange(const std::string& localAddress, const ByteArray& request,
                                     int waitMs, size_t stopAfter, size_t receiveSize) {
    std::vector<Reply> replies;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return replies;
    int size = 64 * 1024 * 1024;
    if (setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(TARVIK_UDP_PORT);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        sendto(s, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
            static_cast<ssize_t>(request.size())) {
        close(s);
        return replies;
    }
    std::vector<uint8_t> buffer(receiveSize);
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (stopAfter == 0 || replies.size() < stopAfter) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        // Read everything queued before polling again.
        while (true) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t n = recvfrom(s, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) break;
            Reply r;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            r.from = text;
            r.fromPort = ntohs(from.sin_port);
            size_t got = std::min(static_cast<size_t>(n), buffer.size());
            r.truncated = static_cast<size_t>(n) > buffer.size();
            r.bytes.assign(buffer.begin(), buffer.begin() + static_cast<long>(got));
            replies.push_back(std::move(r));
        }
    }
    close(s);
    return replies;
}

std::vector<FoundDevice> decodeReplies(const std::vector<Reply>& replies) {
    TRKCScanTarvikDevice scanner(0);
    for (const Reply& r : replies) {
        scanner.receiveUDP_Datagram(r.bytes.data(), static_cast<int32_t>(r.bytes.size()), r.from,
                                    htons(r.fromPort), -1);
    }
    std::vector<FoundDevice> devices;
    for (const auto& d : scanner.deviceList) {
        devices.push_back({d->ipAddressText, d->macAddressText, d->typeText, d->firmwareVersionText,
                           d->hardwareVersionText, d->name});
    }
    return devices;
}

bool icmpEcho(const std::string& address, int timeoutMs) {
    int s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    uint8_t packet[8 + 32] = {};
    packet[0] = ICMP_ECHO;
    const uint16_t id = static_cast<uint16_t>(getpid());
    packet[4] = static_cast<uint8_t>(id >> 8);
    packet[5] = static_cast<uint8_t>(id);
    packet[7] = 1;
    for (size_t i = 8; i < sizeof packet; ++i) packet[i] = static_cast<uint8_t>('a' + i % 23);
    const uint16_t checksum = internetChecksum(packet, sizeof packet);
    packet[2] = static_cast<uint8_t>(checksum >> 8);
    packet[3] = static_cast<uint8_t>(checksum);
    bool answered = false;
    if (sendto(s, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!answered) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            uint8_t buffer[1500];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t n = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
            if (n < 20) continue;
            size_t ipHeader = static_cast<size_t>(buffer[0] & 0x0F) * 4;
            if (static_cast<size_t>(n) < ipHeader + 8) continue;
            const uint8_t* icmp = buffer + ipHeader;
            answered = from.sin_addr.s_addr == to.sin_addr.s_addr && icmp[0] == ICMP_ECHOREPLY &&
                       icmp[4] == packet[4] && icmp[5] == packet[5];
        }
    }
    close(s);
    return answered;
}

std::string addressPlus(const std::string& address, uint32_t n) {
    in_addr a{};
    inet_pton(AF_INET, address.c_str(), &a);
    a.s_addr = htonl(ntohl(a.s_addr) + n);
    char out[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, out, sizeof out);
    return out;
}

std::string generatedMac(int k, int i) {
    char text[18];
    std::snprintf(text, sizeof text, "02-56-4C-%02X-%02X-%02X", k, i >> 8, i & 0xFF);
    return text;
}

std::string hexOf(const ByteArray& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::array<uint8_t, 4> bytesOf(const std::string& address) {
    std::array<uint8_t, 4> b{};
    parseDottedQuad(address, b.data());
    return b;
}

}  // namespace lab
