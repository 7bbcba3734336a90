#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/command.h"
#include "cli/styled_text.h"
#include "os/console.h"
#include "status/exit_status.h"

namespace quillet::cli {

/// A parse that ends the run: help, version, or a usage error, with the text
/// to write, its stream and the exit status.
struct ParserExit {
    os::Stream stream;
    StyledText text;
    status::ExitStatus status;
};

using ParseOutcome = std::variant<Options, ParserExit>;

/// Parses the process arguments (argument zero first) into Options, or into the
/// text to write and the status to end with: 0 after help or version, 2 after
/// an empty line or a usage error. Pure: it writes nothing.
ParseOutcome parse_command_line(std::span<const std::string> arguments);

/// The name usage lines show: the last path component of argument zero, or
/// "quillet" when that is missing, not valid UTF-8 or empty.
std::string program_name(std::span<const std::string> arguments);

} // namespace quillet::cli
