#include <cerrno>
#include <optional>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/socket.h"
#include "os/socket_addresses.h"
#include "os/system.h"

namespace quillet::os {

namespace {

int as_fd(Socket socket) { return static_cast<int>(socket.handle); }

// Why the resolver could not open the socket it asks name servers through, if
// it cannot: the error of opening one as it does, or nothing once one opens.
std::optional<int> resolver_socket_refusal() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return std::nullopt;
}

} // namespace

std::expected<Socket, std::string> open_udp_socket() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::unexpected(system_error_text(errno));
    }
    return Socket{static_cast<std::uintptr_t>(fd)};
}

std::expected<void, std::string> bind_to_any_address(Socket socket) {
    const sockaddr_in local = detail::to_sockaddr_in({{0, 0, 0, 0}, 0});
    if (::bind(as_fd(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    return {};
}

std::expected<std::vector<Ipv4SocketAddress>, std::string> look_up_ipv4_addresses(const std::string& host,
                                                                                  std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // The socket type only narrows the answer to one entry per address, and the
    // addresses are the same for every type: a UDP client asking for SOCK_STREAM
    // is no mistake, and it is what the resolver has always been asked. AF_UNSPEC,
    // not AF_INET: a name with IPv6 addresses only must be reported as having no
    // IPv4 address, not as a name that does not resolve.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &results);
    if (status != 0) {
        // errno does not tell why glibc gave EAI_SYSTEM: its DNS module puts back
        // the errno it found, which is 0 or whatever a module before it (mdns, say)
        // left. A socket the resolver cannot open, as in a process out of
        // descriptors, is found out again; any other cause is the resolver's code.
        if (status == EAI_SYSTEM) {
            if (const auto refusal = resolver_socket_refusal()) {
                return std::unexpected(system_error_text(*refusal));
            }
        }
        return std::unexpected(detail::with_error_code(::gai_strerror(status), status));
    }
    auto addresses = detail::ipv4_addresses_from(results, port);
    ::freeaddrinfo(results);
    return addresses;
}

std::expected<std::size_t, std::string> send_datagram(Socket socket, std::string_view payload,
                                                      const Ipv4SocketAddress& destination) {
    const sockaddr_in remote = detail::to_sockaddr_in(destination);
    ssize_t sent = ::sendto(as_fd(socket), payload.data(), payload.size(), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
    if (sent < 0) {
        return std::unexpected(system_error_text(errno));
    }
    return static_cast<std::size_t>(sent);
}

void close_socket(Socket socket) { ::close(as_fd(socket)); }

} // namespace quillet::os
