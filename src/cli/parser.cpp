/*
 * Turns the process arguments into filled Options or into a ParserExit. Parser::run walks them
 * from position 1, hands hyphen clusters to read_cluster and double-hyphen names to
 * read_long_option, and collects the rest as message words. An exit returned by either ends the
 * parse at once, so the first error or help request from the left wins. The steps share a record
 * of which options were given, their values, the order they were read in and the words; the error
 * texts draw on it for their usage lines.
 */
#include "cli/parser.h"

#include <array>
#include <optional>

#include "cli/messages.h"
#include "text/utf8.h"

namespace quillet::cli {

namespace {

// The cast through unsigned char keeps a negative char from widening to a huge code point.
std::optional<std::size_t> option_by_letter(char32_t letter) {
    for (std::size_t index = 0; index < k_options.size(); ++index) {
        if (static_cast<char32_t>(static_cast<unsigned char>(k_options[index].letter)) == letter) {
            return index;
        }
    }
    return std::nullopt;
}

// Entries without a long name are skipped, or "--=x", whose name is empty, would match the first
// of them.
std::optional<std::size_t> option_by_long_name(std::string_view name) {
    for (std::size_t index = 0; index < k_options.size(); ++index) {
        if (!k_options[index].long_name.empty() && k_options[index].long_name == name) {
            return index;
        }
    }
    return std::nullopt;
}

// A lone "-" is too short to be a cluster and so counts as a plain word.
bool is_cluster(std::string_view argument) { return argument.size() > 1 && argument[0] == '-' && argument[1] != '-'; }

bool is_long_option(std::string_view argument) { return argument.size() > 2 && argument.starts_with("--"); }

/// A message word or an option value: not "--", not "--name", not "-x...".
bool is_plain_word(std::string_view argument) {
    return argument != "--" && !is_long_option(argument) && !is_cluster(argument);
}

// Needs an argument that starts with "--". "--help=x" gives "help"; with no '=' the find gives
// npos and the whole name is kept.
std::string_view long_option_name(std::string_view argument) {
    std::string_view name = argument.substr(2);
    return name.substr(0, name.find('='));
}

/// The hyphen and the character that starts at `position` of a cluster.
std::string flag_at(std::string_view cluster, std::size_t position, std::size_t length) {
    std::string flag = "-";
    return flag.append(cluster.substr(position, length));
}

ParserExit usage_exit(StyledText text) { return {os::Stream::standard_error, std::move(text), status::k_exit_usage}; }

class Parser {
  public:
    explicit Parser(std::span<const std::string> arguments)
        : arguments_(arguments), program_(program_name(arguments)) {}

    ParseOutcome run();

  private:
    /// Reads one cluster; gives an exit when the cluster ends the parse.
    std::optional<ParserExit> read_cluster(std::size_t& position);
    std::optional<ParserExit> read_long_option(std::string_view argument);
    /// The error for an argument that cannot be a value of `option_index`.
    ParserExit refused_value(std::size_t option_index, std::string_view next);
    std::optional<ParserExit> note_given(std::size_t option_index);
    /// The help screen or the version line on standard output.
    ParserExit display(std::size_t option_index) const;
    /// The usage line names what was read so far, or takes the general form.
    ParserExit unknown_long_option(std::string_view name) const;

    bool nothing_read() const { return given_.empty() && words_.empty(); }

