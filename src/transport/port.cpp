/*
 * Reads a port through the shared decimal reader, whose upper bound of k_max_port makes the final
 * narrowing to 16 bits lossless.
 */
#include "transport/port.h"

#include "text/decimal.h"

namespace quillet::transport {

std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    auto value = text::parse_unsigned_number(text, k_max_port);
    if (!value || *value < k_min_port) {
        return std::unexpected("Invalid port number: " + std::string(text));
    }
    return static_cast<std::uint16_t>(*value);
}

} // namespace quillet::transport
