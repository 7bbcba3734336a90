/*
 * Parses two kinds of Windows text without calling the system. The command line splitter walks one
 * index through the line, first under the rules for argument zero, then under those for the rest.
 * The terminal name check eats its view from the front, piece by piece, and fails at the first
 * piece that does not fit.
 */
#include "os/windows_text.h"

#include "text/ascii.h"

namespace quillet::os {

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

/// Consumes `prefix` from the front of `text` when it is there.
bool take(std::u16string_view& text, std::u16string_view prefix) {
    // A failed match leaves the text untouched, so callers can try one prefix after another.
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

template <typename Predicate> std::size_t take_while(std::u16string_view& text, Predicate predicate) {
    std::size_t count = 0;
    while (count < text.size() && predicate(text[count])) {
        ++count;
    }
    text.remove_prefix(count);
    return count;
}

} // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::size_t i = 0;

    // Argument zero: quotes only group, backslashes are plain.
    std::u16string program;
    bool quoted = false;
    for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
        if (line[i] == u'"') {
            quoted = !quoted;
        } else {
            program += line[i];
        }
    }
    arguments.push_back(std::move(program));

    while (true) {
        while (i < line.size() && is_blank(line[i])) {
            ++i;
        }
        // Blanks at the end add no argument, while a pair of quotes alone still adds an empty one.
        if (i >= line.size()) {
            return arguments;
        }
        std::u16string argument;
        quoted = false;
        while (i < line.size()) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            bool at_quote = i < line.size() && line[i] == u'"';
            bool copy = true;
            if (at_quote) {
                // Backslashes count as escapes only right before a quote. Two and a quote give one
                // backslash and a quote that groups; three and a quote give one backslash and a
                // literal quote.
                if (backslashes % 2 == 0) {
                    if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                        ++i; // "" inside quotes is one literal quote
                    } else {
                        copy = false;
                        quoted = !quoted;
                    }
                }
                backslashes /= 2;
            }
            argument.append(backslashes, u'\\');
            // Tested after the backslashes are appended, so those at the end of an argument are
            // kept. An unclosed quote simply runs to the end of the line.
            if (i >= line.size() || (!quoted && is_blank(line[i]))) {
                break;
            }
            if (copy) {
                argument += line[i];
            }
            ++i;
        }
        arguments.push_back(std::move(argument));
    }
}

bool is_msys_or_cygwin_pty_name(std::u16string_view name) {
    if (!take(name, u"\\msys-") && !take(name, u"\\cygwin-")) {
        return false;
    }
    // A count of zero is refused, so the hexadecimal part cannot be empty.
    if (take_while(name, text::is_ascii_hex_digit<char16_t>) == 0 || !take(name, u"-pty")) {
        return false;
    }
    if (take_while(name, text::is_ascii_digit<char16_t>) == 0) {
        return false;
    }
    // Since Cygwin 3.2 a program that is not linked with the runtime gets the
    // "-nat" pair of the same terminal.
    if (!take(name, u"-from-master") && !take(name, u"-to-master")) {
        return false;
    }
    return name.empty() || name == u"-nat";
}

} // namespace quillet::os
