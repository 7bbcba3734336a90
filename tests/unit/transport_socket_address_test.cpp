#include <gtest/gtest.h>

#include "transport/destination.h"
#include "transport/socket_address.h"

namespace quillet::transport {
namespace {

TEST(SocketAddressLiteral, ReadsIpv4) {
    EXPECT_EQ(parse_socket_address_literal("192.0.2.7:514"), SocketAddress(Ipv4SocketAddress{{192, 0, 2, 7}, 514}));
    EXPECT_EQ(parse_socket_address_literal("0.0.0.0:0"), SocketAddress(Ipv4SocketAddress{{0, 0, 0, 0}, 0}));
    EXPECT_EQ(parse_socket_address_literal("255.255.255.255:65535"),
              SocketAddress(Ipv4SocketAddress{{255, 255, 255, 255}, 65535}));
}

TEST(SocketAddressLiteral, ReadsBracketedIpv6WithScope) {
    Ipv6SocketAddress loopback{{}, 514, 0, 0};
    loopback.address[15] = 1;
    EXPECT_EQ(parse_socket_address_literal("[::1]:514"), SocketAddress(loopback));
    Ipv6SocketAddress scoped{{0xfe, 0x80}, 7, 0, 3};
    scoped.address[15] = 1;
    EXPECT_EQ(parse_socket_address_literal("[fe80::1%3]:7"), SocketAddress(scoped));
}

TEST(SocketAddressLiteral, RefusesWhatIsNotALiteral) {
    for (std::string text :
         {"010.0.0.1:514", "1.2.3:514", "1.2.3.4.5:514", "256.0.0.1:514", "1.2.3.4", "1.2.3.4:", "1.2.3.4:65536",
          "1.2.3.4:600:514", "::1:514", "[::1]", "[::1]:x", "[::1%]:1", "[::1%eth0]:1", "[1.2.3.4]:1", "localhost:514",
          ":514", "1.2.3.-4:1", "1.2.3.+4:1", " 1.2.3.4:1"}) {
        EXPECT_EQ(parse_socket_address_literal(text), std::nullopt) << text;
    }
}

TEST(Ipv6Address, ReadsTheStandardForms) {
    auto parsed = [](std::string_view text) { return parse_ipv6_address(text).has_value(); };
    for (auto text : {"::", "::1", "1::", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "fe80::1:2",
                      "::ffff:127.0.0.1", "64:ff9b::192.0.2.33", "1:2:3:4:5:6:1.2.3.4", "ABCD::ef"}) {
        EXPECT_TRUE(parsed(text)) << text;
    }
    for (auto text : {"", ":", ":::", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1::2::3", "12345::", "g::",
                      "1:2:3:4:5:6:7:1.2.3.4", "::1.2.3", "1.2.3.4::", ":1::", "1::2:", "::01.2.3.4"}) {
        EXPECT_FALSE(parsed(text)) << text;
    }
    auto mapped = parse_ipv6_address("::ffff:127.0.0.1");
    std::array<std::uint8_t, 16> expected{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    EXPECT_EQ(mapped, expected);
}

TEST(FirstIpv4Address, PassesOverIpv6) {
    Ipv6SocketAddress v6{{}, 514, 0, 0};
    Ipv4SocketAddress first{{127, 0, 0, 2}, 514};
    Ipv4SocketAddress second{{127, 0, 0, 3}, 514};
    std::vector<SocketAddress> list{v6, first, second};
    EXPECT_EQ(first_ipv4_address(list, "loghost"), first);
    std::vector<SocketAddress> only_v6{v6};
    EXPECT_EQ(first_ipv4_address(only_v6, "::1"), std::unexpected("No IPv4 address found for hostname '::1'"));
}

TEST(ResolveDestination, TakesLiteralsWithoutTheResolver) {
    EXPECT_EQ(resolve_destination("192.0.2.7", 514), (Ipv4SocketAddress{{192, 0, 2, 7}, 514}));
    EXPECT_EQ(resolve_destination("[::1]", 514), std::unexpected("No IPv4 address found for hostname '[::1]'"));
}

TEST(Ipv4SocketAddressText, IsPlainDecimal) {
    EXPECT_EQ(to_string(Ipv4SocketAddress{{192, 0, 2, 7}, 514}), "192.0.2.7:514");
    EXPECT_EQ(to_string(Ipv4SocketAddress{{0, 0, 0, 0}, 0}), "0.0.0.0:0");
}

} // namespace
} // namespace quillet::transport
