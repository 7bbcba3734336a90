// The quoted form: for valid UTF-8 it holds no raw control or format character
// (nor any other escaped class) and reads back to the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "text/quote.h"
#include "text/utf8.h"

namespace {

/// Reads a quoted form back; nothing when it is malformed.
std::optional<std::string> unquote(std::string_view quoted) {
    // The size test is needed because a lone quote character would pass as both the opening and
    // the closing one.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        return std::nullopt;
    }
    quoted = quoted.substr(1, quoted.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '"') {
            return std::nullopt; // an unescaped quote inside
        }
        if (quoted[i] != '\\') {
            out += quoted[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end has none, so
        // the form is malformed.
        if (++i >= quoted.size()) {
            return std::nullopt;
        }
        switch (quoted[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case '0': out += '\0'; break;
        case 'u': {
            // Here i stands on the u. For u{200b} the brace is at i + 1, the digits start at i + 2
            // and their count is close - i - 2 = 4, read as hexadecimal.
            std::size_t close = quoted.find('}', i);
            if (i + 1 >= quoted.size() || quoted[i + 1] != '{' || close == std::string_view::npos) {
                return std::nullopt;
            }
            char32_t code_point =
                static_cast<char32_t>(std::stoul(std::string(quoted.substr(i + 2, close - i - 2)), nullptr, 16));
            quillet::text::append_utf8(out, code_point);
            // Leaves i on the closing brace, and the loop's own increment then moves past it.
            i = close;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string quoted = quillet::text::quoted_form(text);
    if (!quillet::text::is_valid_utf8(quoted)) {
        std::abort();
    }
    // Output must be valid UTF-8 for any input, but the checks below apply only when the input was
    // valid too.
    if (!quillet::text::is_valid_utf8(text)) {
        return 0;
    }
    for (std::size_t i = 0; i < quoted.size();) {
        auto character = quillet::text::decode_utf8(quoted, i);
        // A raw space is allowed whatever needs_unicode_escape answers for it.
        if (character.code_point != ' ' && quillet::text::needs_unicode_escape(character.code_point)) {
            std::abort();
        }
        i += character.length;
    }
    // An empty optional never equals a string, so a malformed quoted form aborts here as well as a
    // wrong one.
    if (unquote(quoted) != std::string(text)) {
        std::abort();
    }
    return 0;
}
