/*
 * Builds network labs of namespaces through the scripts/lab shell script, runs programs in them
 * and talks to their simulated devices over raw and UDP sockets. A fixture registers its name,
 * runs the script's up, then reads info into key and value pairs from which the accessors answer.
 * Each script call and program run goes through runProgram, which captures output under a
 * deadline. The registered names are process-wide state, which lets a signal or exit handler take
 * down labs whose destructor did not run. The socket helpers work in the network namespace of the
 * calling thread, which NetnsGuard switches and restores.
 */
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
#include <sys/stat.h>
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
#include "SimDevice.h"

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
// Room for names like t4711_0. A longer name would be cut by registerLab, and unregisterLab would
// then no longer find it.
constexpr size_t NAME_SIZE = 32;
// An empty name marks a free slot.
char g_labNames[MAX_LABS][NAME_SIZE];
pid_t g_labOwners[MAX_LABS];  // a forked child does not remove its parent's labs
// Filled by installCleanup ahead of time, so that the signal handler need not build a string.
char g_script[4096];
volatile sig_atomic_t g_cleaning = 0;

// Runs the script's down for each lab this process still has registered, and waits for each before
// going on, so the labs are dealt with before the process ends. It is reached from the exit
// handler as well as from signals; the flag turns away a second entry, such as a signal that
// arrives during the exit clean-up.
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
            // A signal may interrupt the wait without the child having ended, so it is taken up
            // again.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // Freed whatever down returned: each lab gets one attempt here.
        name[0] = '\0';
    }
    g_cleaning = 0;
}

void onFatalSignal(int signo) {
    removeLabsNow();
    signal(signo, SIG_DFL);
    // The signal is blocked while its own handler runs, so this one takes effect when the handler
    // returns. With the default action back in place the process then ends by that signal, and its
    // parent sees the true cause.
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
        // The default action returns as soon as the handler is entered, so a repeat of the same
        // signal does not start the clean-up again.
        a.sa_flags = SA_RESETHAND;
        sigaction(s, &a, nullptr);
    }
    std::atexit(removeLabsNow);
}

// Takes the first free slot and records the calling process as the owner; -1 when all MAX_LABS
// slots are taken.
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

// Joins with single spaces and quotes nothing: {"--a", "1"} becomes "--a 1". A space inside an
// argument can't be told from a separator afterwards.
std::string joinArgs(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) {
        if (!s.empty()) s += ' ';
        s += a;
    }
    return s;
}

}  // namespace

