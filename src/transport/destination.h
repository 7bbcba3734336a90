#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "transport/socket_address.h"

namespace quillet::transport {

/// The IPv4 address to send to: the server text read as an address literal, or
/// else the first IPv4 address the system resolver gives for it. An IPv6
/// literal, or a name with no IPv4 address, gives "No IPv4 address found for
/// hostname '{server}'"; a name that does not resolve gives "Failed to resolve
/// hostname '{server}': {system error text}".
std::expected<Ipv4SocketAddress, std::string> resolve_destination(const std::string& server, std::uint16_t port);

} // namespace quillet::transport
