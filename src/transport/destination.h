#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "transport/socket_address.h"

namespace quillet::transport {

/// The first IPv4 address of a list, or "No IPv4 address found for hostname '{server}'".
std::expected<Ipv4SocketAddress, std::string> first_ipv4_address(std::span<const SocketAddress> addresses,
                                                                 std::string_view server);

/// The IPv4 address to send to: the server text read as an address literal, or
/// else the first IPv4 address the system resolver gives for it.
std::expected<Ipv4SocketAddress, std::string> resolve_destination(const std::string& server, std::uint16_t port);

} // namespace quillet::transport
