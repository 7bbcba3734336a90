#pragma once

// Conversions between the system's socket address structures and ours, shared
// by socket_posix.cpp and socket_win32.cpp. Include it after the system's socket
// headers (<netdb.h> and <netinet/in.h>, or <winsock2.h> and <ws2tcpip.h>): both
// systems give these structures the same names and fields.

#include <cstring>
#include <vector>

#include "os/socket.h"

namespace quillet::os::detail {

/// The 16-byte IPv4 socket address the sockets library takes.
inline sockaddr_in to_sockaddr_in(const Ipv4SocketAddress& address) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(address.port);
    std::memcpy(&out.sin_addr, address.address.data(), 4);
    return out;
}

/// The IPv4 entries of a resolver's list, in its order, each with `port`.
/// Entries of other families are passed over: only IPv4 is ever sent to.
inline std::vector<Ipv4SocketAddress> ipv4_addresses_from(const addrinfo* list, std::uint16_t port) {
    std::vector<Ipv4SocketAddress> addresses;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            Ipv4SocketAddress address{{}, port};
            std::memcpy(address.address.data(), &in->sin_addr, 4);
            addresses.push_back(address);
        }
    }
    return addresses;
}

} // namespace quillet::os::detail
