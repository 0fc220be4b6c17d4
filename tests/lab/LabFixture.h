// A private lab for tests: a PC network namespace and segment namespaces with a
// tarvik-sim in each (or a peer of the test's own), made by scripts/lab, the one
// builder of labs, with the options of LabOptions, under a name unique to this
// process, and removed by the destructor, and also when the process is ended by
// SIGINT, SIGTERM, SIGHUP or an abort. Labs left by test processes that died
// otherwise are removed the next time a LabFixture is made.
//
//   TEST(Something, Works) {
//       LAB_OPEN(lab, {.segments = 2, .devicesPerSegment = 3});  // root only; up, or fails
//       LAB_IN_PC(lab);                                   // this thread now in the PC
//       auto replies = lab::broadcastExchange(lab.pcAddress(0), buildScanRequest(), 500);
//   }
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Frame.h"

namespace lab {

// What scripts/lab up builds: element k of a list is for segment k. The PC's end of
// segment k's link holds the first address of its range.
struct LabOptions {
    int segments = 2;
    int devicesPerSegment = 3;  // generated devices per segment (0: no simulator)
    // JSON device file of segment k (instead of generated devices).
    std::vector<std::string> deviceFiles{};
    std::vector<std::string> ranges{};   // CIDR of segment k (default 198.18.64*k.0/18)
    std::vector<std::string> simArgs{};  // extra tarvik-sim arguments, every segment
    // The PC's end of segment k's link: its name (default labK) and its MAC (default
    // the kernel's choice).
    std::vector<std::string> interfaces{};
    std::vector<std::string> macs{};
    // The segment's end holds the PC's address + 1, for a peer of the test's own.
    bool peerAddress = false;
    std::vector<int> linkDown{};   // segments whose PC end stays administratively down
    std::vector<int> noCarrier{};  // segments whose own end stays down: no carrier at the PC
};

// The options of a lab with one device of the test's own (tarvik-sim's --device text)
// beside the generated ones, in every segment.
inline LabOptions withDevice(int segments, int devicesPerSegment, std::string device) {
    LabOptions options;
    options.segments = segments;
    options.devicesPerSegment = devicesPerSegment;
    options.simArgs = {"--device", std::move(device)};
    return options;
}

// A device that is silent for 1.5 s after it takes a new address, at 198.18.0.42.
inline constexpr const char* SLOW_DEVICE =
    "mac=02-48-4F-53-54-02,addr=198.18.0.42/18,name=Slow,behaviour=apply-delay=1500";

class LabFixture {
  public:
    explicit LabFixture(const LabOptions& options = {});
    ~LabFixture();
    LabFixture(const LabFixture&) = delete;
    LabFixture& operator=(const LabFixture&) = delete;

    // Running as root (namespaces need it).
    static bool haveRoot();
    // The message a test skips with when not root.
    static const char* skipMessage();
    // scripts/lab in the source tree, and the build folder that holds tarvik-sim.
    static std::string scriptPath();
    static std::string buildDir();

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    int segments() const { return segments_; }

    std::string pcNamespace() const;
    std::string segmentNamespace(int k) const;
    std::string pcInterface(int k) const;  // lab0, lab1, ...
    std::string pcAddress(int k) const;    // the PC's address on segment k
    std::string range(int k) const;        // segment k's network, CIDR
    std::string mask(int k) const;         // segment k's mask, dotted
    std::string peerAddress(int k) const;  // with LabOptions::peerAddress
    std::string recordPath(int k) const;

    // The lines of segment k's record, all or those containing text.
    std::vector<std::string> recordLines(int k, std::string_view contains = {}) const;
    // Waits (polling) until at least count record lines contain text.
    bool waitForRecord(int k, std::string_view contains, int timeoutMs, size_t count = 1) const;

    // Runs argv inside the PC namespace via `ip netns exec`; output gets stdout, and
    // stderr too unless errors takes it. Returns the exit status, -1 on failure or time-out.
    int runInPc(const std::vector<std::string>& argv, std::string* output = nullptr,
                int timeoutMs = 60000, std::string* errors = nullptr) const;
    // The same in segment k's namespace.
    int runInSegment(int k, const std::vector<std::string>& argv,
                     std::string* output = nullptr) const;
    // The PC's own packet filter drops what leaves through segment k's adapter for UDP
    // port 7010, so that a send there fails (EPERM); in the PC namespace only. nft's
    // exit status, its output in output.
    int dropScansOut(int k, std::string* output = nullptr) const;
    // Runs `scripts/lab ARGS` for this lab (name and build folder filled in).
    int runLab(const std::vector<std::string>& args, std::string* output = nullptr) const;

