/*
 * Checks the way from a typed host to a printable socket address. Text is first classified as an
 * IPv4 literal, a bracketed IPv6 literal or neither, with the IPv6 syntax also tested by itself.
 * The last tests cover how a literal and a port become a destination and how that is written out.
 */
#include <gtest/gtest.h>

#include "transport/destination.h"
#include "transport/socket_address.h"

namespace quillet::transport {
namespace {

TEST(AddressLiteral, ReadsIpv4) {
    const std::pair<std::string, Ipv4Address> cases[] = {
        {"192.0.2.7", {192, 0, 2, 7}},
        {"0.0.0.0", {0, 0, 0, 0}},
        {"255.255.255.255", {255, 255, 255, 255}},
    };
    for (const auto& [text, address] : cases) {
        EXPECT_EQ(parse_address_literal(text), AddressLiteral(address)) << text;
    }
}

TEST(AddressLiteral, ReadsBracketedIpv6WithScope) {
    for (std::string text : {"[::1]", "[fe80::1%3]", "[::]", "[::ffff:127.0.0.1]", "[fe80::1%4294967295]"}) {
        // Every text here must equal the same default Ipv6Literal, so the result tells that the
        // text is an IPv6 literal but not which address or scope it names.
        EXPECT_EQ(parse_address_literal(text), AddressLiteral(Ipv6Literal{})) << text;
    }
}

TEST(AddressLiteral, RefusesWhatIsNotALiteral) {
    // A scope must be a plain number of at most 32 bits: 4294967295 is accepted above, 4294967296
    // is refused here. An IPv6 address without brackets and a literal followed by a port are
    // refused as well.
    for (std::string text : {"010.0.0.1", "1.2.3",     "1.2.3.4.5",  "256.0.0.1", "1.2.3.4:514",
                             "1.2.3.4:",  "::1",       "[::1]:514",  "[::1",      "::1]",
                             "[]",        "[::1%]",    "[::1%eth0]", "[::1%+1]",  "[fe80::1%4294967296]",
                             "[1.2.3.4]", "localhost", "",           "1.2.3.-4",  "1.2.3.+4",
                             " 1.2.3.4",  "1.2.3.4 "}) {
        EXPECT_EQ(parse_address_literal(text), std::nullopt) << text;
    }
}

TEST(Ipv6Address, ReadsTheStandardForms) {
    auto parsed = [](std::string_view text) { return is_ipv6_address(text); };
    // A dotted IPv4 ending takes the place of two groups, so six groups may stand before it: 6 + 2
    // = 8.
    for (auto text : {"::", "::1", "1::", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "fe80::1:2",
                      "::ffff:127.0.0.1", "64:ff9b::192.0.2.33", "1:2:3:4:5:6:1.2.3.4", "ABCD::ef"}) {
        EXPECT_TRUE(parsed(text)) << text;
    }
    for (auto text : {"", ":", ":::", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1::2::3",
                      "12345::", "g::", "1:2:3:4:5:6:7:1.2.3.4", "::1.2.3", "1.2.3.4::", ":1::", "1::2:", "::01.2.3.4",
                      // eight groups leave no room for the gap, which stands for at least one
                      "1:2:3:4::5:6:7:8"}) {
        EXPECT_FALSE(parsed(text)) << text;
    }
}

TEST(ResolveDestination, TakesLiteralsWithoutTheResolver) {
    EXPECT_EQ(resolve_destination("192.0.2.7", 514), (Ipv4SocketAddress{{192, 0, 2, 7}, 514}));
    EXPECT_EQ(resolve_destination("127.0.0.1", 65535), (Ipv4SocketAddress{{127, 0, 0, 1}, 65535}));
    // An IPv6 literal is recognised but can't be used as a destination; the message keeps the
    // brackets as typed.
    EXPECT_EQ(resolve_destination("[::1]", 514), std::unexpected("No IPv4 address found for hostname '[::1]'"));
}

TEST(Ipv4SocketAddressText, IsPlainDecimal) {
    EXPECT_EQ(to_string(Ipv4SocketAddress{{192, 0, 2, 7}, 514}), "192.0.2.7:514");
    EXPECT_EQ(to_string(Ipv4SocketAddress{{0, 0, 0, 0}, 0}), "0.0.0.0:0");
}

} // namespace
} // namespace quillet::transport
