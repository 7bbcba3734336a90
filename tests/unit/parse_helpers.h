#pragma once

#include <string>
#include <vector>

#include "cli/parser.h"

namespace quillet::testing {

/// Parses the given arguments as if the program were started as "quillet".
inline cli::ParseOutcome parse(std::vector<std::string> arguments, std::string argument_zero = "quillet") {
    arguments.insert(arguments.begin(), std::move(argument_zero));
    return cli::parse_command_line(arguments);
}

} // namespace quillet::testing
