#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillet::transport {

/// Opens a UDP socket bound to 0.0.0.0:0, resolves the destination, sends the
/// line as one datagram, reports the send on standard output and closes the
/// socket. A failed send is reported and still succeeds; only a socket that
/// cannot be set up or a destination that cannot be found is an error.
std::expected<void, std::string> send_syslog_message(std::string_view line, const std::string& server,
                                                     std::uint16_t port);

} // namespace quillet::transport
