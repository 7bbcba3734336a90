#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "version.h"

namespace quillet::cli {

/// One flag of the command: an option with a value, or a switch.
struct OptionDefinition {
    char letter;
    std::string_view long_name;  ///< empty: the one-letter form only
    std::string_view value_name; ///< empty: a switch
    std::string_view default_value;
    std::string_view help;

    bool takes_value() const { return !value_name.empty(); }
};

inline constexpr std::string_view k_command_name = "quillet";
inline constexpr std::string_view k_command_version = k_version;
inline constexpr std::string_view k_command_about = "A syslog client for sending messages to syslog servers";
inline constexpr std::string_view k_command_author = "Copyright (c) 2026 the quillet authors";

inline constexpr std::string_view k_message_help = "   Message to send to the syslog server";

/// Positions in k_options.
enum OptionIndex : std::size_t {
    k_stderr_option,
    k_priority_option,
    k_tag_option,
    k_server_option,
    k_port_option,
    k_help_option,
    k_version_option,
    k_option_count
};

/// The flags in their order of definition, which is also their order on the help screen.
inline constexpr std::array<OptionDefinition, k_option_count> k_options{{
    {'s', "", "", "", "Log the message to both standard error and the server"},
    {'p', "", "PRI", "local3.info", "Set message priority (e.g. local3.info or 158)"},
    {'t', "", "TAG", "", "Add a tag to the start of the message"},
    {'l', "", "SERVER", "localhost", "Log to the specified server (IP address or hostname)"},
    {'u', "", "SOCKET", "514", "Write to a specified UDP socket"},
    {'h', "help", "", "", "Print help"},
    {'V', "version", "", "", "Print version"},
}};

// Each index names the row it stands for: the enum and the table move together.
static_assert(k_options[k_stderr_option].letter == 's');
static_assert(k_options[k_priority_option].letter == 'p');
static_assert(k_options[k_tag_option].letter == 't');
static_assert(k_options[k_server_option].letter == 'l');
static_assert(k_options[k_port_option].letter == 'u');
static_assert(k_options[k_help_option].letter == 'h');
static_assert(k_options[k_version_option].letter == 'V');

/// The parsed command line; every field holds a value, a default where not given.
struct Options {
    bool log_to_stderr = false; ///< the `stderr` switch, -s
    std::string priority;
    std::string tag;
    std::string server;
    std::string port;
    std::vector<std::string> message; ///< at least one word
};

} // namespace quillet::cli
