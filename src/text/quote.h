#pragma once

#include <string>
#include <string_view>

namespace quillet::text {

/// True for the characters the quoted form writes as \u{...}: general categories
/// Cc, Cf, Cs, Co, Cn, Zl, Zp, Zs and the Grapheme_Extend property.
bool needs_unicode_escape(char32_t code_point);

/// The text between double quotes, with quotes, backslashes, control, format,
/// unassigned, private-use and non-ASCII space characters and combining marks
/// escaped so that the result shows exactly what the text holds.
/// Bytes that are not valid UTF-8 are read as U+FFFD.
std::string quoted_form(std::string_view text);

} // namespace quillet::text
