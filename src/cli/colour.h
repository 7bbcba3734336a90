#pragma once

#include <array>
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

/// An environment variable the colour decision reads, and what the manual
/// says it does there (marked up as OptionDefinition::manual is).
struct EnvironmentVariable {
    std::string_view name;
    std::string_view manual;
};

inline constexpr EnvironmentVariable k_no_color{"NO_COLOR", "Set and not empty: no colour."};
inline constexpr EnvironmentVariable k_clicolor_force{
    "CLICOLOR_FORCE", "Set and not empty: colour, even when the output is not a terminal."};
inline constexpr EnvironmentVariable k_clicolor{"CLICOLOR", "Set to `0`: no colour."};
inline constexpr EnvironmentVariable k_term{
    "TERM", "On a terminal, colour unless this is `dumb`; with `dumb` only when `CLICOLOR` or `CI` is set."};
inline constexpr EnvironmentVariable k_ci{"CI", "See `TERM`."};

/// Every variable choose_rendering reads, in the manual's order. A new one is
/// a row here, its use there and its cases in the colour tests.
inline constexpr std::array k_colour_variables{k_no_color, k_clicolor_force, k_clicolor, k_term, k_ci};

/// How styled text reaches a stream.
enum class Rendering { plain, escapes, console_attributes };

/// Colour is on by the first rule that applies: NO_COLOR, CLICOLOR_FORCE,
/// CLICOLOR=0, not a terminal, TERM, and for TERM=dumb only CLICOLOR or CI.
/// With colour, a legacy console gets console attributes when TERM is unset,
/// "dumb" or "cygwin", and escapes otherwise; every other stream gets escapes.
Rendering choose_rendering(const EnvironmentLookup& environment, const StreamKindQuery& stream_kind);

} // namespace quillet::cli
