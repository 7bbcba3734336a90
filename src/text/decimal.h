#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet::text {

/// The value of one or more ASCII digits '0' to '9' when it is at most
/// `maximum`; nothing for an empty text, any other character (signs and
/// spaces included) or a larger value. Leading zeros are allowed.
std::optional<std::uint64_t> parse_decimal(std::string_view digits, std::uint64_t maximum);

/// As parse_decimal, after one optional '+': how numbers are typed on the
/// command line.
std::optional<std::uint64_t> parse_unsigned_number(std::string_view text, std::uint64_t maximum);

} // namespace quillet::text
