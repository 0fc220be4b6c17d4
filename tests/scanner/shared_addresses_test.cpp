// The addresses that more than one device answers at.
#include <gtest/gtest.h>

#include "ScannerTestSupport.h"
#include "SharedAddresses.h"

TEST(SharedAddresses, NamesEachAddressHeldTwiceInNumericOrderWithItsMacs) {
    const DeviceList devices = devicesAt({{"00-00-00-00-00-03", "198.18.0.20"},
                                          {"00-00-00-00-00-01", "198.18.0.20"},
                                          {"00-00-00-00-00-02", "198.18.0.9"},
                                          {"00-00-00-00-00-04", "198.18.0.9"},
                                          {"00-00-00-00-00-05", "198.18.0.100"},
                                          {"00-00-00-00-00-06", ""},  // no address: shares none
                                          {"00-00-00-00-00-07", ""}});
    const auto shared = sharedAddresses(devices);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].address, "198.18.0.9");
    EXPECT_EQ(shared[0].macs, (std::vector<std::string>{"00-00-00-00-00-02", "00-00-00-00-00-04"}));
    EXPECT_EQ(shared[1].address, "198.18.0.20");
    EXPECT_EQ(shared[1].macs, (std::vector<std::string>{"00-00-00-00-00-01", "00-00-00-00-00-03"}));
}

TEST(SharedAddresses, CountsTheOtherAddressesAListedMacAnsweredFrom) {
    const DeviceList devices =
        devicesAt({{"00-00-00-00-00-01", "198.18.0.20"}, {"00-00-00-00-00-02", "198.18.0.21"}});
    // 01 answered from 02's address too; 01's own second reply at its address is no
    // second device; a MAC that is not listed counts for nothing.
    const std::vector<OtherAddress> other = {{"00-00-00-00-00-01", "198.18.0.21"},
                                             {"00-00-00-00-00-01", "198.18.0.20"},
                                             {"00-00-00-00-00-09", "198.18.0.20"}};
    const auto shared = sharedAddresses(devices, other);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].address, "198.18.0.21");
    EXPECT_EQ(shared[0].macs, (std::vector<std::string>{"00-00-00-00-00-01", "00-00-00-00-00-02"}));
    EXPECT_TRUE(sharedAddresses(DeviceList{}).empty());
}
