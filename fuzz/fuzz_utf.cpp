// UTF-8 and UTF-16 conversions: valid text round-trips, lone surrogates are
// either kept invalid or replaced, and replacement always gives valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace {

// A high surrogate must be followed at once by a low one, and a low one may not stand alone: D83D
// DE00 passes, D83D at the end fails. The extra increment skips the low half so that it is not
// judged by itself.
bool is_valid_utf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet::text;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (is_valid_utf8(bytes) && utf16_to_utf8_keeping_surrogates(utf8_to_utf16(bytes)) != bytes) {
        std::abort();
    }
    // Unlike the round trip above, this runs on invalid bytes too.
    if (!is_valid_utf8(utf16_to_utf8_replacing(utf8_to_utf16(bytes)))) {
        std::abort();
    }

    // Bytes pair up low byte first, so 3D D8 gives D83D; an odd last byte is ignored.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    std::string kept = utf16_to_utf8_keeping_surrogates(units);
    // Checked in both directions: a lone surrogate must make the kept text invalid, and nothing
    // else may.
    if (is_valid_utf8(kept) != is_valid_utf16(units)) {
        std::abort();
    }
    if (is_valid_utf16(units) && utf8_to_utf16(kept) != units) {
        std::abort();
    }
    if (!is_valid_utf8(utf16_to_utf8_replacing(units))) {
        std::abort();
    }
    return 0;
}
