#include "transport/send.h"

#include "os/console.h"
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

/// The line on standard output that says how the send went.
std::string send_report(std::string_view destination, const std::expected<std::size_t, int>& sent) {
    if (sent) {
        return "Successfully sent " + std::to_string(*sent) + " bytes to " + std::string(destination) + "\n";
    }
    return "Failed to send to " + std::string(destination) + ": " + os::system_error_text(sent.error()) + "\n";
}

} // namespace

std::expected<void, std::string> send_syslog_message(std::string_view line, const std::string& server,
                                                     std::uint16_t port) {
    os::ensure_sockets_started();
    auto opened = os::open_udp_socket();
    if (!opened) {
        return std::unexpected(os::system_error_text(opened.error()));
    }
    SocketGuard socket(*opened);
    if (int code = os::bind_to_any_address(socket.get()); code != 0) {
        return std::unexpected(os::system_error_text(code));
    }
    auto destination = resolve_destination(server, port);
    if (!destination) {
        return std::unexpected(destination.error());
    }
    auto sent = os::send_datagram(socket.get(), line, *destination);
    os::write_text(os::Stream::standard_output, send_report(to_string(*destination), sent));
    return {};
}

} // namespace quillet::transport