    // Restarts segment k's simulator with these arguments (devices and behaviours;
    // the record, interface and address management are always added). Empty: same
    // arguments as before.
    bool restartSim(int k, const std::vector<std::string>& simArgs = {});

  private:
    std::string info(const std::string& key) const;

    std::string name_;
    std::string error_;
    bool ok_ = false;
    int segments_ = 0;
    std::vector<std::pair<std::string, std::string>> info_;
};

// Runs argv (no shell) with stdin from /dev/null; output gets stdout, and stderr too
// unless errors takes it. Returns the exit status, -1 on failure or time-out.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               int timeoutMs = 60000, std::string* errors = nullptr);
// The full path of a program on PATH, empty when there is none.
std::string findProgram(const std::string& name);

// What NetnsGuard does when it cannot enter the namespace: report it (ok() is false)
// or end the process at once (for helpers that cannot report).
enum class IfFailed { Report, Abort };

// Moves the calling thread into a named network namespace (/run/netns/NAME) for its
// lifetime; sockets opened meanwhile stay in that namespace. ok() only when the thread
// is verifiably in that namespace; the process ends if the thread cannot return.
class NetnsGuard {
  public:
    explicit NetnsGuard(const std::string& ns, IfFailed ifFailed = IfFailed::Report);
    ~NetnsGuard();
    NetnsGuard(const NetnsGuard&) = delete;
    NetnsGuard& operator=(const NetnsGuard&) = delete;
    bool ok() const { return ok_; }

  private:
    int saved_ = -1;
    bool entered_ = false;
    bool ok_ = false;
};

// One received datagram.
struct Reply {
    std::string from;  // dotted quad
    uint16_t fromPort = 0;
    ByteArray bytes;
    bool truncated = false;  // longer than the receive buffer
};

// A test client in the calling thread's namespace: a UDP socket bound to localAddress
// (port 0), broadcast allowed, one datagram to 255.255.255.255:7010, then replies are
// read as they arrive for waitMs (or until stopAfter datagrams, if > 0). The receive
// buffer is large so that thousands of answers fit. receiveSize bounds one datagram.
std::vector<Reply> broadcastExchange(const std::string& localAddress, const ByteArray& request,
                                     int waitMs, size_t stopAfter = 0, size_t receiveSize = 65536);

// A device as the core's frame reader and decoder make it out of replies.
struct FoundDevice {
    std::string address;
    std::string macText;
    std::string typeText;
    std::string firmwareVersionText;
    std::string hardwareVersionText;
    std::string name;  // all 16 characters
};
// Hands the replies, in order, to the scanner's frame reader and returns its device list.
std::vector<FoundDevice> decodeReplies(const std::vector<Reply>& replies);

// One ICMP echo from the calling thread's namespace; true when answered in time.
bool icmpEcho(const std::string& address, int timeoutMs = 1000);

// The dotted quad n addresses after address.
std::string addressPlus(const std::string& address, uint32_t n);
// The MAC of generated device i on segment k: 02-56-4C-kk-ii-ii, at the PC's
// address on that segment + 1 + i.
std::string generatedMac(int k, int i);
// Bytes as the simulator's record writes them: lower-case hex, no blanks (sim::hexText).
std::string hexOf(const ByteArray& bytes);
// The four bytes of a dotted quad, as the frame code reads it.
std::array<uint8_t, 4> bytesOf(const std::string& address);

}  // namespace lab

#define LAB_SKIP_UNLESS_ROOT()                                                                \
    do {                                                                                      \
        if (!::lab::LabFixture::haveRoot()) GTEST_SKIP() << ::lab::LabFixture::skipMessage(); \
    } while (0)

// The opening of a lab test: skipped unless root, then `name`, a lab built with the
// options that follow (a LabOptions), which must be up for the test to go on.
#define LAB_OPEN(name, ...)              \
    LAB_SKIP_UNLESS_ROOT();              \
    ::lab::LabFixture name{__VA_ARGS__}; \
    ASSERT_TRUE(name.ok()) << name.error()

// The calling thread in the PC namespace of the lab `fixture` until the end of the
// scope; the test goes on only when it is there.
#define LAB_IN_PC(fixture)                               \
    ::lab::NetnsGuard labInPc_{(fixture).pcNamespace()}; \
    ASSERT_TRUE(labInPc_.ok()) << "not in " << (fixture).pcNamespace()
