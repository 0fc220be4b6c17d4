// One IPv4 address and its conversions between the forms met at the edges: four bytes
// as they stand on the wire, the word in network order that socket structures hold, the
// number whose high byte is the first octet (for arithmetic and masks), and dotted-quad
// text. No system networking headers here.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

class Ipv4Address {
  public:
    constexpr Ipv4Address() = default;
    // From the number whose high byte is the first octet (10.0.0.1 is 0x0A000001).
    constexpr explicit Ipv4Address(uint32_t value) : value_(value) {}

    static constexpr Ipv4Address fromBytes(const uint8_t bytes[4]) {
        return Ipv4Address((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                           (uint32_t{bytes[2]} << 8) | bytes[3]);
    }
    static constexpr Ipv4Address fromBytes(const std::array<uint8_t, 4>& bytes) {
        return fromBytes(bytes.data());
    }
    // From a word in network order (first octet in the lowest byte of memory).
    static Ipv4Address fromNetworkOrder(uint32_t word) {
        uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        return fromBytes(bytes);
    }
    // Dotted-quad text by the rule of parseDottedQuad; nothing for any other text.
    static std::optional<Ipv4Address> fromText(std::string_view text);
    // The mask of a prefix length (clamped to 0..32).
    static constexpr Ipv4Address maskOfPrefix(int prefix) {
        return Ipv4Address(prefix <= 0    ? 0u
                           : prefix >= 32 ? 0xFFFFFFFFu
                                          : ~((uint32_t{1} << (32 - prefix)) - 1));
    }

    constexpr uint32_t value() const { return value_; }
    constexpr uint8_t octet(int i) const { return static_cast<uint8_t>(value_ >> (24 - 8 * i)); }
    constexpr std::array<uint8_t, 4> bytes() const {
        return {octet(0), octet(1), octet(2), octet(3)};
    }
    void copyTo(uint8_t out[4]) const {
        for (int i = 0; i < 4; ++i) out[i] = octet(i);
    }
    uint32_t networkOrder() const {
        const std::array<uint8_t, 4> b = bytes();
        uint32_t word;
        std::memcpy(&word, b.data(), 4);
        return word;
    }
    // "a.b.c.d" in decimal, as inet_ntoa renders it.
    std::string text() const;
    // The number of leading one bits (the prefix length of a mask).
    constexpr int leadingOnes() const {
        int n = 0;
        while (n < 32 && (value_ & (0x80000000u >> n)) != 0) ++n;
        return n;
    }

    constexpr Ipv4Address operator&(Ipv4Address other) const {
        return Ipv4Address(value_ & other.value_);
    }
    constexpr Ipv4Address operator|(Ipv4Address other) const {
        return Ipv4Address(value_ | other.value_);
    }
    constexpr Ipv4Address operator~() const { return Ipv4Address(~value_); }
    // The address n further on (wrapping past 255.255.255.255).
    constexpr Ipv4Address operator+(uint32_t n) const { return Ipv4Address(value_ + n); }
    // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 misreads the defaulted <=>'s 0
    friend constexpr auto operator<=>(Ipv4Address, Ipv4Address) = default;

  private:
    uint32_t value_ = 0;
};

// The dotted-quad check: exactly four dot-separated decimal numbers from 0 to 255. Writes
// each value into out as it is read, so earlier bytes stay written when a later part fails.
bool parseDottedQuad(std::string_view text, uint8_t out[4]);
