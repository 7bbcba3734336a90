/*
 * Sends one datagram through a socket that lives for a single call. The steps run in order, open,
 * bind, resolve, send, and the first failure before the send ends the call with its error text.
 */
#include "transport/send.h"

#include "os/socket.h"
#include "transport/destination.h"

namespace quillet::transport {

namespace {

/// Closes the socket when the send is over, on every path.
class SocketGuard {
  public:
    explicit SocketGuard(os::Socket socket) : socket_(socket) {}
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    ~SocketGuard() { os::close_socket(socket_); }
    os::Socket get() const { return socket_; }

  private:
    os::Socket socket_;
};

} // namespace

std::expected<SendReport, std::string> send_syslog_message(std::string_view line, const std::string& server,
                                                           std::uint16_t port) {
    auto opened = os::open_udp_socket();
    if (!opened) {
        return std::unexpected(opened.error());
    }
    // The guard is made only once a socket exists, so each later return closes it exactly once.
    SocketGuard socket(*opened);
    if (auto bound = os::bind_to_any_address(socket.get()); !bound) {
        return std::unexpected(bound.error());
    }
    auto destination = resolve_destination(server, port);
    if (!destination) {
        return std::unexpected(destination.error());
    }
    // A failed send is stored inside the report, so the caller still learns which address was
    // tried.
    return SendReport{*destination, os::send_datagram(socket.get(), line, *destination)};
}

} // namespace quillet::transport
