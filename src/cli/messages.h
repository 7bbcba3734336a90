#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/styled_text.h"

namespace quillet::cli {

/// Flags as they were first read from the command line, as positions in k_options.
using GivenFlags = std::vector<std::size_t>;

StyledText help_screen(std::string_view program_name);
StyledText version_line();

/// An unknown letter in a cluster; `flag` is the hyphen and the letter.
StyledText unexpected_flag_error(std::string_view program_name, std::string_view flag);

/// An unknown double-hyphen option; `argument` is "--" and its name. With no
/// `given` flags the usage line takes the general form.
StyledText unexpected_long_option_error(std::string_view program_name, std::string_view argument,
                                        const std::optional<GivenFlags>& given);

/// A value attached to --help or --version.
StyledText unexpected_value_error(std::string_view program_name, std::string_view value, std::size_t switch_index,
                                  GivenFlags given);

StyledText missing_value_error(std::size_t option_index);
StyledText repeated_argument_error(std::string_view program_name, std::size_t option_index);
StyledText missing_argument_error(std::string_view program_name, const GivenFlags& given);
StyledText invalid_text_error(std::string_view program_name);

/// The double-hyphen option whose name is most like `name` by Jaro similarity
/// above 0.7, version winning a tie; nothing when none is that close.
std::optional<std::size_t> similar_long_option(std::string_view name);

} // namespace quillet::cli
