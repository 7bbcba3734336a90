#include "transport/destination.h"

#include <vector>

namespace quillet::transport {

namespace {

std::unexpected<std::string> no_ipv4_address(const std::string& server) {
    return std::unexpected("No IPv4 address found for hostname '" + server + "'");
}

} // namespace

std::expected<Ipv4SocketAddress, std::string> resolve_destination(const std::string& server, std::uint16_t port) {
    const std::string destination = server + ":" + std::to_string(port);
    if (auto literal = parse_socket_address_literal(destination)) {
        if (const auto* ipv4 = std::get_if<Ipv4SocketAddress>(&*literal)) {
            return *ipv4;
        }
        return no_ipv4_address(server);
    }
    // The host part is the server text whole, colons included: the port was appended above.
    auto addresses = os::look_up_ipv4_addresses(server, port);
    if (!addresses) {
        return std::unexpected("Failed to resolve hostname '" + server + "': " + addresses.error());
    }
    if (addresses->empty()) {
        return no_ipv4_address(server);
    }
    return addresses->front();
}

} // namespace quillet::transport
