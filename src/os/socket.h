#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::os {

/// An IPv4 address and port as plain values, in the order they are written.
struct Ipv4SocketAddress {
    std::array<std::uint8_t, 4> address;
    std::uint16_t port;
    bool operator==(const Ipv4SocketAddress&) const = default;
};

/// An open UDP socket; the value is the system's handle.
struct Socket {
    std::uintptr_t handle;
};

// Every call below that can fail gives the system's error text, in the form of
// system_error_text (os/system.h). On Windows the first of them starts the
// sockets library, which is cleaned up at process end.

/// An IPv4 UDP socket that child processes do not inherit.
std::expected<Socket, std::string> open_udp_socket();

/// Binds to 0.0.0.0 port 0, so the system picks the port.
std::expected<void, std::string> bind_to_any_address(Socket socket);

/// Asks the system resolver for `host` (UTF-8, passed on unconverted). Gives
/// the IPv4 addresses in the resolver's order, each with `port`; the list is
/// empty when the name has addresses of other families only.
std::expected<std::vector<Ipv4SocketAddress>, std::string> look_up_ipv4_addresses(const std::string& host,
                                                                                  std::uint16_t port);

/// Sends one datagram; gives the byte count the system reports.
std::expected<std::size_t, std::string> send_datagram(Socket socket, std::string_view payload,
                                                      const Ipv4SocketAddress& destination);

void close_socket(Socket socket);

} // namespace quillet::os
