#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillet::transport {

/// The ports parse_port accepts, both ends included: every 16-bit number. The
/// manual states the range from these.
inline constexpr std::uint16_t k_min_port = 0;
inline constexpr std::uint16_t k_max_port = UINT16_MAX;

/// An optional '+' and ASCII digits worth k_min_port to k_max_port, leading
/// zeros allowed; otherwise "Invalid port number: {text}".
std::expected<std::uint16_t, std::string> parse_port(std::string_view text);

} // namespace quillet::transport