// Runs argv, found through PATH, with stdin from /dev/null, and returns its exit code. The result
// is -1 when a pipe or the process could not be made, when the time ran out or when a signal ended
// the program; 127 also stands for a program that could not be started. Without errors, stderr
// goes into output together with stdout. Text read before a time-out is still handed over. argv
// must hold at least the program's name.
int runProgram(const std::vector<std::string>& argv, std::string* output, int timeoutMs,
               std::string* errors) {
    // One pipe for stdout, and one for stderr when it is kept apart.
    int pipes[2][2] = {{-1, -1}, {-1, -1}};
    const int streams = errors ? 2 : 1;
    for (int i = 0; i < streams; ++i) {
        // Close-on-exec keeps the pipe's own descriptors out of the program; the copies dup2 makes
        // below don't carry the flag and stay open as its stdout and stderr.
        if (pipe2(pipes[i], O_CLOEXEC) != 0) {
            // The first pipe may already be open when the second fails; -1 marks ends that were
            // never opened.
            for (auto& p : pipes)
                for (int fd : p)
                    if (fd >= 0) close(fd);
            return -1;
        }
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(pipes[0][1], STDOUT_FILENO);
        // With one stream the index is 0, the stdout pipe; with two it is 1, the pipe of its own.
        dup2(pipes[streams - 1][1], STDERR_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent's copies of the write ends must go, or the reads below would never see end of
    // file.
    for (int i = 0; i < streams; ++i) close(pipes[i][1]);
    if (child < 0) {
        for (int i = 0; i < streams; ++i) close(pipes[i][0]);
        return -1;
    }
    std::string text[2];
    bool reading[2] = {true, streams == 2};
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    // Ends at end of file on the pipes, not at the child's exit: a background process that
    // inherited the output keeps this loop going up to the deadline. Both pipes are read in turn
    // as data comes, since a program blocked on a full stderr pipe would never finish its stdout.
    while (reading[0] || reading[1]) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // poll skips an entry whose descriptor is -1 and reports no events for it, which drops a
        // finished or unused stream.
        pollfd p[2] = {{reading[0] ? pipes[0][0] : -1, POLLIN, 0},
                       {reading[1] ? pipes[1][0] : -1, POLLIN, 0}};
        int r = poll(p, 2, static_cast<int>(left.count()));
        // Nothing came or a signal interrupted the wait; the deadline is checked again at the top.
        if (r <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up too: what is left in the pipe is read first,
            // and only then does read return 0.
            if (!reading[i] || p[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(pipes[i][0], buffer, sizeof buffer);
            if (n <= 0)
                reading[i] = false;
            else
                text[i].append(buffer, static_cast<size_t>(n));
        }
    }
    for (int i = 0; i < streams; ++i) close(pipes[i][0]);
    // Must come before the wait, which has no time limit of its own.
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = text[0];
    if (errors) *errors = text[1];
    if (timedOut || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Looks through the folders of PATH in order and returns the first match, or an empty string. An
// empty entry means the current folder, as in a shell: "/bin::/sbin" tries /bin, then ".", then
// /sbin.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string full = (folder.empty() ? "." : folder) + "/" + name;
        if (access(full.c_str(), X_OK) == 0) return full;
    }
    return {};
}

bool LabFixture::haveRoot() { return geteuid() == 0; }

const char* LabFixture::skipMessage() {
    return "lab test skipped: needs root to build private network namespaces "
           "(run the suite as root, e.g. sudo scripts/test)";
}

std::string LabFixture::scriptPath() { return std::string(VELMORA_SOURCE_DIR) + "/scripts/lab"; }

std::string LabFixture::buildDir() {
    const char* env = std::getenv("VELMORA_BUILD_DIR");
    // A variable that is set but empty counts as not set.
    return env && *env ? env : VELMORA_BINARY_DIR;
}

// Each early return leaves its reason in error_; ok_ is set only as the last step, once the lab is
// up and its info has been read.
LabFixture::LabFixture(const LabOptions& options) : segments_(options.segments) {
    if (!haveRoot()) {
        error_ = skipMessage();
        return;
    }
    installCleanup();
    // Once per process, before its first lab; the result is not looked at, so a failing gc does
    // not stop the lab.
    static bool collected = false;
    if (!collected) {
        collected = true;
        runProgram({"/bin/bash", scriptPath(), "gc"}, nullptr, 60000);
    }
    static int counter = 0;
    // The process id keeps parallel test programs apart and the counter keeps the labs of one
    // process apart: t4711_0, then t4711_1.
    name_ = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    // Registered before up runs, so that a signal in the middle of the build still leads to a down
    // for the half-made lab.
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
    for (const auto& i : options.interfaces) args.insert(args.end(), {"--interface", i});
    for (const auto& m : options.macs) args.insert(args.end(), {"--mac", m});
    if (options.peerAddress) args.push_back("--peer-address");
    for (int k : options.linkDown) args.insert(args.end(), {"--link-down", std::to_string(k)});
    for (int k : options.noCarrier) args.insert(args.end(), {"--no-carrier", std::to_string(k)});
    std::string output;
    if (runLab(args, &output) != 0) {
        error_ = "scripts/lab up failed: " + output;
        unregisterLab(name_);
        return;
    }
    std::string infoText;
    if (runLab({"info"}, &infoText) != 0) {
        error_ = "scripts/lab info failed: " + infoText;
        // The lab stays registered here, as it is up; the destructor takes it down.
        return;
    }
    std::istringstream lines(infoText);
    std::string line;
    while (std::getline(lines, line)) {
        // Split at the first equals sign, so a value may contain more of them: "a=b=c" gives key a
        // and value b=c. Lines without one are passed over.
        size_t eq = line.find('=');
        if (eq != std::string::npos) info_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    ok_ = true;
}

LabFixture::~LabFixture() {
    // The name is empty only when the constructor stopped for lack of root. After a failed up it
    // is set, and down is run for whatever was built.
    if (name_.empty() || !haveRoot()) return;
    runLab({"down"});
    unregisterLab(name_);
}

// Puts the lab's name right after the subcommand, which must be the first of args: {"info"}
// becomes /bin/bash, the script, info, --name, t4711_0. An empty args throws from at(0). The limit
// is 300000 ms, five minutes.
int LabFixture::runLab(const std::vector<std::string>& args, std::string* output) const {
    std::vector<std::string> argv = {"/bin/bash", scriptPath()};
    argv.push_back(args.at(0));
    argv.insert(argv.end(), {"--name", name_});
    if (args[0] == "up") argv.insert(argv.end(), {"--build-dir", buildDir()});
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return runProgram(argv, output, 300000);
}

// Gives the first value stored under the key, or an empty string when the key is not there, as for
// a segment the lab does not have or after a failed start. The accessors below pass that empty
// string on.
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
std::string LabFixture::range(int k) const { return info("seg" + std::to_string(k) + "_range"); }
std::string LabFixture::mask(int k) const { return info("seg" + std::to_string(k) + "_mask"); }
std::string LabFixture::peerAddress(int k) const {
    return info("seg" + std::to_string(k) + "_peer_address");
}
std::string LabFixture::recordPath(int k) const {
    return info("seg" + std::to_string(k) + "_record");
}

// Reads the record from its beginning on each call, so the result grows while the simulator
// writes. A file that can't be opened gives no lines, and an empty filter takes each line.
std::vector<std::string> LabFixture::recordLines(int k, std::string_view contains) const {
    std::vector<std::string> lines;
    std::ifstream in(recordPath(k));
    std::string line;
    while (std::getline(in, line)) {
        if (contains.empty() || line.find(contains) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Counts matches from the start of the record, not from the call: to wait for one more line after
// two are there, pass a count of 3. It looks before it checks the time, so a time-out of 0 still
// gets one look.
bool LabFixture::waitForRecord(int k, std::string_view contains, int timeoutMs,
                               size_t count) const {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (recordLines(k, contains).size() >= count) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Adds a packet filter rule in the PC namespace that drops UDP to the Tarvik port leaving by
// segment k's interface; other interfaces are not matched. The commands are one argument, since
// nft splits them at the semicolons itself and no shell is involved. add accepts a table and chain
// that already exist, so a call for a second segment just adds its rule.
int LabFixture::dropScansOut(int k, std::string* output) const {
    return runInPc({"nft",
                    "add table ip velmora; add chain ip velmora out { type filter hook output "
                    "priority 0; }; add rule ip velmora out oifname " +
                        pcInterface(k) + " udp dport " + std::to_string(TARVIK_UDP_PORT) + " drop"},
                   output);
}

int LabFixture::runInPc(const std::vector<std::string>& argv, std::string* output, int timeoutMs,
                        std::string* errors) const {
    std::vector<std::string> full = {"ip", "netns", "exec", pcNamespace()};
    full.insert(full.end(), argv.begin(), argv.end());
    return runProgram(full, output, timeoutMs, errors);
}

int LabFixture::runInSegment(int k, const std::vector<std::string>& argv,
                             std::string* output) const {
    std::vector<std::string> full = {"ip", "netns", "exec", segmentNamespace(k)};
    full.insert(full.end(), argv.begin(), argv.end());
    return runProgram(full, output);
}

bool LabFixture::restartSim(int k, const std::vector<std::string>& simArgs) {
    std::vector<std::string> args = {"sim", "--segment", std::to_string(k), "restart"};
    // The double dash sets the simulator's arguments apart from the script's own, and is left out
    // when there are none.
    if (!simArgs.empty()) {
        args.push_back("--");
        args.insert(args.end(), simArgs.begin(), simArgs.end());
    }
    std::string output;
    if (runLab(args, &output) == 0) return true;
    // Only the message changes; ok_ keeps telling how the lab's start went.
    error_ = "scripts/lab sim restart failed: " + output;
    return false;
}

// Moves the calling thread, and no other, into the named namespace. Threads it starts afterwards
// begin there too, while those already running stay where they were. The guard must therefore be
// destroyed on the thread that made it.
NetnsGuard::NetnsGuard(const std::string& ns, IfFailed ifFailed) {
    // thread-self rather than self, which would name the main thread's namespace.
    saved_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (saved_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0) {
        entered_ = true;
        // Where the thread is now is the namespace it was sent to.
        struct stat wanted {};
        struct stat now {};
        // Device and inode number together identify a namespace, so equal pairs show that the
        // thread has arrived.
        ok_ = fstat(target, &wanted) == 0 && stat("/proc/thread-self/ns/net", &now) == 0 &&
              wanted.st_dev == now.st_dev && wanted.st_ino == now.st_ino;
    }
    if (target >= 0) close(target);
    // Going on would run the test's network code in the wrong namespace.
    if (!ok_ && ifFailed == IfFailed::Abort) std::abort();
}

NetnsGuard::~NetnsGuard() {
    // Depends on entered_, not ok_: a thread that moved but failed the check must go back as well.
    // If it can't, the process ends, because later code on this thread would silently work inside
    // the lab.
    if (entered_ && setns(saved_, CLONE_NEWNET) != 0) std::abort();
    if (saved_ >= 0) close(saved_);
}

std::vector<Reply> broadcastExchange(const std::string& localAddress, const ByteArray& request,
                                     int waitMs, size_t stopAfter, size_t receiveSize) {
    std::vector<Reply> replies;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return replies;
    int size = 64 * 1024 * 1024;
    // The forced variant may exceed the system's limit but needs network administration rights;
    // the plain one is capped. A large buffer matters because many devices answer at once, and
    // datagrams that don't fit are dropped.
    if (setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    int one = 1;
    // Without this option the kernel refuses to send to a broadcast address.
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr =
        Ipv4Address::fromText(localAddress).value_or(Ipv4Address()).networkOrder();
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
    // The count is checked only between drains, so more replies than stopAfter can come back: with
    // stopAfter 1 and three queued, all three are returned.
    while (stopAfter == 0 || replies.size() < stopAfter) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        // Read everything queued before polling again.
        while (true) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            // MSG_TRUNC makes the call return the datagram's full length even when the buffer is
            // smaller. With a receiveSize of 64 and a datagram of 100 bytes, n is 100, 64 bytes
            // are kept and truncated is true.
            ssize_t n = recvfrom(s, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Only a negative result ends the drain; 0 is an empty datagram and counts as a reply.
            if (n < 0) break;
            Reply r;
            r.from = Ipv4Address::fromNetworkOrder(from.sin_addr.s_addr).text();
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

// Feeds the replies in order to the program's own scanner, so a test sees devices as the program
// would, and copies out the texts of the resulting list.
std::vector<FoundDevice> decodeReplies(const std::vector<Reply>& replies) {
    TRKCScanTarvikDevice scanner(0);
    for (const Reply& r : replies) {
        // fromPort was stored in host order; htons turns it back to the order in which recvfrom
        // gave it.
        scanner.receiveUDP_Datagram(r.bytes.data(), static_cast<int32_t>(r.bytes.size()), r.from,
                                    htons(r.fromPort));
    }
    std::vector<FoundDevice> devices;
    for (const auto& d : scanner.deviceList) {
        devices.push_back({d->ipAddressText, d->macAddressText, d->typeText, d->firmwareVersionText,
                           d->hardwareVersionText, d->name});
    }
    return devices;
}

// Sends one echo request and waits for its answer. The raw socket needs root or the matching
// capability; without it the result is false, the same as for no answer.
bool icmpEcho(const std::string& address, int timeoutMs) {
    int s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = Ipv4Address::fromText(address).value_or(Ipv4Address()).networkOrder();
    uint8_t packet[8 + 32] = {};
    packet[0] = ICMP_ECHO;
    // The low 16 bits of the process id: 70000 becomes 4464, sent as bytes 0x11 and 0x70.
    const uint16_t id = static_cast<uint16_t>(getpid());
    packet[4] = static_cast<uint8_t>(id >> 8);
    packet[5] = static_cast<uint8_t>(id);
    packet[7] = 1;
    // Filler: bytes 8 to 22 are the letters i to w, then the row starts again at a.
    for (size_t i = 8; i < sizeof packet; ++i) packet[i] = static_cast<uint8_t>('a' + i % 23);
    // Computed while the checksum field, bytes 2 and 3, is still zero, as ICMP requires; filled in
    // only afterwards.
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
            // A raw socket delivers the IP header too, at least 20 bytes. This also catches the -1
            // of a failed read.
            if (n < 20) continue;
            // The low four bits give the header's length in 32-bit words: 0x45 means 5 words, 20
            // bytes. Options make it longer, so the ICMP part has no fixed place.
            size_t ipHeader = static_cast<size_t>(buffer[0] & 0x0F) * 4;
            if (static_cast<size_t>(n) < ipHeader + 8) continue;
            const uint8_t* icmp = buffer + ipHeader;
            // The socket also receives ICMP meant for other programs, so sender, type and
            // identifier must all match before the answer counts.
            answered = from.sin_addr.s_addr == to.sin_addr.s_addr && icmp[0] == ICMP_ECHOREPLY &&
                       icmp[4] == packet[4] && icmp[5] == packet[5];
        }
    }
    close(s);
    return answered;
}

std::string addressPlus(const std::string& address, uint32_t n) {
    return (Ipv4Address::fromText(address).value_or(Ipv4Address()) + n).text();
}

// Segment and device number go into the last three bytes, the device number high byte first: k 1
// and i 300 give 02-56-4C-01-01-2C. k must stay below 256 and i below 65536, or the text outgrows
// the buffer and is cut. The leading 02 marks a locally administered address.
std::string generatedMac(int k, int i) {
    char text[18];
    std::snprintf(text, sizeof text, "02-56-4C-%02X-%02X-%02X", k, i >> 8, i & 0xFF);
    return text;
}

std::string hexOf(const ByteArray& bytes) { return sim::hexText(bytes.data(), bytes.size()); }

std::array<uint8_t, 4> bytesOf(const std::string& address) {
    std::array<uint8_t, 4> b{};
    parseDottedQuad(address, b.data());
    return b;
}

}  // namespace lab
