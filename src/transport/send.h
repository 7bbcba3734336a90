#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "transport/send_report.h"

namespace quillet::transport {

/// Opens a UDP socket bound to 0.0.0.0:0, resolves the destination, sends the
/// line as one datagram and closes the socket; writes nothing. A send that
/// reached the network gives its report, failed or not; only a socket that
/// cannot be set up or a destination that cannot be found is an error.
std::expected<SendReport, std::string> send_syslog_message(std::string_view line, const std::string& server,
                                                           std::uint16_t port);

} // namespace quillet::transport
