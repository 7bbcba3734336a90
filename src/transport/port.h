#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillet::transport {

/// An optional '+' and ASCII digits worth at most 65535, leading zeros allowed;
/// otherwise "Invalid port number: {text}".
std::expected<std::uint16_t, std::string> parse_port(std::string_view text);

} // namespace quillet::transport
