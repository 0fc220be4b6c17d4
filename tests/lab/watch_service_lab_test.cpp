// velmora-cli watch as a service, against tarvik-sim in a lab: the service manager's
// states on a notify socket of the test's own; the structured entries on a journal
// socket of the test's own, in a private mount namespace (nothing reaches the
// machine's journal); Debian's prometheus-node-exporter serving the metrics file on
// the loopback of the lab's PC namespace, checked by promtool; and a hook that hangs
// while the events still come on time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "LabCli.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;
using lab::CliRun;

constexpr uid_t kUser = 1500;  // an unused uid and gid for the ordinary user

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A datagram socket of the test's own at a path, as a service manager's or a journal's.
class DatagramListener {
  public:
    explicit DatagramListener(const fs::path& path) : path_(path) {
        fs::remove(path_);
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::chmod(path_.c_str(), 0666) == 0;
        const int room = 8 << 20;
        if (ok_) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    }
    ~DatagramListener() {
        if (fd_ >= 0) ::close(fd_);
        fs::remove(path_);
    }
    DatagramListener(const DatagramListener&) = delete;
    DatagramListener& operator=(const DatagramListener&) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }

    // What has come, each datagram whole, waiting up to waitMs for the first.
    std::vector<std::string> take(int waitMs = 0) {
        std::vector<std::string> out;
        std::vector<char> buffer(1 << 20);
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, out.empty() ? waitMs : 0) <= 0) break;
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n < 0) break;
            out.emplace_back(buffer.data(), static_cast<size_t>(n));
        }
        return out;
    }

  private:
    fs::path path_;
    int fd_ = -1;
    bool ok_ = false;
};

// The fields of one entry of the journal's native protocol: "NAME=value\n", or for a
// value with a line feed "NAME\n", its length as 64 bits little-endian, the value, "\n".
std::vector<std::pair<std::string, std::string>> journalFields(const std::string& datagram) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (size_t at = 0; at < datagram.size();) {
        const size_t end = datagram.find('\n', at);
        if (end == std::string::npos) break;
        const std::string head = datagram.substr(at, end - at);
        const size_t equals = head.find('=');
        if (equals != std::string::npos) {
            fields.emplace_back(head.substr(0, equals), head.substr(equals + 1));
            at = end + 1;
            continue;
        }
        uint64_t length = 0;
        if (end + 9 > datagram.size()) break;
        std::memcpy(&length, datagram.data() + end + 1, 8);
        fields.emplace_back(head, datagram.substr(end + 9, length));
        at = end + 9 + length + 1;
    }
    return fields;
}

std::string fieldOf(const std::vector<std::pair<std::string, std::string>>& entry,
                    const std::string& name) {
    for (const auto& [key, value] : entry) {
        if (key == name) return value;
    }
    return "(none)";
}

class WatchServiceLab : public lab::HomeFolderTest {
  protected:
    // The home folder the ordinary user's own (where its journal goes).
    void giveHomeToUser() {
        ASSERT_EQ(::chown(home_.c_str(), kUser, kUser), 0);
        ::chmod(home_.c_str(), 0755);
    }
    // A live change to segment 0's devices once the simulator has received count
    // scan requests.
    static void afterRequests(const lab::LabFixture& lab, size_t count,
                              const std::string& command) {
        ASSERT_TRUE(lab.waitForRecord(0, "rx ", 20000, count)) << "no request " << count;
        std::string output;
        EXPECT_EQ(lab.runLab({"sim", "--segment", "0", "control", "--", command}, &output), 0)
            << output;
    }
};

