#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "transport/socket_address.h"

namespace quillet::transport {

/// What a send that reached the network did: the address it went to, and the
/// byte count the system reported or the system's error text.
struct SendReport {
    Ipv4SocketAddress destination;
    std::expected<std::size_t, std::string> sent;
};

/// The line for standard output: "Successfully sent {count} bytes to {a.b.c.d:port}"
/// or "Failed to send to {a.b.c.d:port}: {error}", with its line feed.
std::string send_report_line(const SendReport& report);

} // namespace quillet::transport
