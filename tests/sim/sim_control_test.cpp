// Live changes to the simulated devices: each control command, what it does to the
// devices and to the addresses the simulator holds.
#include <gtest/gtest.h>

#include "SimControl.h"
#include "SimDeviceList.h"

namespace {

using Address = std::pair<std::array<uint8_t, 4>, int>;

std::vector<sim::Device> twoDevices() {
    std::vector<sim::Device> devices(2);
    EXPECT_TRUE(sim::parseDeviceText("mac=02-00-00-00-00-01,addr=10.0.0.5/24,name=One", {},
                                     devices[0], nullptr));
    EXPECT_TRUE(sim::parseDeviceText("mac=02-00-00-00-00-02,addr=10.0.0.6/24,name=Two", {},
                                     devices[1], nullptr));
    return devices;
}

TEST(SimControl, QuietAndAnswerSwitchADevicesReplies) {
    auto devices = twoDevices();
    sim::ControlEffect effect;
    ASSERT_TRUE(sim::applyControl("quiet 1", {}, devices, effect, nullptr));
    EXPECT_TRUE(devices[1].behaviour.silent);
    EXPECT_FALSE(devices[0].behaviour.silent);
    // The spaces before and after the command must be ignored.
    ASSERT_TRUE(sim::applyControl("  answer 1 ", {}, devices, effect, nullptr));
    EXPECT_FALSE(devices[1].behaviour.silent);
    // Switching replies leaves the addresses alone, so after both commands nothing is to be
    // released or held.
    EXPECT_TRUE(effect.released.empty() && effect.held.empty());
}

TEST(SimControl, SetChangesOnlyTheNamedItemsAndMovesTheAddress) {
    auto devices = twoDevices();
    sim::ControlEffect effect;
    ASSERT_TRUE(
        sim::applyControl("set 0 addr=10.0.0.9/24,versions=1.0.2.4", {}, devices, effect, nullptr));
    EXPECT_EQ(devices[0].address, (std::array<uint8_t, 4>{10, 0, 0, 9}));
    EXPECT_EQ(devices[0].versions, (std::array<uint8_t, 4>{1, 0, 2, 4}));
    EXPECT_EQ(devices[0].name[0], 'O');  // the name stays
    // An address is paired with its prefix length. The old pair is released and the new one held,
    // so a move reports both sides.
    EXPECT_EQ(effect.released, (std::vector<Address>{{{10, 0, 0, 5}, 24}}));
    EXPECT_EQ(effect.held, (std::vector<Address>{{{10, 0, 0, 9}, 24}}));
}

TEST(SimControl, AddListsANewDeviceAfterTheLast) {
    auto devices = twoDevices();
    sim::ControlEffect effect;
    ASSERT_TRUE(sim::applyControl("add mac=02-00-00-00-00-03,addr=10.0.0.6/24", {}, devices, effect,
                                  nullptr));
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[2].mac[5], 3);
    EXPECT_EQ(effect.held, (std::vector<Address>{{{10, 0, 0, 6}, 24}}));
}

TEST(SimControl, CommandsItCannotApplyChangeNothingAndSayWhy) {
    struct Bad {
        const char* line;
        const char* error;
    };
    // The message quotes the index as typed. A bare "quiet" has none, which leaves two spaces
    // after "device".
    for (const Bad& bad :
         {Bad{"quiet 2", "no device 2 (there are 2)"}, Bad{"quiet", "no device  (there are 2)"},
          Bad{"set 0 addr=300.1.1.1/24", "bad device item \"addr=300.1.1.1/24\""},
          Bad{"add name=X", "a device needs mac= and addr=: \"name=X\""},
          Bad{"reboot 0", "unknown command \"reboot\" (quiet, answer, set, add)"}}) {
        auto devices = twoDevices();
        sim::ControlEffect effect;
        std::string error;
        EXPECT_FALSE(sim::applyControl(bad.line, {}, devices, effect, &error)) << bad.line;
        EXPECT_EQ(error, bad.error);
        // A refused "add" must not leave a half-made device, nor a refused "set" a changed
        // address.
        EXPECT_EQ(devices.size(), 2u);
        EXPECT_EQ(devices[0].address, (std::array<uint8_t, 4>{10, 0, 0, 5}));
        EXPECT_TRUE(effect.held.empty());
    }
}

}  // namespace