TEST_F(WatchServiceLab, TellsItsServiceManagerReadyItsStatusAndThatItLives) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 3});
    DatagramListener manager(home_ / "notify");
    ASSERT_TRUE(manager.ok()) << std::strerror(errno);
    // A watchdog of 1.2 s: the loop must speak at least every 0.6 s, in its pauses too.
    CliRun r =
        runInPc(lab, {"NOTIFY_SOCKET=" + (home_ / "notify").string(), "WATCHDOG_USEC=1200000",
                      VELMORA_CLI, "watch", "--interval", "2", "--cycles", "3", "--wait", "300"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto said = manager.take(1000);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(),
              "READY=1\nSTATUS=scan 1: 3 answered, 0 vanished, 0 conflicts, 3 events\n"
              "WATCHDOG=1");
    size_t ready = 0, watchdogs = 0;
    for (const auto& s : said) {
        ready += has(s, "READY=1");
        watchdogs += has(s, "WATCHDOG=1");
    }
    EXPECT_EQ(ready, 1u);
    // One per cycle, and two in each pause of about 1.7 s.
    EXPECT_GE(watchdogs, 3u + 2u * 2u) << said.size();
    EXPECT_TRUE(has(said[said.size() - 2], "STATUS=scan 3: 3 answered, 0 vanished"))
        << said[said.size() - 2];
    EXPECT_EQ(said.back(), "STOPPING=1");
}

TEST_F(WatchServiceLab, EntriesReachAJournalSocketOfTheTestsOwnWithTheirFields) {
    // A name with a quote, a backslash, a line feed and ESC [ 2 J.
    LAB_OPEN(lab, lab::withDevice(1, 2,
                                  "mac=02-48-4F-53-54-01,addr=198.18.0.41/18,name_hex="
                                  "5122615C620A1B5B324A5A"));
    giveHomeToUser();
    const fs::path entriesFile = home_ / "entries";
    const fs::path outFile = home_ / "out";
    const std::string pcNamespace = "/run/netns/" + lab.pcNamespace();
    const std::string home = home_.string();
    const std::string cli = VELMORA_CLI;

    // A child of its own: the lab's PC namespace, a mount namespace of its own with a
    // fresh /run (the journal's socket there is this child's), the watch as an ordinary
    // user, every datagram to the socket kept in a file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int netns = ::open(pcNamespace.c_str(), O_RDONLY | O_CLOEXEC);
        if (netns < 0 || ::setns(netns, CLONE_NEWNET) != 0) ::_exit(101);
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(102);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(103);
        if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) ::_exit(104);
        ::umount2("/sys", MNT_DETACH);  // as ip netns exec: this namespace's devices
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr);
        ::mkdir("/run/systemd", 0755);
        ::mkdir("/run/systemd/journal", 0755);
        DatagramListener journal("/run/systemd/journal/socket");
        if (!journal.ok()) ::_exit(105);
        const pid_t watch = ::fork();
        if (watch == 0) {
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ::dup2(out, 1);
            const std::string user = std::to_string(kUser);
            const std::vector<std::string> argv = {"setpriv",
                                                   "--reuid=" + user,
                                                   "--regid=" + user,
                                                   "--clear-groups",
                                                   "env",
                                                   "-i",
                                                   "HOME=" + home,
                                                   "PATH=/usr/bin:/bin",
                                                   cli,
                                                   "watch",
                                                   "--journald",
                                                   "--interval",
                                                   "1",
                                                   "--cycles",
                                                   "2",
                                                   "--wait",
                                                   "300",
                                                   "--misses",
                                                   "1"};
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        std::ofstream kept(entriesFile, std::ios::binary);
        int status = 0;
        for (;;) {
            for (const auto& d : journal.take(100)) {
                const uint32_t n = static_cast<uint32_t>(d.size());
                kept.write(reinterpret_cast<const char*>(&n), sizeof n);
                kept << d;
            }
            if (::waitpid(watch, &status, WNOHANG) == watch) break;
        }
        for (const auto& d : journal.take(200)) {
            const uint32_t n = static_cast<uint32_t>(d.size());
            kept.write(reinterpret_cast<const char*>(&n), sizeof n);
            kept << d;
        }
        kept.close();
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 120);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "(101..105: the child's namespaces or socket)";

    std::vector<std::vector<std::pair<std::string, std::string>>> entries;
    {
        std::ifstream in(entriesFile, std::ios::binary);
        uint32_t n = 0;
        while (in.read(reinterpret_cast<char*>(&n), sizeof n)) {
            std::string d(n, '\0');
            in.read(d.data(), n);
            entries.push_back(journalFields(d));
        }
    }
    ASSERT_EQ(entries.size(), 3u);     // the three devices appeared, said once each
    const auto& hostile = entries[0];  // (first in MAC order)
    EXPECT_EQ(fieldOf(hostile, "MESSAGE_ID"), "9178c7d2da6e431890fd62d0e63033fe");
    EXPECT_EQ(fieldOf(hostile, "PRIORITY"), "6");
    EXPECT_EQ(fieldOf(hostile, "VELMORA_EVENT"), "appeared");
    EXPECT_EQ(fieldOf(hostile, "VELMORA_MAC"), "02-48-4F-53-54-01");
    EXPECT_EQ(fieldOf(hostile, "VELMORA_ADDRESS"), "198.18.0.41");
    EXPECT_EQ(fieldOf(hostile, "VELMORA_NETWORK"), lab.pcInterface(0));
    // The same text in every output: here control characters as "?", quote and
    // backslash as they are; in the line's name= quoted; in JSON escaped.
    EXPECT_EQ(fieldOf(hostile, "VELMORA_NAME"), "Q\"a\\b??[2JZ");
    EXPECT_TRUE(has(fieldOf(hostile, "MESSAGE"), "name=\"Q\\\"a\\\\b??[2JZ\""))
        << fieldOf(hostile, "MESSAGE");
    const std::string out = HomeFolderTest::slurp(outFile);
    EXPECT_TRUE(has(out, "name=\"Q\\\"a\\\\b??[2JZ\"")) << out;
    for (const auto& e : entries) {
        EXPECT_EQ(fieldOf(e, "SYSLOG_IDENTIFIER"), "velmora-cli");
        EXPECT_EQ(fieldOf(e, "CODE_FILE"), "(none)");
    }
}

