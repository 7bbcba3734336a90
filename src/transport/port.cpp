#include "transport/port.h"

namespace quillet::transport {

std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    auto invalid = [&] { return std::unexpected("Invalid port number: " + std::string(text)); };
    std::string_view digits = text;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return invalid();
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return invalid();
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > UINT16_MAX) {
            return invalid();
        }
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace quillet::transport