    // A view of the caller's strings, which must outlive the parser.
    std::span<const std::string> arguments_;
    std::string program_;
    // Indexed like k_options, as values_ is; it catches repeats and later decides between a read
    // value and the default.
    std::array<bool, k_options.size()> is_given_{};
    std::array<std::string, k_options.size()> values_{};
    GivenFlags given_;
    std::vector<std::string> words_;
};

ParseOutcome Parser::run() {
    bool options_ended = false;
    for (std::size_t position = 1; position < arguments_.size(); ++position) {
        const std::string& argument = arguments_[position];
        // Checked ahead of all other reading, because read_cluster decodes characters from this
        // text.
        if (!text::is_valid_utf8(argument)) {
            return usage_exit(invalid_text_error(program_));
        }
        // After the first "--" everything is a message word, even "-x" or another "--".
        if (options_ended || is_plain_word(argument)) {
            words_.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (is_long_option(argument)) {
            if (auto exit = read_long_option(argument)) {
                return *exit;
            }
        } else if (auto exit = read_cluster(position)) {
            return *exit;
        }
    }
    // A line of just "--" ends here too, since it records nothing. This help screen goes to
    // standard error with the usage status, unlike the one from display().
    if (nothing_read()) {
        return usage_exit(help_screen(program_));
    }
    if (words_.empty()) {
        return usage_exit(missing_argument_error(program_, given_));
    }
    Options options;
    // A switch receives whether it was given, a value option its text or default. Targets that are
    // neither kind of member pointer, such as ShowsHelp, are passed over.
    for (std::size_t index = 0; index < k_options.size(); ++index) {
        const FlagTarget& target = k_options[index].target;
        if (const auto* field = std::get_if<bool Options::*>(&target)) {
            options.*(*field) = is_given_[index];
        } else if (const auto* field = std::get_if<std::string Options::*>(&target)) {
            // is_given_ decides, not emptiness, so a value given as empty text still replaces the
            // default.
            options.*(*field) = is_given_[index] ? values_[index] : std::string(k_options[index].default_value);
        }
    }
    // The words are moved out, so a Parser serves for one run() only.
    options.message = std::move(words_);
    return options;
}

std::optional<ParserExit> Parser::read_long_option(std::string_view argument) {
    std::string_view name = long_option_name(argument);
    auto index = option_by_long_name(name);
    if (!index) {
        return unknown_long_option(name);
    }
    // The sum falls short of the argument's length only when an '=' follows the name. For
    // "--help=x" it is 4 + 2 = 6 against 8, and the value starts at 4 + 3 = 7. "--help=" also
    // lands here, with an empty value.
    if (name.size() + 2 < argument.size()) {
        std::string_view value = argument.substr(name.size() + 3);
        return usage_exit(unexpected_value_error(program_, value, *index, given_));
    }
    return display(*index);
}

// `position` moves on only when the next argument is taken as a value, so that the loop in run()
// does not read it again as a word.
std::optional<ParserExit> Parser::read_cluster(std::size_t& position) {
    std::string_view cluster = arguments_[position];
    for (std::size_t at = 1; at < cluster.size();) {
        auto character = text::decode_utf8(cluster, at);
        auto index = option_by_letter(character.code_point);
        if (!index) {
            return usage_exit(unexpected_flag_error(program_, flag_at(cluster, at, character.length)));
        }
        // From here `at` points past the letter, at the next letter or at an attached value.
        at += character.length;
        // Help and version end the parse before the letters after them are looked at, so an
        // unknown letter further on goes unreported.
        if (k_options[*index].shows_text()) {
            return display(*index);
        }
        // Comes before the value is read, so a repeated option is reported as repeated even when
        // its value is missing.
        if (auto exit = note_given(*index)) {
            return exit;
        }
        if (!k_options[*index].takes_value()) {
            continue;
        }
        // A value letter ends the cluster: the rest, less one '=', is its value.
        if (at < cluster.size()) {
            std::string_view value = cluster.substr(at);
            // If x takes a value, "-xab" and "-x=ab" both give "ab", and "-x==ab" gives "=ab".
            // "-x=" gives an empty value and does not reach for the next argument.
            if (value.front() == '=') {
                value.remove_prefix(1);
            }
            values_[*index] = std::string(value);
            given_.push_back(*index);
            return std::nullopt;
        }
        if (position + 1 >= arguments_.size()) {
            return usage_exit(missing_value_error(*index));
        }
        const std::string& next = arguments_[position + 1];
        // run() has not reached this argument yet, so it needs its own check before refused_value
        // may decode it.
        if (!text::is_valid_utf8(next)) {
            return usage_exit(invalid_text_error(program_));
        }
        // A value that begins with a hyphen, such as "-5", must be attached to its letter.
        if (!is_plain_word(next)) {
            return refused_value(*index, next);
        }
        values_[*index] = next;
        given_.push_back(*index);
        ++position;
        return std::nullopt;
    }
    return std::nullopt;
}

// An unknown option is reported ahead of the missing value. A known one, or a bare "--", means the
// value was left out. Only the first letter of a cluster is looked at.
ParserExit Parser::refused_value(std::size_t option_index, std::string_view next) {
    if (is_long_option(next)) {
        std::string_view name = long_option_name(next);
        if (!option_by_long_name(name)) {
            return unknown_long_option(name);
        }
    } else if (is_cluster(next)) {
        auto first = text::decode_utf8(next, 1);
        if (!option_by_letter(first.code_point)) {
            return usage_exit(unexpected_flag_error(program_, flag_at(next, 1, first.length)));
        }
    }
    return usage_exit(missing_value_error(option_index));
}

std::optional<ParserExit> Parser::note_given(std::size_t option_index) {
    if (is_given_[option_index]) {
        return usage_exit(repeated_argument_error(program_, option_index));
    }
    is_given_[option_index] = true;
    // A switch counts as read at once, an option only once its value is read:
    // usage lines list what was read before an error, and an option still
    // waiting for its value when the error comes is not in them.
    if (!k_options[option_index].takes_value()) {
        given_.push_back(option_index);
    }
    return std::nullopt;
}

ParserExit Parser::unknown_long_option(std::string_view name) const {
    std::optional<GivenFlags> given;
    // After a message word but no flags this passes an empty list rather than none, which keeps
    // the two cases apart.
    if (!nothing_read()) {
        given = given_;
    }
    return usage_exit(unexpected_long_option_error(program_, std::string("--").append(name), given));
}

// Whatever is not ShowsHelp gets the version line, so only entries that show text may be passed,
// and only those may carry a long name.
ParserExit Parser::display(std::size_t option_index) const {
    const bool help = std::holds_alternative<ShowsHelp>(k_options[option_index].target);
    StyledText text = help ? help_screen(program_) : version_line();
    return {os::Stream::standard_output, std::move(text), status::k_exit_success};
}

} // namespace

std::string program_name(std::span<const std::string> arguments) {
    if (arguments.empty() || !text::is_valid_utf8(arguments[0])) {
        return std::string(k_command_name);
    }
    const std::string& path = arguments[0];
    // Both separators count on every platform: "C:\tools\quillet.exe" gives "quillet.exe". A path
    // that ends in a separator leaves an empty name, hence the fallback.
    std::size_t separator = path.find_last_of("/\\");
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    return name.empty() ? std::string(k_command_name) : name;
}

ParseOutcome parse_command_line(std::span<const std::string> arguments) { return Parser(arguments).run(); }

} // namespace quillet::cli