// An HTTP GET from the calling thread's namespace: the body, empty on failure.
std::string httpGet(uint16_t port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                reply.append(buffer, static_cast<size_t>(n));
            }
        }
    }
    ::close(fd);
    const size_t body = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.0 200", 0) != 0 && reply.rfind("HTTP/1.1 200", 0) != 0) return {};
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

// A loopback port that nothing in the calling thread's namespace holds.
uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

TEST_F(WatchServiceLab, TheNodeExporterServesTheMetricsFileOnTheLabsLoopback) {
    const std::string exporter = lab::findProgram("prometheus-node-exporter");
    const std::string promtool = lab::findProgram("promtool");
    ASSERT_FALSE(exporter.empty()) << "scripts/deps.sh installs prometheus-node-exporter";
    ASSERT_FALSE(promtool.empty()) << "scripts/deps.sh installs prometheus (promtool)";
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 3});
    giveHomeToUser();
    // The watch writes its file where it may; the collector's folder links to it, as
    // the service's settings suggest.
    const fs::path metrics = home_ / "run";
    const fs::path textfiles = home_ / "textfiles";
    fs::create_directories(metrics);
    fs::create_directories(textfiles);
    ASSERT_EQ(::chown(metrics.c_str(), kUser, kUser), 0);
    fs::create_symlink(metrics / "velmora.prom", textfiles / "velmora.prom");

    // The watch as an ordinary user with no capability left to gain and no new
    // privileges, as the service runs it; one scan a second.
    CliRun watch;
    std::thread watching([&] {
        const std::string user = std::to_string(kUser);
        watch.code = lab.runInPc({"setpriv",
                                  "--reuid=" + user,
                                  "--regid=" + user,
                                  "--clear-groups",
                                  "--no-new-privs",
                                  "--inh-caps=-all",
                                  "--bounding-set=-all",
                                  "env",
                                  "-i",
                                  "PATH=/usr/bin:/bin",
                                  "HOME=" + home_.string(),
                                  VELMORA_CLI,
                                  "watch",
                                  "--interval",
                                  "1",
                                  "--cycles",
                                  "4",
                                  "--wait",
                                  "300",
                                  "--metrics-file",
                                  (metrics / "velmora.prom").string()},
                                 &watch.out, 60000, &watch.err);
    });
    uint16_t port = 0;
    {
        LAB_IN_PC(lab);
        port = freeLoopbackPort();
    }
    ASSERT_NE(port, 0);
    // The exporter in the PC namespace, on its loopback only; ended by its id.
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        const int log =
            ::open((home_ / "exporter.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, 1);
        ::dup2(log, 2);
        const std::vector<std::string> argv = {
            "ip",
            "netns",
            "exec",
            lab.pcNamespace(),
            exporter,
            "--web.listen-address=127.0.0.1:" + std::to_string(port),
            "--collector.disable-defaults",
            "--collector.textfile",
            "--collector.textfile.directory=" + textfiles.string()};
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // Once the watch has scanned twice, what the exporter serves.
    std::string body;
    ASSERT_TRUE(lab.waitForRecord(0, "rx ", 20000, 2));
    {
        LAB_IN_PC(lab);
        for (int i = 0; i < 100 && !has(body, "velmora_device_up"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            body = httpGet(port, "/metrics");
        }
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    watching.join();
    ASSERT_EQ(watch.code, 0) << watch.err;
    EXPECT_EQ(watch.err, "");
    ASSERT_TRUE(has(body, "velmora_device_up")) << HomeFolderTest::slurp(home_ / "exporter.log");
    for (int i = 0; i < 3; ++i) {
        const std::string mac = lab::generatedMac(0, i);
        EXPECT_TRUE(has(body, "velmora_device_up{mac=\"" + mac + "\",network=\"" +
                                  lab.pcInterface(0) + "\"} 1"))
            << mac << "\n"
            << body;
    }
    EXPECT_TRUE(has(body, "velmora_devices{network=\"" + lab.pcInterface(0) + "\"} 3")) << body;
    EXPECT_TRUE(has(body, "velmora_events_total{event=\"appeared\"} 3")) << body;
    EXPECT_TRUE(has(body, "\nnode_textfile_scrape_error 0\n")) << body;

    // Prometheus's own checker on what the exporter served.
    std::ofstream(home_ / "served.prom") << body;
    std::string said;
    const int checked = lab::runProgram(
        {"sh", "-c", promtool + " check metrics < \"$0\"", (home_ / "served.prom").string()},
        &said);
    EXPECT_EQ(checked, 0) << said;
}

TEST_F(WatchServiceLab, AHookThatHangsIsKilledWhileTheEventsStillComeOnTime) {
    LAB_OPEN(lab, {.segments = 1, .devicesPerSegment = 3});
    const std::string pids = (home_ / "hook-pids").string();
    CliRun watch;
    std::thread watching([&] {
        // Each run writes its process id, then hangs for half a minute.
        watch = runInPc(lab, {VELMORA_CLI, "watch", "--interval", "1", "--cycles", "5", "--wait",
                              "300", "--exec-timeout", "1", "--exec", "/bin/sh", "-c",
                              "echo $$ >>\"$0\"; exec sleep 30", pids});
    });
    // Each scan changes a name: an event a scan, while the hook's runs queue up.
    for (size_t k = 1; k <= 4; ++k) afterRequests(lab, k, "set 0 name=Name-" + std::to_string(k));
    watching.join();
    ASSERT_EQ(watch.code, 0) << watch.err;

    // The five scans a second apart, whatever the hooks did.
    std::vector<double> at;
    for (const auto& line : lab.recordLines(0, "rx ")) at.push_back(std::stod(line.substr(3)));
    ASSERT_EQ(at.size(), 5u);
    double widest = 0;
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_LT(at[i] - at[i - 1], 1.5) << "scan " << i + 1 << " came late";
        widest = std::max(widest, at[i] - at[i - 1]);
    }
    std::printf(
        "[ figures  ] 5 scans with --interval 1 beside a hook that hangs: widest gap "
        "%.3f s\n",
        widest);
    const auto lines = linesOf(watch.out);
    ASSERT_EQ(lines.size(), 7u) << watch.out;  // 3 appeared, then 4 changed
    // Each run killed at its second, said once with how many more; none left behind.
    EXPECT_TRUE(has(watch.err, "velmora-cli: the hook /bin/sh for appeared " +
                                   lab::generatedMac(0, 0) + ": killed after 1 s (--exec-timeout)"))
        << watch.err;
    EXPECT_TRUE(has(watch.err, "more events like it)")) << watch.err;
    const auto started = linesOf(HomeFolderTest::slurp(pids));
    EXPECT_EQ(started.size(), 7u);  // every event's run, the last ones after the scans
    for (const auto& pid : started) {
        EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "hook " << pid << " still runs";
    }
}

}  // namespace
