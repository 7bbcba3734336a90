/*
 * Builds the help screen, the version line and the parse errors as styled text, and writes nothing
 * itself. Each error function composes a sentence and, where useful, a tip and a usage line;
 * error_text then lays these out in one common shape. Flags are passed around as indexes into
 * k_options, whose rows supply the letters, names, defaults and help texts, so an index must be
 * within that table.
 */
#include "cli/messages.h"

#include <algorithm>
#include <string>

#include "cli/command.h"
#include "cli/jaro.h"
#include "text/utf8.h"

namespace quillet::cli {

namespace {

constexpr std::string_view k_message_display = "<message>...";

/// A long option is suggested for a mistyped one only when more similar than this.
constexpr double k_similarity_threshold = 0.7;

/// The columns a text takes: one a code point, for the texts here.
std::size_t columns(std::string_view text) { return text::utf8_to_code_points(text).size(); }

// The braces make a string of two characters; with parentheses the hyphen would be taken as a
// repeat count.
std::string one_letter_flag(const OptionDefinition& option) { return std::string{'-', option.letter}; }

std::string long_flag(const OptionDefinition& option) {
    std::string flag = "--";
    return flag.append(option.long_name);
}

std::string value_placeholder(const OptionDefinition& option) {
    std::string placeholder = "<";
    return placeholder.append(option.value_name).append(">");
}

/// How an argument is named in sentences and usage lines: "-p <PRI>", "-s", "--help".
StyledText display_form(const OptionDefinition& option) {
    StyledText out;
    // A long name replaces the letter, and this branch returns before any value name is added. In
    // k_options the flags with a long name, help and version, take no value.
    if (!option.long_name.empty()) {
        return out.styled(Style::literal, long_flag(option));
    }
    out.styled(Style::literal, one_letter_flag(option));
    if (option.takes_value()) {
        out.plain(" ").plain(value_placeholder(option));
    }
    return out;
}

StyledText general_usage(std::string_view program_name) {
    StyledText out;
    return out.styled(Style::literal, program_name).plain(" [OPTIONS] ").plain(k_message_display);
}

// Keeps the order of the given flags: indexes 0 and 1 give "quillet -s -p <PRI> <message>..." for
// a program named quillet.
StyledText given_usage(std::string_view program_name, const GivenFlags& given) {
    StyledText out;
    out.styled(Style::literal, program_name);
    for (std::size_t index : given) {
        out.plain(" ").append(display_form(k_options[index]));
    }
    return out.plain(" ").plain(k_message_display);
}

StyledText quoted_sentence_part(Style style, std::string_view text) {
    StyledText out;
    return out.plain("'").styled(style, text).plain("'");
}

// Callers fill this by position, so the order of the members matters. An empty tip or usage leaves
// its whole block out.
struct ErrorParts {
    StyledText sentence;
    bool lists_missing_message = false;
    std::optional<StyledText> tip;
    std::optional<StyledText> usage;
};

// Each optional block brings its own leading line breaks, so a block that is left out leaves no
// gap. The closing hint ends the text with a newline.
StyledText error_text(const ErrorParts& parts) {
    StyledText out;
    out.styled(Style::error_label, "error:").plain(" ").append(parts.sentence);
    if (parts.lists_missing_message) {
        out.plain("\n  ").styled(Style::valid, k_message_display);
    }
    if (parts.tip) {
        out.plain("\n\n  ").styled(Style::valid, "tip:").plain(" ").append(*parts.tip);
    }
    if (parts.usage) {
        out.plain("\n\n").styled(Style::heading, "Usage:").plain(" ").append(*parts.usage);
    }
    out.plain("\n\nFor more information, try '").styled(Style::literal, "--help").plain("'.\n");
    return out;
}

StyledText unexpected_argument_sentence(std::string_view argument) {
    StyledText out;
    return out.plain("unexpected argument ").append(quoted_sentence_part(Style::invalid, argument)).plain(" found");
}

// For --x the tip reads: to pass '--x' as a value, use '-- --x'.
StyledText to_pass_tip(std::string_view argument) {
    StyledText out;
    return out.plain("to pass ")
        .append(quoted_sentence_part(Style::valid, argument))
        .plain(" as a value, use ")
        .append(quoted_sentence_part(Style::valid, std::string("-- ").append(argument)));
}

/// Pads a row's flag part so that its help text starts at `column`.
void append_row(StyledText& out, const StyledText& flag_part, std::size_t column, std::string_view help,
                std::string_view default_value, bool shows_default) {
    out.plain("  ").append(flag_part);
    std::size_t used = 2 + columns(flag_part.to_plain());
    // With column 19, "-p <PRI>" has used 2 + 8 = 10 columns and gets 9 spaces. A part that
    // reaches the column still gets one space, which also keeps the unsigned subtraction from
    // wrapping.
    out.plain(std::string(column > used ? column - used : 1, ' '));
    out.plain(help);
    // The flag decides, not the value: -t has an empty default and still gets its brackets.
    if (shows_default) {
        out.plain(" [default: ").plain(default_value).plain("]");
    }
    out.plain("\n");
}

// Shows both forms, as in "-h, --help", where display_form picks one.
StyledText option_flag_part(const OptionDefinition& option) {
    StyledText out;
    out.styled(Style::literal, one_letter_flag(option));
    if (!option.long_name.empty()) {
        out.plain(", ").styled(Style::literal, long_flag(option));
    }
    if (option.takes_value()) {
        out.plain(" ").plain(value_placeholder(option));
    }
    return out;
}

/// Help texts start in one column on the whole screen, 4 past the widest entry.
/// Among the options only those with a value or a double-hyphen form count,
/// each measured as if it had both forms.
std::size_t help_column() {
    std::size_t widest = std::max<std::size_t>(2, columns(k_message_display));
    for (const auto& option : k_options) {
        if (!option.takes_value() && option.long_name.empty()) {
            continue;
        }
        // The 4 is the width of a letter form with its comma and space, "-h, ". The widest entry
        // is "-l <SERVER>" with 4 + 11 = 15, level with -u, so help texts start at column 19.
        widest = std::max(widest, 4 + columns(display_form(option).to_plain()));
    }
    return widest + 4;
}

} // namespace

StyledText help_screen(std::string_view program_name) {
    StyledText out;
    out.plain(product::k_about).plain("\n\n");
    out.styled(Style::heading, "Usage:").plain(" ").append(general_usage(program_name)).plain("\n\n");

    out.styled(Style::heading, "Arguments:").plain("\n");
    StyledText message_flag_part;
    message_flag_part.plain(k_message_display);
    // Computed once and shared by both sections, so that arguments and options line up.
    const std::size_t column = help_column();
    append_row(out, message_flag_part, column, k_message_help, "", false);
    out.plain("\n");

    out.styled(Style::heading, "Options:").plain("\n");
    for (const auto& option : k_options) {
        append_row(out, option_flag_part(option), column, option.help, option.default_value, option.takes_value());
    }
    // The last row already ended in a newline; trimming first and adding one back fixes how the
    // screen ends.
    out.trim_trailing_whitespace();
    out.plain("\n");
    return out;
}

StyledText version_line() {
    StyledText out;
    return out.plain(k_command_name).plain(" ").plain(product::k_version).plain("\n");
}

StyledText unexpected_flag_error(std::string_view program_name, std::string_view flag) {
    return error_text({unexpected_argument_sentence(flag), false, to_pass_tip(flag), general_usage(program_name)});
}

StyledText unexpected_long_option_error(std::string_view program_name, std::string_view argument,
                                        const std::optional<GivenFlags>& given) {
    // The argument must still have its two hyphens: substr drops them before the names are
    // compared, and throws if the text is shorter than that.
    auto suggestion = similar_long_option(argument.substr(2));
    StyledText tip;
    if (suggestion) {
        tip.plain("a similar argument exists: ")
            .append(quoted_sentence_part(Style::valid, long_flag(k_options[*suggestion])));
    } else {
        tip = to_pass_tip(argument);
    }
    StyledText usage;
    // With a list of given flags the usage line repeats them and puts the suggestion last, so -s
    // followed by --hlep shows "-s --help". Without a list the general usage is shown. The copy
    // leaves the caller's list unchanged.
    if (given) {
        GivenFlags shown = *given;
        if (suggestion) {
            shown.push_back(*suggestion);
        }
        usage = given_usage(program_name, shown);
    } else {
        usage = general_usage(program_name);
    }
    return error_text({unexpected_argument_sentence(argument), false, tip, usage});
}

// The flag at switch_index must have a long name, since the sentence names it by that form alone.
// The list is taken by value because the flag is added to it for the usage line.
StyledText unexpected_value_error(std::string_view program_name, std::string_view value, std::size_t switch_index,
                                  GivenFlags given) {
    StyledText sentence;
    sentence.plain("unexpected value ")
        .append(quoted_sentence_part(Style::invalid, value))
        .plain(" for ")
        .append(quoted_sentence_part(Style::literal, long_flag(k_options[switch_index])))
        .plain(" found; no more were expected");
    given.push_back(switch_index);
    return error_text({sentence, false, std::nullopt, given_usage(program_name, given)});
}

StyledText missing_value_error(std::size_t option_index) {
    StyledText sentence;
    // Flattened to plain text so that the flag and its value name, '-p <PRI>', take the one
    // invalid style together.
    sentence.plain("a value is required for ")
        .append(quoted_sentence_part(Style::invalid, display_form(k_options[option_index]).to_plain()))
        .plain(" but none was supplied");
    // This error has neither tip nor usage line, just the sentence and the closing hint.
    return error_text({sentence, false, std::nullopt, std::nullopt});
}

StyledText repeated_argument_error(std::string_view program_name, std::size_t option_index) {
    StyledText sentence;
    sentence.plain("the argument ")
        .append(quoted_sentence_part(Style::invalid, display_form(k_options[option_index]).to_plain()))
        .plain(" cannot be used multiple times");
    return error_text({sentence, false, std::nullopt, general_usage(program_name)});
}

StyledText missing_argument_error(std::string_view program_name, const GivenFlags& given) {
    StyledText sentence;
    sentence.plain("the following required arguments were not provided:");
    // The true makes error_text list the message placeholder on its own line under the sentence.
    return error_text({sentence, true, std::nullopt, given_usage(program_name, given)});
}

// Receives no argument text, so the invalid bytes cannot end up in the output.
StyledText invalid_text_error(std::string_view program_name) {
    StyledText sentence;
    sentence.plain("invalid UTF-8 was detected in one or more arguments");
    return error_text({sentence, false, std::nullopt, general_usage(program_name)});
}

// Takes the name without hyphens and returns an index into k_options, or nothing when no long name
// is close enough. "hlep" scores 0.917 against help and about 0.46 against version, so the result
// is the index of help, 5.
std::optional<std::size_t> similar_long_option(std::string_view name) {
    std::optional<std::size_t> best;
    // Starting at the threshold would let a score of exactly 0.7 through the >= below; the
    // separate > test keeps it out.
    double best_similarity = k_similarity_threshold;
    for (std::size_t index = 0; index < k_options.size(); ++index) {
        if (k_options[index].long_name.empty()) {
            continue;
        }
        double similarity = jaro_similarity(name, k_options[index].long_name);
        // Later options win ties, which makes version the suggestion over help.
        if (similarity > k_similarity_threshold && similarity >= best_similarity) {
            best = index;
            best_similarity = similarity;
        }
    }
    return best;
}

} // namespace quillet::cli
