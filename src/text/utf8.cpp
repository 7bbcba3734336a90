/*
 * Converts text between UTF-8, UTF-16 and code points. Reading UTF-8 goes through one strict
 * decoder that reports a length and a validity flag, and callers advance by that length, so they
 * agree on where characters begin. Writing UTF-8 goes through one encoder that does not reject
 * surrogates; the UTF-16 conversion decides beforehand whether to replace them.
 */
#include "text/utf8.h"

namespace quillet::text {

namespace {

constexpr char32_t k_replacement = 0xFFFD;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The flag is fixed at compile time and affects unpaired surrogates alone; proper pairs are
// combined either way.
template <bool keep_surrogates> std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // Each half carries ten bits above the 0x10000 offset: D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200, which is U+1F600.
            char32_t combined = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            append_utf8(out, combined);
            // The low half is already used; without this step it would be met again as an unpaired
            // surrogate.
            ++i;
        } else if (!keep_surrogates && (is_high_surrogate(unit) || is_low_surrogate(unit))) {
            append_utf8(out, k_replacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

/// Calls `each` with every code point of the text, in order, as decode_utf8 reads them.
template <typename Each> void for_each_code_point(std::string_view text, Each each) {
    for (std::size_t i = 0; i < text.size();) {
        const DecodedCharacter decoded = decode_utf8(text, i);
        i += decoded.length;
        each(decoded.code_point);
    }
}

} // namespace

DecodedCharacter decode_utf8(std::string_view text, std::size_t position) {
    // A length of 1 keeps the callers' loops moving and lets the next byte be tried as a new lead,
    // so a broken sequence does not swallow a good character after it.
    const DecodedCharacter invalid{k_replacement, 1, false};
    auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    // The smallest value that needs this length. C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        return invalid;
    }
    // Subtracting from the size cannot wrap, because the position lies inside the text. A sequence
    // cut off by the end is refused before its missing bytes are read.
    if (text.size() - position < length) {
        return invalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[position + i]);
        if (!is_continuation(byte)) {
            return invalid;
        }
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return invalid;
    }
    return {code_point, length, true};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto decoded = decode_utf8(text, i);
        if (!decoded.valid) {
            return false;
        }
        i += decoded.length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::string utf16_to_utf8_replacing(std::u16string_view text) { return utf16_to_utf8<false>(text); }

std::string utf16_to_utf8_keeping_surrogates(std::u16string_view text) { return utf16_to_utf8<true>(text); }

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result: one to three bytes give one unit, four bytes give two, and an
    // invalid byte gives one.
    out.reserve(text.size());
    for_each_code_point(text, [&out](char32_t c) {
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits
            // 0x200 give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            // The decoder yields no surrogates, so this unit cannot be mistaken for half of a
            // pair.
            out += static_cast<char16_t>(c);
        }
    });
    return out;
}

std::u32string utf8_to_code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for_each_code_point(text, [&out](char32_t c) { out += c; });
    return out;
}

} // namespace quillet::text
