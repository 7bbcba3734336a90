#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "product/version.h"

namespace quillet::cli {

/// The parsed command line; every field holds a value, a default where not given.
struct Options {
    bool log_to_stderr = false; ///< -s
    std::string priority;
    std::string tag;
    std::string server;
    std::string port;
    std::vector<std::string> message; ///< at least one word
};

/// Flags that end the parse with a text on standard output.
struct ShowsHelp {};
struct ShowsVersion {};

/// What a flag does once read: sets a switch, takes a value, or shows a text.
using FlagTarget = std::variant<bool Options::*, std::string Options::*, ShowsHelp, ShowsVersion>;

/// One flag of the command: an option with a value, a switch, or help and version.
struct OptionDefinition {
    char letter;
    std::string_view long_name;  ///< empty: the one-letter form only
    std::string_view value_name; ///< empty: it takes no value
    std::string_view default_value;
    std::string_view help;
    FlagTarget target;

    constexpr bool takes_value() const { return std::holds_alternative<std::string Options::*>(target); }
    constexpr bool shows_text() const {
        return std::holds_alternative<ShowsHelp>(target) || std::holds_alternative<ShowsVersion>(target);
    }
};

inline constexpr std::string_view k_command_name = "quillet";

inline constexpr std::string_view k_message_help = "Message to send to the syslog server";

/// The flags in their order of definition, which is also their order on the
/// help screen. A new option is a row here and its field in Options.
inline constexpr std::array k_options{
    OptionDefinition{'s', "", "", "", "Log the message to both standard error and the server", &Options::log_to_stderr},
    OptionDefinition{'p', "", "PRI", "local3.info", "Set message priority (e.g. local3.info or 158)",
                     &Options::priority},
    OptionDefinition{'t', "", "TAG", "", "Add a tag to the start of the message", &Options::tag},
    OptionDefinition{'l', "", "SERVER", "localhost", "Log to the specified server (IP address or hostname)",
                     &Options::server},
    OptionDefinition{'u', "", "SOCKET", "514", "Write to a specified UDP socket", &Options::port},
    OptionDefinition{'h', "help", "", "", "Print help", ShowsHelp{}},
    OptionDefinition{'V', "version", "", "", "Print version", ShowsVersion{}},
};

// A flag that takes a value has a name for it in usage lines and on the help screen.
static_assert(std::ranges::all_of(k_options, [](const OptionDefinition& option) {
    return option.takes_value() == !option.value_name.empty();
}));

} // namespace quillet::cli
