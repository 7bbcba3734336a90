#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/console.h"

namespace quillet::cli {

/// Looks up one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

/// Asks the system what a stream is; called at most once, and only when the answer matters.
using StreamKindQuery = std::function<os::StreamKind()>;

/// How styled text reaches a stream.
enum class Rendering { plain, escapes, console_attributes };

/// Colour is on by the first rule that applies: NO_COLOR, CLICOLOR_FORCE,
/// CLICOLOR=0, not a terminal, TERM, and for TERM=dumb only CLICOLOR or CI.
/// With colour, a legacy console gets console attributes when TERM is unset,
/// "dumb" or "cygwin", and escapes otherwise; every other stream gets escapes.
Rendering choose_rendering(const EnvironmentLookup& environment, const StreamKindQuery& stream_kind);

} // namespace quillet::cli
