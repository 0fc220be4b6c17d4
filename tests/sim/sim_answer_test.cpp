// The datagrams the simulated devices send, byte for byte, for every behaviour.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Ipv4Address.h"
#include "SimDevice.h"
#include "SimDeviceList.h"

namespace {

using sim::Device;
using sim::Outgoing;

// FNV-1a over everything a datagram carries: source, port, delay and bytes.
class Digest {
  public:
    // Order matters: each byte is XORed in before the multiply, so the same bytes in another order
    // give another value. The product wraps modulo 2^64, which unsigned arithmetic defines. With n
    // of 0 the value stays as it was.
    void add(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3ull;
    }
    // Feeds a number as four bytes, highest first, whatever the host's byte order, so the digests
    // in the table hold on any machine. Port 7011 goes in as 00 00 1B 63.
    void add(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        add(b, 4);
    }
    uint64_t value() const { return value_; }

  private:
    // The 64-bit FNV offset basis. With no datagram nothing is added, so the rows that expect 0
    // datagrams ("silent", "hostile-only", "scans=1") list this very number as their digest.
    uint64_t value_ = 0xCBF29CE484222325ull;
};

// One line per datagram in sending order, used only in the failure message. The hex stops after 48
// bytes and the full length follows: 5000 bytes show as 48 and then "... (5000 bytes)", while a
// datagram of 42 shows whole.
std::string render(const std::vector<Outgoing>& out) {
    std::string text;
    for (const Outgoing& o : out) {
        text += "  +" + std::to_string(o.delayMs) + "ms " + Ipv4Address::fromBytes(o.from).text() +
                ":" + std::to_string(o.fromPort) + " " +
                sim::hexText(o.bytes.data(), std::min<size_t>(o.bytes.size(), 48)) +
                (o.bytes.size() > 48 ? "... (" + std::to_string(o.bytes.size()) + " bytes)" : "") +
                "\n";
    }
    return text;
}

// Three devices (10.0.0.1-3, MACs 02-00-00-00-00-00 onwards, names Sim-0..2), each with
// the behaviour, answering the second scan request. Each row holds the number of
// datagrams, their bytes and a digest of everything sent; a failure shows the row as it
// now is and the datagrams.
TEST(SimAnswer, EveryBehaviourSendsTheSameBytes) {
    struct Case {
        const char* behaviour;
        // The two counts tell what kind of change broke a row: "split" sends the plain reply's 126
        // bytes in 6 datagrams instead of 3, while "delay=800" keeps both counts and differs in
        // the digest alone.
        size_t datagrams;
        size_t bytes;
        uint64_t digest;
    };
    // Rows that must equal plain behaviour repeat the digest of the empty one: "split=0",
    // "oversize=20" and "scans=2". Counts cover all three devices: "flood=7" at two per datagram
    // takes four datagrams a device, and 12 plus the 3 replies make 15.
    const Case cases[] = {
        {"", 3, 126, 0xFCF86194733767D4ull},
        {"delay=800", 3, 126, 0xF5CA65A1609A71FFull},
        {"silent", 0, 0, 0xCBF29CE484222325ull},
        {"split", 6, 126, 0x7E32FAB18AD6F7A5ull},
        {"split=5", 6, 126, 0xA4F57A7CFE90A0A5ull},
        {"split=0", 3, 126, 0xFCF86194733767D4ull},
        {"split=200", 6, 126, 0x4DF5BDD171017D89ull},
        {"several-frames", 1, 126, 0x894FBDB30BAAEEABull},
        {"several-frames,group=2", 2, 126, 0x4F9347079915F0A5ull},
        {"shared-packet", 1, 110, 0x202F5758DB83471Dull},
        {"shared-packet,group=2", 2, 118, 0x8396BB31319EA59Dull},
        {"bad-checksum", 3, 126, 0x6EF5AD4734FE8866ull},
        {"zero-length", 3, 150, 0x7C974F32DF69562Eull},
        {"unknown-var", 3, 141, 0xD235C0D7C5FE4F55ull},
        {"unknown-var=0x7f", 3, 141, 0x2E003F4AF5BC96DDull},
        {"truncated-var", 3, 102, 0x6CC02FD68EE87C8Eull},
        {"stray", 3, 135, 0x701E4A0E07767952ull},
        {"stray=2", 3, 132, 0xD665CAE8989D87F4ull},
        {"oversize", 3, 15000, 0x47AD2AD1840B29D3ull},
        {"oversize=100", 3, 300, 0xA403F35C5DA3FC38ull},
        {"oversize=20", 3, 126, 0xFCF86194733767D4ull},
        {"module-list", 6, 159, 0x4E28EB1B01427188ull},
        {"module-list=0a0b", 6, 156, 0x31BC0AAFE1174FABull},
        {"module-details", 6, 231, 0x484E787FD07B64E9ull},
        {"no-mac", 3, 105, 0x15452C303739F9A4ull},
        {"mac-of=1", 3, 126, 0x0A78ACB15F057D1Eull},
        {"junk-flood=3", 12, 702, 0xB96A281EE8ECE58Aull},
        {"junk-flood=2;junk-size=5", 9, 156, 0xD511A5759D8FBBACull},
        {"from-port=7011", 3, 126, 0xBB4054BD34491543ull},
        {"repeat=2", 6, 252, 0xC92B1C701E2E9BADull},
        {"hostile-only", 0, 0, 0xCBF29CE484222325ull},
        {"hostile-only;junk-flood=2", 6, 384, 0x9E6DFB8CE32C6F59ull},
        {"scans=1", 0, 0, 0xCBF29CE484222325ull},
        {"scans=2", 3, 126, 0xFCF86194733767D4ull},
        {"flood=9", 30, 1086, 0x175E171D09BB4A24ull},
        {"flood=5;flood-kind=bad-checksum", 18, 756, 0x2FB0E980F015AD91ull},
        {"flood=7;flood-kind=other-type;flood-per-datagram=2", 15, 1008, 0x534EC74132EC2042ull},
        {"flood=4;flood-kind=zero-length;flood-per-datagram=3", 9, 222, 0x376366350591CB38ull},
        {"flood=10;flood-kind=unknown-var", 33, 1536, 0xD1F74785FFA1F6B1ull},
        {"flood=4;flood-spread=100", 15, 543, 0xDBF50D6E828DE379ull},
        {"huge-frame=100;chunk=30", 15, 450, 0xDFA369C8906E9F3Bull},
        {"huge-frame", 54, 196755, 0xF6C41524F2B6593Dull},
        {"lone-header", 6, 144, 0x9C73186666038CDEull},
        {"lone-header=10", 6, 144, 0xF2875BF1DF8ABE66ull},
        {"hostile-only;module-flood=2;module-size=10;chunk=8", 18, 108, 0x116CAA38007CA2E9ull},
        {"split;stray=3;zero-length;oversize=120;delay=5", 6, 360, 0x5C2220FCCCD2C15Cull},
        {"hostile-only;flood=3;huge-frame=40;chunk=16;lone-header=0;repeat=2", 42, 876,
         0xB73CA965615D9495ull},
        {"module-list;module-details;split=10;repeat=2;from-port=7012", 24, 528,
         0xE52C2CB917C1B5FDull},
    };
    // The devices are built anew for each row, so no behaviour carries over into the next.
    for (const Case& c : cases) {
        std::vector<Device> devices;
        std::string error;
        // A failed ASSERT leaves the whole test, so the rows after it do not run.
        ASSERT_TRUE(
            sim::generateDevices(3, "10.0.0.1/8", "02-00-00-00-00-00", {}, devices, &error));
        for (Device& d : devices)
            ASSERT_TRUE(sim::applyBehaviourText(c.behaviour, d.behaviour, &error)) << error;
        // Takes the whole list, so it waits until the loop above has given every device its
        // behaviour.
        ASSERT_TRUE(sim::resolveMacReferences(devices, &error)) << error;
        // The 2 is the scan request's number, on which the "scans" rows turn: "scans=1" expects
        // nothing here, "scans=2" the full reply.
        const std::vector<Outgoing> out = sim::answerScan(devices, 7, 2);
        Digest digest;
        size_t bytes = 0;
        for (const Outgoing& o : out) {
            digest.add(o.from.data(), 4);
            digest.add(o.fromPort);
            digest.add(static_cast<uint32_t>(o.delayMs));
            // The length goes in ahead of the bytes, and the fields before it have a fixed width,
            // so where one datagram ends and the next begins counts too.
            digest.add(static_cast<uint32_t>(o.bytes.size()));
            digest.add(o.bytes.data(), o.bytes.size());
            bytes += o.bytes.size();
        }
        char line[160];
        // Written in the table's own form, so an intended change can be taken over by pasting the
        // line. The cast matches %llX where uint64_t is another type of the same width.
        std::snprintf(line, sizeof line, "{\"%s\", %zu, %zu, 0x%016llXull},", c.behaviour,
                      out.size(), bytes, static_cast<unsigned long long>(digest.value()));
        // Must stand before the checks: the trace is attached to failures from here to the end of
        // this pass of the loop.
        SCOPED_TRACE(std::string("now: ") + line + "\n" + render(out));
        // EXPECT rather than ASSERT, so one failing row still reports all its differences and the
        // rows after it run.
        EXPECT_EQ(out.size(), c.datagrams);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(digest.value(), c.digest);
    }
}

}  // namespace
