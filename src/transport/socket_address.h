#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "os/socket.h"

namespace quillet::transport {

using os::Ipv4SocketAddress;

/// A bracketed IPv6 literal. The program sends over IPv4 only, so all that
/// matters is that the text is one: it is never looked up as a host name.
struct Ipv6Literal {
    bool operator==(const Ipv6Literal&) const = default;
};

using SocketAddressLiteral = std::variant<Ipv4SocketAddress, Ipv6Literal>;

/// Reads a whole text as "a.b.c.d:port" (no leading zero in a part) or
/// "[ipv6%scope]:port"; anything else, including trailing text, gives nothing.
std::optional<SocketAddressLiteral> parse_socket_address_literal(std::string_view text);

/// Reads four dotted decimal parts, each 0 to 255 without a leading zero.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4_address(std::string_view text);

/// Whether a text is an IPv6 address in one of its standard text forms, "::"
/// and a dotted IPv4 tail included.
bool is_ipv6_address(std::string_view text);

/// "a.b.c.d:port" in plain decimal.
std::string to_string(const Ipv4SocketAddress& address);

} // namespace quillet::transport
