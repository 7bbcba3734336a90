#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillet::transport {

struct Ipv4SocketAddress {
    std::array<std::uint8_t, 4> address;
    std::uint16_t port;
    bool operator==(const Ipv4SocketAddress&) const = default;
};

struct Ipv6SocketAddress {
    std::array<std::uint8_t, 16> address;
    std::uint16_t port;
    std::uint32_t flow_info;
    std::uint32_t scope_id;
    bool operator==(const Ipv6SocketAddress&) const = default;
};

using SocketAddress = std::variant<Ipv4SocketAddress, Ipv6SocketAddress>;

/// Reads a whole text as "a.b.c.d:port" (no leading zero in a part) or
/// "[ipv6%scope]:port"; anything else, including trailing text, gives nothing.
std::optional<SocketAddress> parse_socket_address_literal(std::string_view text);

/// Reads four dotted decimal parts, each 0 to 255 without a leading zero.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4_address(std::string_view text);

/// Reads an IPv6 address in its standard text forms, "::" and a dotted IPv4 tail included.
std::optional<std::array<std::uint8_t, 16>> parse_ipv6_address(std::string_view text);

/// "a.b.c.d:port" in plain decimal.
std::string to_string(const Ipv4SocketAddress& address);

} // namespace quillet::transport
