#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::driver {

/// The three banner lines that open every run: the title with the maker's
/// notice, 71 hyphens, an empty line.
std::string banner_text();

/// A priority or port text that was refused: "Error: " and the reason in its
/// quoted form, so that every byte of it shows.
std::string rejected_value_report(std::string_view error);

/// The socket could not be set up or the destination not found:
/// "Error sending syslog message: " and the reason as it is.
std::string send_error_report(std::string_view error);

/// The echo on standard error: the line, then the server as typed and the port
/// as a number, " (server:port)".
std::string echo_line(std::string_view line, std::string_view server, std::uint16_t port);

} // namespace quillet::driver
