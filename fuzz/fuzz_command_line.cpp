// The Windows command-line splitter: any argument list, quoted by the rules a
// parent uses to build a command line, splits back to the same list; and any
// line at all splits into arguments that quote and split back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line_quoting.h"
#include "os/windows_text.h"

namespace {

using quillet::testing::quoted_argument;
using Arguments = std::vector<std::u16string>;

bool has_blank_or_quote(const std::u16string& text) { return text.find_first_of(u" \t\"") != std::u16string::npos; }

/// Argument zero is a path: quotes may group it but never stand in it.
std::u16string quoted_program(const std::u16string& program) {
    return program.empty() || has_blank_or_quote(program) ? u"\"" + program + u"\"" : program;
}

std::u16string command_line(const Arguments& arguments) {
    std::u16string line = quoted_program(arguments.front());
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        line += u' ';
        line += quoted_argument(arguments[i]);
    }
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quillet::os::split_command_line;
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }

    // A zero unit ends each argument, as no command line can hold one. A quote
    // cannot be written into argument zero, so it is left out there.
    Arguments arguments(1);
    for (char16_t unit : units) {
        if (unit == 0) {
            arguments.emplace_back();
        } else if (arguments.size() > 1 || unit != u'"') {
            arguments.back() += unit;
        }
    }
    if (split_command_line(command_line(arguments)) != arguments) {
        std::abort();
    }

    // The same units read as a whole command line, zero units included.
    Arguments split = split_command_line(units);
    if (split.empty() || split_command_line(command_line(split)) != split) {
        std::abort();
    }
    return 0;
}
