#pragma once

#include <string_view>

// ASCII character classes, the same for every character type the program
// handles: UTF-8 bytes, UTF-16 units and code points.

namespace quillet::text {

template <typename Char> constexpr bool is_ascii_digit(Char c) { return c >= Char('0') && c <= Char('9'); }

template <typename Char> constexpr bool is_ascii_hex_digit(Char c) {
    return is_ascii_digit(c) || (c >= Char('a') && c <= Char('f')) || (c >= Char('A') && c <= Char('F'));
}

/// Space, tab, line feed, vertical tab, form feed and carriage return.
template <typename Char> constexpr bool is_ascii_white_space(Char c) {
    return c == Char(' ') || (c >= Char('\t') && c <= Char('\r'));
}

/// The text without the ASCII white space at its end.
template <typename Char>
constexpr std::basic_string_view<Char> trim_trailing_white_space(std::basic_string_view<Char> text) {
    while (!text.empty() && is_ascii_white_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace quillet::text
