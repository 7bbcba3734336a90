#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/parser.h"

namespace quillet::testing {

/// Parses the given arguments as if the program were started as "quillet".
inline cli::ParseOutcome parse(std::vector<std::string> arguments, std::string argument_zero = "quillet") {
    arguments.insert(arguments.begin(), std::move(argument_zero));
    return cli::parse_command_line(arguments);
}

/// The command line as a shell would take it, for a failed case's report: `quillet -t "two words" \xff`.
inline std::string command_line(const std::vector<std::string>& arguments) {
    std::string line = "quillet";
    for (const auto& argument : arguments) {
        const bool quoted = argument.empty() || argument.find(' ') != std::string::npos;
        line += quoted ? " \"" : " ";
        for (unsigned char c : argument) {
            if (c < 0x20 || c >= 0x7f) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                line += escaped;
            } else {
                line += static_cast<char>(c);
            }
        }
        line += quoted ? "\"" : "";
    }
    return line;
}

} // namespace quillet::testing
