// Writes what is said about quillet's command line outside the program, made
// from the tables the program itself is built from: the manual page's SYNOPSIS,
// OPTIONS, ENVIRONMENT and EXIT STATUS sections, the bash, zsh and fish
// completions, the list of colour variables the black-box tests clear and the
// letter they give for an option that does not exist. The build compiles it
// with the build machine's compiler and runs it (cmake/command_surface.cmake):
//
//   command_surface KIND=PATH...   KIND: manual-synopsis, manual-options, manual-environment,
//                                  manual-exit-status, bash, zsh, fish, colour-variables,
//                                  unused-letter
//
// A manual text of the tables sets `word` in bold and <word> in italics; a
// hyphen inside either is a minus sign, as in an option.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "cli/colour.h"
#include "cli/command.h"
#include "status/exit_status.h"
#include "syslog/priority.h"

namespace {

using quillet::cli::k_options;
using quillet::cli::OptionDefinition;
using quillet::cli::ValueKind;

// --- The manual page ---------------------------------------------------------------------------

/// A manual text as roff: fonts for its marks, one sentence a line.
std::string roff(std::string_view text) {
    std::string out;
    bool bold = false;
    bool italic = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((out.empty() || out.back() == '\n') && (c == '.' || c == '\'')) {
            out += "\\&"; // text, not a request
        }
        if (c == '`') {
            bold = !bold;
            out += bold ? "\\fB" : "\\fR";
        } else if (c == '<' || c == '>') {
            italic = c == '<';
            out += italic ? "\\fI" : "\\fR";
        } else if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && (bold || italic)) {
            out += "\\-";
        } else if (c == ' ' && !bold && !italic && i > 0 && text[i - 1] == '.') {
            out += '\n';
        } else {
            out += c;
        }
    }
    return out + "\n";
}

