#pragma once

#include <array>
#include <cstdint>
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

using Ipv4Address = std::array<std::uint8_t, 4>;
using AddressLiteral = std::variant<Ipv4Address, Ipv6Literal>;

/// Reads a whole text as "a.b.c.d" (no leading zero in a part) or "[ipv6%scope]"
/// with a decimal scope; anything else, a port or other trailing text
/// included, gives nothing.
std::optional<AddressLiteral> parse_address_literal(std::string_view text);

/// Reads four dotted decimal parts, each 0 to 255 without a leading zero.
std::optional<Ipv4Address> parse_ipv4_address(std::string_view text);

/// Whether a text is an IPv6 address in one of its standard text forms, "::"
/// and a dotted IPv4 tail included.
bool is_ipv6_address(std::string_view text);

/// "a.b.c.d:port" in plain decimal.
std::string to_string(const Ipv4SocketAddress& address);

} // namespace quillet::transport
