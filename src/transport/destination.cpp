#include "transport/destination.h"

#include <vector>

#include "os/socket.h"

namespace quillet::transport {

std::expected<Ipv4SocketAddress, std::string> first_ipv4_address(std::span<const SocketAddress> addresses,
                                                                 std::string_view server) {
    for (const auto& address : addresses) {
        if (const auto* ipv4 = std::get_if<Ipv4SocketAddress>(&address)) {
            return *ipv4;
        }
    }
    return std::unexpected("No IPv4 address found for hostname '" + std::string(server) + "'");
}

std::expected<Ipv4SocketAddress, std::string> resolve_destination(const std::string& server, std::uint16_t port) {
    const std::string destination = server + ":" + std::to_string(port);
    if (auto literal = parse_socket_address_literal(destination)) {
        return first_ipv4_address(std::span(&*literal, 1), server);
    }
    // The host part is the server text whole, colons included: the port was appended above.
    os::ensure_sockets_started();
    auto addresses = os::look_up_host(server, port);
    if (!addresses) {
        return std::unexpected("Failed to resolve hostname '" + server + "': " + addresses.error());
    }
    return first_ipv4_address(*addresses, server);
}

} // namespace quillet::transport
