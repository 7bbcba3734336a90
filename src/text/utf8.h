#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::text {

/// One code point read from UTF-8 text.
struct DecodedCharacter {
    char32_t code_point; ///< U+FFFD when the bytes were not valid
    std::size_t length;  ///< bytes consumed, at least 1
    bool valid;
};

/// Reads the character that starts at `position` (which must be inside `text`).
/// Overlong forms, surrogates and values above U+10FFFF are invalid; an invalid
/// sequence consumes one byte.
DecodedCharacter decode_utf8(std::string_view text, std::size_t position);

/// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// Appends the UTF-8 form of a code point. Surrogates are written in their
/// three-byte form, which no validator accepts; that is what lets an argument
/// holding a lone surrogate reach the parser and be refused there.
void append_utf8(std::string& out, char32_t code_point);

/// UTF-16 to UTF-8 where every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_replacing(std::u16string_view text);

/// UTF-16 to UTF-8 where an unpaired surrogate keeps its three-byte form, so the
/// result is valid UTF-8 exactly when the input was valid UTF-16.
std::string utf16_to_utf8_keeping_surrogates(std::u16string_view text);

/// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

/// The code points of UTF-8 text, in order; each invalid byte becomes one U+FFFD,
/// as in utf8_to_utf16.
std::u32string utf8_to_code_points(std::string_view text);

} // namespace quillet::text
