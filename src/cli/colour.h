#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::cli {

/// Looks up one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

/// Whether the parser's text for a stream is coloured, by the first rule that
/// applies: NO_COLOR, CLICOLOR_FORCE, CLICOLOR=0, not a terminal, TERM, and for
/// TERM=dumb only CLICOLOR or CI. Variables are read only as far as needed.
bool colour_enabled(const EnvironmentLookup& environment, bool stream_is_terminal);

} // namespace quillet::cli
