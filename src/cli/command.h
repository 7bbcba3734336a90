#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "product/version.h"
#include "syslog/priority.h"
#include "text/composed.h"
#include "transport/port.h"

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

/// What the value of an option is, which tells a shell's completion what to offer for it.
enum class ValueKind {
    none,      ///< the option takes no value
    free_text, ///< anything: nothing is offered
    priority,  ///< facility.severity keywords (or a number)
    host_name, ///< the shell's own list of host names
    number,    ///< a number: the default is offered
};

/// One flag of the command: an option with a value, a switch, or help and version.
///
/// `help` is its line on the help screen; `manual` is what the manual page says
/// of it, in sentences, where `word` is set in bold and <word> in italics (a
/// hyphen in either is a minus, as in an option). The manual adds the default.
struct OptionDefinition {
    char letter;
    std::string_view long_name = {};  ///< empty: the one-letter form only
    std::string_view value_name = {}; ///< empty: it takes no value
    std::string_view default_value = {};
    std::string_view help;
    std::string_view manual;
    ValueKind values;
    FlagTarget target;

    constexpr bool takes_value() const { return std::holds_alternative<std::string Options::*>(target); }
    constexpr bool shows_text() const {
        return std::holds_alternative<ShowsHelp>(target) || std::holds_alternative<ShowsVersion>(target);
    }
};

inline constexpr std::string_view k_command_name = "quillet";

inline constexpr std::string_view k_message_help = "Message to send to the syslog server";

/// What the manual says of "--", which the parser reads as the end of the options.
inline constexpr std::string_view k_end_of_options_manual =
    "Ends the options: every later argument is a message word, even one that begins with a hyphen.";

/// "0 to 65535": a range as the manual states it, both ends included.
template <std::uint64_t lowest, std::uint64_t highest>
inline constexpr auto k_range_manual = text::joined(text::k_decimal_text<lowest>, " to ",
                                                    text::k_decimal_text<highest>);

/// What the manual says of the values of -p and -u, with the ranges their parsers check.
inline constexpr auto k_priority_manual =
    text::joined("The priority: a number from ", k_range_manual<syslog::k_min_priority, syslog::k_max_priority>,
                 ", optionally with a leading `+`, or a <facility>`.`<severity> pair of keywords (see `PRIORITIES`).");
inline constexpr auto k_port_manual =
    text::joined("The UDP port, ", k_range_manual<transport::k_min_port, transport::k_max_port>, ".");

/// The flags in their order of definition, which is also their order on the
/// help screen and in the manual. A new option is a row here and its field in Options.
inline constexpr std::array k_options{
    OptionDefinition{.letter = 's',
                     .help = "Log the message to both standard error and the server",
                     .manual = "Also write the line to standard error, followed by the server as typed and the port "
                               "in parentheses. Off by default.",
                     .values = ValueKind::none,
                     .target = &Options::log_to_stderr},
    OptionDefinition{.letter = 'p',
                     .value_name = "PRI",
                     .default_value = "local3.info",
                     .help = "Set message priority (e.g. local3.info or 158)",
                     .manual = k_priority_manual,
                     .values = ValueKind::priority,
                     .target = &Options::priority},
    OptionDefinition{.letter = 't',
                     .value_name = "TAG",
                     .help = "Add a tag to the start of the message",
                     .manual = "The tag put before the message.",
                     .values = ValueKind::free_text,
                     .target = &Options::tag},
    OptionDefinition{.letter = 'l',
                     .value_name = "SERVER",
                     .default_value = "localhost",
                     .help = "Log to the specified server (IP address or hostname)",
                     .manual = "The server: an IPv4 address, or a host name whose first IPv4 address is used.",
                     .values = ValueKind::host_name,
                     .target = &Options::server},
    OptionDefinition{.letter = 'u',
                     .value_name = "SOCKET",
                     .default_value = "514",
                     .help = "Write to a specified UDP socket",
                     .manual = k_port_manual,
                     .values = ValueKind::number,
                     .target = &Options::port},
    OptionDefinition{.letter = 'h',
                     .long_name = "help",
                     .help = "Print help",
                     .manual = "Print the help screen and exit with status 0.",
                     .values = ValueKind::none,
                     .target = ShowsHelp{}},
    OptionDefinition{.letter = 'V',
                     .long_name = "version",
                     .help = "Print version",
                     .manual = "Print the version line and exit with status 0.",
                     .values = ValueKind::none,
                     .target = ShowsVersion{}},
};

// A flag that takes a value has a name for it in usage lines and on the help screen, and says what
// it is; a number's completion offers its default, so it has one.
static_assert(std::ranges::all_of(k_options, [](const OptionDefinition& option) {
    return option.takes_value() == !option.value_name.empty() &&
           option.takes_value() == (option.values != ValueKind::none) &&
           (option.values != ValueKind::number || !option.default_value.empty());
}));

/// A letter no flag has: what the tests give where they mean an option that does not exist. The first
/// free one of x, y, z, then a to w, so that it moves only when a new option takes it.
inline constexpr char k_unused_letter = [] {
    for (char letter : std::string_view("xyzabcdefghijklmnopqrstuvw")) {
        if (std::ranges::none_of(k_options, [&](const OptionDefinition& option) { return option.letter == letter; })) {
            return letter;
        }
    }
    return '\0';
}();
static_assert(k_unused_letter != '\0', "every lower-case letter is an option: the tests need one that is not");

} // namespace quillet::cli
