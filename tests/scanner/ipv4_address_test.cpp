/*
 * Checks address conversions, parsing and mask arithmetic, with the C library's inet_pton as the
 * reference for the conversions. Each sample goes from text into the address type and back out in
 * the other forms, so a wrong byte order shows up against the system's value. Refusals and
 * arithmetic are checked against fixed results.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "Ipv4Address.h"

// Every form of one address agrees with the others and with the C library's own.
TEST(Ipv4Address, FormsAgree) {
    for (const char* text : {"0.0.0.0", "10.0.0.1", "192.168.1.254", "255.255.255.255"}) {
        SCOPED_TRACE(text);
        in_addr system{};
        ASSERT_EQ(inet_pton(AF_INET, text, &system), 1);
        const auto parsed = Ipv4Address::fromText(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->text(), text);
        // s_addr is in network order and value() in host order, hence ntohl on the next line only.
        EXPECT_EQ(parsed->networkOrder(), system.s_addr);
        EXPECT_EQ(parsed->value(), ntohl(system.s_addr));
        EXPECT_EQ(Ipv4Address::fromNetworkOrder(system.s_addr), *parsed);
        EXPECT_EQ(Ipv4Address::fromBytes(parsed->bytes()), *parsed);
    }
}

TEST(Ipv4Address, RejectsAllButFourDecimalNumbers) {
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1.2..4", " 1.2.3.4", "1.2.3.x",
                             "1.2.3.-4", "1.2.3.4."}) {
        EXPECT_FALSE(Ipv4Address::fromText(text).has_value()) << text;
    }
    // Leading zeros are decimal, not octal.
    EXPECT_EQ(Ipv4Address::fromText("010.001.000.009")->text(), "10.1.0.9");
}

TEST(Ipv4Address, PartialParseKeepsTheBytesRead) {
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(parseDottedQuad("1.2.300.4", out));
    // 300 stops the parse, so 1 and 2 stay stored while the third byte keeps its 9.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 9);
}

TEST(Ipv4Address, MasksAndArithmetic) {
    EXPECT_EQ(Ipv4Address::maskOfPrefix(0).text(), "0.0.0.0");
    EXPECT_EQ(Ipv4Address::maskOfPrefix(20).text(), "255.255.240.0");
    EXPECT_EQ(Ipv4Address::maskOfPrefix(32).text(), "255.255.255.255");
    EXPECT_EQ(Ipv4Address::maskOfPrefix(20).leadingOnes(), 20);
    const Ipv4Address a = *Ipv4Address::fromText("10.0.0.255");
    // Adding 1 carries across the byte boundary: 0x0A0000FF becomes 0x0A000100.
    EXPECT_EQ((a + 1).text(), "10.0.1.0");
    EXPECT_EQ((a & Ipv4Address::maskOfPrefix(24)).text(), "10.0.0.0");
    EXPECT_EQ((a | ~Ipv4Address::maskOfPrefix(16)).text(), "10.0.255.255");
}
