#include "text/decimal.h"

namespace quillet::text {

std::optional<std::uint64_t> parse_decimal(std::string_view digits, std::uint64_t maximum) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before the step, so that no value can wrap around.
        if (value > (maximum - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace quillet::text
