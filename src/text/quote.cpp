/*
 * Builds a quoted, escaped copy of a text in one pass. Each step decodes one character, picks a
 * short escape, a hexadecimal escape or the character itself, and moves on by the bytes the
 * decoder consumed. The choice of hexadecimal escapes rests on a binary search, which needs the
 * range table sorted and disjoint.
 */
#include "text/quote.h"

#include <algorithm>

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace quillet::text {

bool needs_unicode_escape(char32_t code_point) {
    const CodePointRange* end = k_escaped_ranges + k_escaped_range_count;
    // Finds the first range that starts after the code point; just the range before it can hold
    // the code point, and there is none when the search stops at the first entry.
    const CodePointRange* range = std::upper_bound(k_escaped_ranges, end, code_point,
                                                   [](char32_t c, const CodePointRange& r) { return c < r.first; });
    return range != k_escaped_ranges && code_point <= (range - 1)->last;
}

std::string quoted_form(std::string_view text) {
    static constexpr char k_hex_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        auto decoded = decode_utf8(text, i);
        char32_t c = decoded.code_point;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        // The plain space is in category Zs, so it is handled before the table is consulted to
        // stay readable.
        case ' ': out += ' '; break;
        default:
            if (needs_unicode_escape(c)) {
                out += "\\u{";
                int shift = 28;
                while (shift > 0 && ((c >> shift) & 0xF) == 0) {
                    shift -= 4;
                }
                for (; shift >= 0; shift -= 4) {
                    out += k_hex_digits[(c >> shift) & 0xF];
                }
                out += '}';
            } else if (decoded.valid) {
                out.append(text.substr(i, decoded.length));
            } else {
                // The source bytes cannot be copied here, so the decoder's U+FFFD is encoded
                // instead.
                append_utf8(out, c);
            }
        }
        i += decoded.length;
    }
    out += '"';
    return out;
}

} // namespace quillet::text
