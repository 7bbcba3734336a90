#include "transport/destination.h"

#include <vector>

namespace quillet::transport {

namespace {

std::unexpected<std::string> no_ipv4_address(const std::string& server) {
    return std::unexpected("No IPv4 address found for hostname '" + server + "'");
}

} // namespace

std::expected<Ipv4SocketAddress, std::string> resolve_destination(const std::string& server, std::uint16_t port) {
    // The server text is taken whole, colons included: a port written into it
    // makes it a host name for the resolver, never an address and a port.
    if (auto literal = parse_address_literal(server)) {
        if (const auto* ipv4 = std::get_if<Ipv4Address>(&*literal)) {
            return Ipv4SocketAddress{*ipv4, port};
        }
        return no_ipv4_address(server);
    }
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
