#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillet::text {

/// A text put together at compile time and held in the object itself, so that a
/// sentence in a constexpr table can carry one of the program's constants: a
/// constant of this type lends the table a std::string_view of its characters.
template <std::size_t length> struct ComposedText {
    std::array<char, length> characters{};

    constexpr operator std::string_view() const { return {characters.data(), length}; }
};

namespace detail {

constexpr std::size_t decimal_length(std::uint64_t value) {
    std::size_t length = 1;
    for (value /= 10; value != 0; value /= 10) {
        ++length;
    }
    return length;
}

template <std::uint64_t value> constexpr ComposedText<decimal_length(value)> decimal_text() {
    ComposedText<decimal_length(value)> out;
    std::uint64_t rest = value;
    for (std::size_t at = out.characters.size(); at > 0; --at, rest /= 10) {
        out.characters[at - 1] = static_cast<char>('0' + rest % 10);
    }
    return out;
}

template <std::size_t size> constexpr ComposedText<size - 1> composed(const char (&literal)[size]) {
    ComposedText<size - 1> out;
    for (std::size_t at = 0; at + 1 < size; ++at) {
        out.characters[at] = literal[at];
    }
    return out;
}

template <std::size_t length> constexpr const ComposedText<length>& composed(const ComposedText<length>& text) {
    return text;
}

template <std::size_t... lengths>
constexpr ComposedText<(lengths + ... + 0)> concatenated(const ComposedText<lengths>&... parts) {
    ComposedText<(lengths + ... + 0)> out;
    std::size_t at = 0;
    const auto append = [&](std::string_view part) {
        for (char c : part) {
            out.characters[at++] = c;
        }
    };
    (append(parts), ...);
    return out;
}

} // namespace detail

/// `value` in decimal digits, without leading zeros ("0" for zero).
template <std::uint64_t value> inline constexpr auto k_decimal_text = detail::decimal_text<value>();

/// The parts one after another; each is a string literal (without its
/// terminating zero) or a ComposedText.
template <typename... Parts> constexpr auto joined(const Parts&... parts) {
    return detail::concatenated(detail::composed(parts)...);
}

} // namespace quillet::text
