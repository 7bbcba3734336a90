/*
 * Reads decimal text by folding digits left to right into one 64-bit value. The variant that takes
 * a sign strips it first and then runs the same loop.
 */
#include "text/decimal.h"

#include "text/ascii.h"

namespace quillet::text {

std::optional<std::uint64_t> parse_decimal(std::string_view digits, std::uint64_t maximum) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_ascii_digit(c)) {
            return std::nullopt;
        }
        // With a maximum of 255 and a value of 25, a 5 passes because (255 - 5) / 10 is 25, and a
        // 6 fails because (255 - 6) / 10 is 24.
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before the step, so that no value can wrap around.
        if (value > (maximum - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> parse_unsigned_number(std::string_view text, std::uint64_t maximum) {
    // One plus goes at most, so "++5" fails on the second and "+" alone fails as empty.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    return parse_decimal(text, maximum);
}

} // namespace quillet::text
