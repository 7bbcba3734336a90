#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "transport/socket_address.h"

namespace quillet::os {

/// An open UDP socket; the value is the system's handle.
struct Socket {
    std::uintptr_t handle;
};

/// Starts the sockets library on its first call; later calls do nothing.
void ensure_sockets_started();

/// "{message} (os error {code})" for an operating-system error code.
std::string system_error_text(int code);

/// An IPv4 UDP socket that child processes do not inherit, or the error code.
std::expected<Socket, int> open_udp_socket();

/// Binds to 0.0.0.0 port 0; gives 0 or the error code.
int bind_to_any_address(Socket socket);

/// Asks the system resolver for `host` (UTF-8). Gives the addresses in the
/// resolver's order, IPv4 and IPv6 only, each with `port`, or the resolver's
/// error in the form of system_error_text.
std::expected<std::vector<transport::SocketAddress>, std::string> look_up_host(const std::string& host,
                                                                               std::uint16_t port);

/// Sends one datagram; gives the byte count or the error code.
std::expected<std::size_t, int> send_datagram(Socket socket, std::string_view payload,
                                              const transport::Ipv4SocketAddress& destination);

void close_socket(Socket socket);

} // namespace quillet::os
