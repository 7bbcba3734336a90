#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::cli {

/// One flag of the command: an option with a value, or a switch.
struct OptionDefinition {
    std::string_view id;
    char letter;
    std::string_view long_name;  ///< empty: the one-letter form only
    std::string_view value_name; ///< empty: a switch
    std::string_view default_value;
    std::string_view help;

    bool takes_value() const { return !value_name.empty(); }
};

inline constexpr std::string_view k_command_name = "quillet";
inline constexpr std::string_view k_command_version = "1.0";
inline constexpr std::string_view k_command_about = "A syslog client for sending messages to syslog servers";
inline constexpr std::string_view k_command_author = "Copyright (c) 2026 the quillet authors";

inline constexpr std::string_view k_message_id = "message";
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
    {"stderr", 's', "", "", "", "Log the message to both standard error and the server"},
    {"priority", 'p', "", "PRI", "local3.info", "Set message priority (e.g. local3.info or 158)"},
    {"tag", 't', "", "TAG", "", "Add a tag to the start of the message"},
    {"server", 'l', "", "SERVER", "localhost", "Log to the specified server (IP address or hostname)"},
    {"port", 'u', "", "SOCKET", "514", "Write to a specified UDP socket"},
    {"help", 'h', "help", "", "", "Print help"},
    {"version", 'V', "version", "", "", "Print version"},
}};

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
