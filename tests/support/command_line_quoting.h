#pragma once

// How a parent process quotes one argument when it builds a Windows command
// line, by the rules the runtime's splitter reads back. The test tools that
// start programs and the splitter's fuzz target share it.

#include <string>

namespace quillet::testing {

/// Quotes an argument after the first so that it splits back unchanged:
/// backslashes double only before a quote, the closing one included.
template <typename Char> std::basic_string<Char> quoted_argument(const std::basic_string<Char>& argument) {
    constexpr Char k_blanks_and_quote[] = {Char(' '), Char('\t'), Char('"'), Char(0)};
    if (!argument.empty() && argument.find_first_of(k_blanks_and_quote) == std::basic_string<Char>::npos) {
        return argument;
    }
    std::basic_string<Char> out(1, Char('"'));
    std::size_t backslashes = 0;
    for (Char c : argument) {
        if (c == Char('\\')) {
            ++backslashes;
            continue;
        }
        out.append(c == Char('"') ? 2 * backslashes + 1 : backslashes, Char('\\'));
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, Char('\\'));
    out += Char('"');
    return out;
}

} // namespace quillet::testing