std::string minus_signs(std::string_view flag) {
    std::string out;
    for (char c : flag) {
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return out;
}

/// The tag line of an option's entry: ".BI \-p " PRI"", ".B \-s", ".BR \-h ", " \-\-help".
std::string option_tag(const OptionDefinition& option) {
    const std::string letter = minus_signs(std::string{'-', option.letter});
    if (option.takes_value()) {
        return ".BI " + letter + " \" " + std::string(option.value_name) + "\"\n";
    }
    if (!option.long_name.empty()) {
        return ".BR " + letter + " \", \" " + minus_signs("--" + std::string(option.long_name)) + "\n";
    }
    return ".B " + letter + "\n";
}

/// " (158)" after a default of facility.severity keywords: its number, as the keyword tables give it.
std::string priority_number(std::string_view priority) {
    const std::size_t dot = priority.find('.');
    for (const auto& facility : quillet::syslog::k_facilities) {
        for (const auto& severity : quillet::syslog::k_severities) {
            if (dot != std::string_view::npos && facility.keyword == priority.substr(0, dot) &&
                severity.keyword == priority.substr(dot + 1)) {
                return " (" + std::to_string(facility.code * 8 + severity.code) + ")";
            }
        }
    }
    return "";
}

/// An option in a usage line of the synopsis: ".RB [ \-s ]", or ".RB [ \-p" and ".IR PRI ]".
std::string synopsis_option(const OptionDefinition& option) {
    const std::string letter = minus_signs(std::string{'-', option.letter});
    if (option.takes_value()) {
        return ".RB [ " + letter + "\n.IR " + std::string(option.value_name) + " ]\n";
    }
    return ".RB [ " + letter + " ]\n";
}

/// The usage lines: one with every option that makes up a message, then one for each flag that
/// shows a text, in its forms: ".BR \-h | \-\-help".
std::string manual_synopsis() {
    const std::string command = ".B " + std::string(quillet::cli::k_command_name) + "\n";
    std::string out = command;
    for (const auto& option : k_options) {
        out += option.shows_text() ? "" : synopsis_option(option);
    }
    out += ".RB [ \\-\\- ]\n.IR message ...\n";
    for (const auto& option : k_options) {
        if (option.shows_text()) {
            const std::string forms =
                option.long_name.empty() ? "" : " | " + minus_signs("--" + std::string(option.long_name));
            out += ".br\n" + command + ".BR " + minus_signs(std::string{'-', option.letter}) + forms + "\n";
        }
    }
    return out;
}

std::string default_sentence(const OptionDefinition& option) {
    if (option.default_value.empty()) {
        return "Default: none.\n";
    }
    const std::string number = option.values == ValueKind::priority ? priority_number(option.default_value) : "";
    return roff("Default: `" + std::string(option.default_value) + "`" + number + ".");
}

std::string option_entry(const OptionDefinition& option) {
    return ".TP\n" + option_tag(option) + roff(option.manual) + (option.takes_value() ? default_sentence(option) : "");
}

/// The options in the table's order, with "--" after those that make up a message.
std::string manual_options() {
    std::string out;
    for (const auto& option : k_options) {
        out += option.shows_text() ? "" : option_entry(option);
    }
    out += ".TP\n.B \\-\\-\n" + roff(quillet::cli::k_end_of_options_manual);
    for (const auto& option : k_options) {
        out += option.shows_text() ? option_entry(option) : "";
    }
    return out;
}

std::string manual_environment() {
    std::string out;
    for (const auto& variable : quillet::cli::k_colour_variables) {
        out += ".TP\n.B " + std::string(variable.name) + "\n" + roff(variable.manual);
    }
    return out;
}

std::string manual_exit_statuses() {
    std::string out;
    for (const auto& status : quillet::status::k_exit_statuses) {
        out += ".TP\n.B " + std::to_string(static_cast<int>(status.status)) + "\n" + roff(status.manual);
    }
    return out;
}

// --- What the completions share ----------------------------------------------------------------

/// The keywords of a table, each followed by `after` and separated by `between`.
template <typename Table>
std::string keywords(const Table& table, std::string_view after = "", std::string_view between = " ") {
    std::string out;
    for (const auto& row : table) {
        out += (out.empty() ? "" : std::string(between)) + std::string(row.keyword) + std::string(after);
    }
    return out;
}

/// The letters of the options without a value, which may stand before another in one argument.
std::string letters_without_value() {
    std::string out;
    for (const auto& option : k_options) {
        if (!option.takes_value()) {
            out += option.letter;
        }
    }
    return out;
}

/// Every way to write the options: "-s -p ... -h --help -V --version".
std::string option_words() {
    std::string out;
    for (const auto& option : k_options) {
        out += (out.empty() ? "-" : " -") + std::string(1, option.letter);
        if (!option.long_name.empty()) {
            out += " --" + std::string(option.long_name);
        }
    }
    return out;
}

/// A text inside single quotes in any of the three shells.
std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

const char* const k_made_here = "made by the build from quillet's command table; edit that, not this.\n";

// --- bash --------------------------------------------------------------------------------------

std::string bash_value_case(const OptionDefinition& option) {
    const std::string head = "        " + std::string(1, option.letter) + ") ";
    switch (option.values) {
    case ValueKind::priority: return head + "_quillet_priority \"$2\" \"$3\" ;;\n";
    case ValueKind::host_name: return head + "_known_hosts_real -a -p \"$3\" -- \"$2\" ;;\n";
    case ValueKind::number:
        return head + "COMPREPLY=($(compgen -P \"$3\" -W " + single_quoted(option.default_value) + " -- \"$2\")) ;;\n";
    default: return "";
    }
}

std::string bash_completion() {
    std::string value_cases;
    for (const auto& option : k_options) {
        value_cases += bash_value_case(option);
    }
    return "# bash completion for quillet, " + std::string(k_made_here) + R"(
# A priority typed so far as $1: the facilities, then the severities after the dot; each after $2.
_quillet_priority()
{
    if [[ $1 == *.* ]]; then
        COMPREPLY=($(compgen -P "$2${1%%.*}." -W ')" +
           keywords(quillet::syslog::k_severities) + R"(' -- "${1#*.}"))
    else
        COMPREPLY=($(compgen -P "$2" -S . -W ')" +
           keywords(quillet::syslog::k_facilities) + R"(' -- "$1"))
        compopt -o nospace
    fi
}

# The value of -$1 typed so far as $2, each completion after $3.
_quillet_value()
{
    case $1 in
)" + value_cases +
           R"(    esac
}

_quillet()
{
    local cur prev words cword
    _init_completion || return

    local i
    for ((i = 1; i < cword; i++)); do
        # After --, every word is a message word.
        [[ ${words[i]} == -- ]] && return
    done
    # bash makes "-p=value" three words: the value, "=" before it, the option before that.
    [[ $prev == = ]] && ((cword > 1)) && prev=${words[cword - 2]}
    # The value in the word after an option, or attached to it: switches may come before.
    if [[ $prev == -*([)" +
           letters_without_value() + R"(])[[:alpha:]] && $cur != -* ]]; then
        _quillet_value "${prev: -1}" "$cur" ""
    elif [[ $cur =~ ^-[)" +
           letters_without_value() + R"(]*([^)" + letters_without_value() + R"(-])(=?)(.*)$ ]]; then
        _quillet_value "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}" "${cur%"${BASH_REMATCH[3]}"}"
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W ')" +
           option_words() + R"(' -- "$cur"))
    fi
} &&
    complete -F _quillet quillet
)";
}

// --- zsh ---------------------------------------------------------------------------------------

/// A help text inside an _arguments description, where brackets and colons have a meaning.
std::string zsh_description(std::string_view help) {
    std::string out;
    for (char c : help) {
        if (c == '[' || c == ']' || c == ':' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string zsh_action(const OptionDefinition& option) {
    switch (option.values) {
    case ValueKind::priority: return "_quillet_priority";
    case ValueKind::host_name: return "_hosts";
    case ValueKind::number: return "(" + std::string(option.default_value) + ")";
    default: return " ";
    }
}

std::string zsh_specs(const OptionDefinition& option) {
    const std::string description = "[" + zsh_description(option.help) + "]";
    std::string out =
        "  " +
        single_quoted("-" + std::string(1, option.letter) + (option.takes_value() ? "+" : "") + description +
                      (option.takes_value() ? ":" + std::string(option.value_name) + ":" + zsh_action(option) : "")) +
        " \\\n";
    if (!option.long_name.empty()) {
        out += "  " + single_quoted("--" + std::string(option.long_name) + description) + " \\\n";
    }
    return out;
}

std::string zsh_completion() {
    std::string specs;
    for (const auto& option : k_options) {
        specs += zsh_specs(option);
    }
    return "#compdef quillet\n# zsh completion for quillet, " + std::string(k_made_here) + R"(
# The facilities, then the severities after the dot.
_quillet_priority() {
  if compset -P '*.'; then
    compadd -- )" +
           keywords(quillet::syslog::k_severities) + R"(
  else
    compadd -S '' -- )" +
           keywords(quillet::syslog::k_facilities, ".") + R"(
  fi
}

_arguments -s -S : \
)" + specs +
           "  " + single_quoted("*:" + zsh_description(quillet::cli::k_message_help) + ": ") + "\n";
}

// --- fish --------------------------------------------------------------------------------------

std::string fish_line(const OptionDefinition& option) {
    std::string out = "complete -c quillet -n '__quillet_options_open' -s " + std::string(1, option.letter);
    if (!option.long_name.empty()) {
        out += " -l " + std::string(option.long_name);
    }
    if (option.takes_value()) {
        out += " -x";
    }
    switch (option.values) {
    case ValueKind::priority:
        out += " -a '(__quillet_values (__quillet_priority " + std::string(1, option.letter) + "))'";
        break;
    case ValueKind::host_name: out += " -a '(__quillet_values (__fish_print_hostnames))'"; break;
    case ValueKind::number: out += " -a '(__quillet_values " + std::string(option.default_value) + ")'"; break;
    default: break;
    }
    return out + " -d " + single_quoted(option.help) + "\n";
}

std::string fish_completion() {
    std::string lines;
    for (const auto& option : k_options) {
        lines += fish_line(option);
    }
    return "# fish completion for quillet, " + std::string(k_made_here) + R"(
# No file names: the arguments are options, their values and message words.
complete -c quillet -f

# Options until a -- has been typed, after which every word is a message word.
function __quillet_options_open
    not contains -- -- (commandline -opc)
end

# Prints each value followed by a tab: fish takes what follows a value's tab for its description,
# here none, instead of repeating the option's description after every value.
function __quillet_values
    for value in $argv
        printf '%s\t\n' $value
    end
end

# A priority typed as the value of -$argv[1]: the facilities, then the severities after the dot. The
# token is the whole word, with the option before an attached value.
function __quillet_priority
    set -l token (commandline -ct)
    set -l value (string replace -r -- '^-[)" +
           letters_without_value() + R"(]*'$argv[1]'=?' '' "$token")
    set -l before (string sub -l (math (string length -- "$token") - (string length -- "$value")) -- "$token")
    if string match -q -- '*.*' "$value"
        set -l facility (string split -m1 . -- "$value")[1]
        for severity in )" +
           keywords(quillet::syslog::k_severities) + R"(
            echo "$before$facility.$severity"
        end
    else
        for facility in )" +
           keywords(quillet::syslog::k_facilities) + R"(
            echo "$before$facility."
        end
    end
end

)" + lines;
}

// --- The tests' lists --------------------------------------------------------------------------

std::string colour_variables() {
    std::string out;
    for (const auto& variable : quillet::cli::k_colour_variables) {
        out += std::string(variable.name) + "\n";
    }
    return out;
}

std::string unused_letter() { return std::string(1, quillet::cli::k_unused_letter) + "\n"; }

struct Output {
    std::string_view kind;
    std::string (*text)();
};

constexpr Output k_outputs[] = {
    {"manual-synopsis", manual_synopsis},
    {"manual-options", manual_options},
    {"manual-environment", manual_environment},
    {"manual-exit-status", manual_exit_statuses},
    {"bash", bash_completion},
    {"zsh", zsh_completion},
    {"fish", fish_completion},
    {"colour-variables", colour_variables},
    {"unused-letter", unused_letter},
};

/// Writes the text of KIND=PATH; false, with the reason on standard error, when it cannot.
bool write(std::string_view request) {
    const std::size_t equals = request.find('=');
    for (const auto& output : k_outputs) {
        if (equals != std::string_view::npos && request.substr(0, equals) == output.kind) {
            const std::string path(request.substr(equals + 1));
            std::ofstream out(path, std::ios::binary);
            out << output.text();
            out.close();
            if (!out) {
                std::fprintf(stderr, "command_surface: cannot write %s\n", path.c_str());
            }
            return static_cast<bool>(out);
        }
    }
    std::fprintf(stderr, "command_surface: %.*s is not KIND=PATH with a known KIND\n", static_cast<int>(request.size()),
                 request.data());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: command_surface KIND=PATH...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (!write(argv[i])) {
            return 1;
        }
    }
    return 0;
}
