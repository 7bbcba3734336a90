/*
 * Feeds whole command lines to the parser and checks which of its two outcomes comes back: Options
 * with the values taken, or ParserExit with a text, a stream and a status. Both are driven by
 * tables, one row to a command line. The expected exit texts are golden files, adapted where a
 * row's argument differs from the sample's. The last tests cover the program name taken from
 * argument zero and where it shows.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <utility>

#include "golden.h"
#include "parse_helpers.h"

namespace quillet::cli {
namespace {

using quillet::testing::command_line;
using quillet::testing::k_not_an_option;
using quillet::testing::parse;

// The values one command line should give. Server and port have no field, because the rows leave
// both at their defaults and the test checks those for each row.
struct ParsedCase {
    std::vector<std::string> arguments;
    bool log_to_stderr;
    std::string priority;
    std::string tag;
    std::vector<std::string> message;
};

/// Names a row in a failed case's report by its command line.
void PrintTo(const ParsedCase& row, std::ostream* out) { *out << command_line(row.arguments); }

class ParsedOptions : public ::testing::TestWithParam<ParsedCase> {};

TEST_P(ParsedOptions, GiveTheseValues) {
    const auto& expected = GetParam();
    auto outcome = parse(expected.arguments);
    // On a refusal this prints the parser's own text and stops, before std::get<Options> below
    // could throw.
    ASSERT_TRUE(std::holds_alternative<Options>(outcome)) << std::get<ParserExit>(outcome).text.to_plain();
    const auto& options = std::get<Options>(outcome);
    EXPECT_EQ(options.log_to_stderr, expected.log_to_stderr);
    EXPECT_EQ(options.priority, expected.priority);
    EXPECT_EQ(options.tag, expected.tag);
    EXPECT_EQ(options.message, expected.message);
    EXPECT_EQ(options.server, "localhost");
    EXPECT_EQ(options.port, "514");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParsedOptions,
    ::testing::Values(
        ParsedCase{{"hello"}, false, "local3.info", "", {"hello"}},
        ParsedCase{{"-pkern.info", "hello"}, false, "kern.info", "", {"hello"}},
        ParsedCase{{"-p=kern.info", "hello"}, false, "kern.info", "", {"hello"}},
        ParsedCase{{"-p", "kern.info", "hello"}, false, "kern.info", "", {"hello"}},
        ParsedCase{{"-p==x", "hello"}, false, "=x", "", {"hello"}},
        ParsedCase{{"-p=", "hello"}, false, "", "", {"hello"}},
        ParsedCase{{"-sp", "local0.info", "hello"}, true, "local0.info", "", {"hello"}},
        ParsedCase{{"-ps", "hello"}, false, "s", "", {"hello"}},
        ParsedCase{{"one", "-s", "two"}, true, "local3.info", "", {"one", "two"}},
        ParsedCase{{"--", "-s"}, false, "local3.info", "", {"-s"}},
        ParsedCase{{"hello", "--", "-5", "degrees"}, false, "local3.info", "", {"hello", "-5", "degrees"}},
        ParsedCase{{"-"}, false, "local3.info", "", {"-"}},
        ParsedCase{{"-t", "", "hello"}, false, "local3.info", "", {"hello"}},
        ParsedCase{{"-t-x", "hello"}, false, "local3.info", "-x", {"hello"}},
        ParsedCase{{"-t=-x", "hello"}, false, "local3.info", "-x", {"hello"}},
        ParsedCase{{"-t", "-", "hello"}, false, "local3.info", "-", {"hello"}},
        ParsedCase{{"two words"}, false, "local3.info", "", {"two words"}},
        ParsedCase{{""}, false, "local3.info", "", {""}},
        ParsedCase{{"a", "--", "--", "-h"}, false, "local3.info", "", {"a", "--", "-h"}},
        ParsedCase{{"h\xc3\xa9llo", "-t\xe2\x9c\x93"}, false, "local3.info", "\xe2\x9c\x93", {"h\xc3\xa9llo"}}));

// The parser neither splits a port off the server nor reads the port as a number: loghost:600
// stays whole, and +0514 keeps its sign and zero.
TEST(ParsedOptions, ServerAndPortAreTakenAsTyped) {
    auto outcome = parse({"-l", "loghost:600", "-u", "+0514", "x"});
    const auto& options = std::get<Options>(outcome);
    EXPECT_EQ(options.server, "loghost:600");
    EXPECT_EQ(options.port, "+0514");
}

/// A golden text under tests/expected, with the pieces that name the argument of its sample
/// replaced by those of the command line at hand.
struct Golden {
    // Relative to expected_dir().
    std::string file;
    // Pairs of old and new text, applied in order, each to the result of the one before.
    std::vector<std::pair<std::string, std::string>> replaced = {};

    // The file is read at each call, so the constants below hold only names and touch no file when
    // they are constructed. An unreadable file gives an empty text, which the caller must check
    // for.
    std::string text() const {
        std::string text = quillet::testing::read_golden(quillet::testing::expected_dir() / file);
        for (const auto& [from, to] : replaced) {
            // The search resumes behind the inserted text, so a replacement that contains the old
            // text is not replaced again. The old text must not be empty: it would match at every
            // position and the loop would not end.
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
        }
        return text;
    }
};

// A command line that ends in the parser, with the stream, the status and the text it should end
// with.
struct ExitCase {
    std::vector<std::string> arguments;
    os::Stream stream;
    int status;
    Golden expected;
};

void PrintTo(const ExitCase& row, std::ostream* out) { *out << command_line(row.arguments); }

class ParserExits : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ParserExits, WriteThisTextAndStatus) {
    const auto& row = GetParam();
    auto outcome = parse(row.arguments);
    ASSERT_TRUE(std::holds_alternative<ParserExit>(outcome));
    const auto& exit = std::get<ParserExit>(outcome);
    const std::string expected = row.expected.text();
    // Tells a missing golden file apart from a wrong text, and names the file.
    ASSERT_FALSE(expected.empty()) << "no golden " << row.expected.file << " under "
                                   << quillet::testing::expected_dir();
    EXPECT_EQ(exit.text.to_plain(), expected);
    EXPECT_EQ(exit.stream, row.stream);
    EXPECT_EQ(exit.status, row.status);
}

constexpr auto err = os::Stream::standard_error;
constexpr auto out = os::Stream::standard_output;
const Golden help{"help.txt"};
const Golden version{"version.txt"};
// read_golden has already filled in the unused letter when the replacements run, so rows look for
// k_not_an_option here and not for the placeholder.
const Golden unknown_letter{"sample_errors/01-unknown-letter.txt"};
const Golden unknown_long_option{"sample_errors/02-unknown-long-option.txt"};
const Golden missing_message{"sample_errors/06-missing-message.txt"};
const Golden missing_value{"sample_errors/08-missing-value.txt"};
const Golden repeated{"sample_errors/09-repeated-switch.txt"};
const Golden value_for_help{"sample_errors/10-value-for-help.txt"};
const Golden invalid_text{"sample_errors/12-invalid-utf8.txt"};

/// A sample's text for another argument in the argument's place.
Golden with(const Golden& sample, std::string from, std::string to) {
    // Changes a copy, so the shared sample stays as it is for the other rows. Calls can be nested;
    // the innermost replacement is applied first.
    Golden changed = sample;
    changed.replaced.emplace_back(std::move(from), std::move(to));
    return changed;
}

// Arguments are judged from left to right and the first that ends the parse decides: -h before a
// bad byte gives help, but an unknown letter before -h is refused. After -p, a known option or --
// means that the value is missing, while an unknown option is refused as unknown. Help that was
// asked for goes to standard output with status 0; an empty command line gets the same text on
// standard error with status 2.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParserExits,
    ::testing::Values(
        ExitCase{{"hello", "-5", "degrees"}, err, 2, with(unknown_letter, k_not_an_option, "-5")},
        ExitCase{{"-s", "-s", "hello"}, err, 2, repeated}, ExitCase{{"-ss", "hello"}, err, 2, repeated},
        ExitCase{{"-p", "a", "-pb", "x"}, err, 2, with(repeated, "'-s'", "'-p <PRI>'")},
        ExitCase{{"--stderr", "hello"}, err, 2, with(unknown_long_option, "--server", "--stderr")},
        ExitCase{{"--server=x", "hello"}, err, 2, unknown_long_option},
        ExitCase{{"--x", "hello"}, err, 2, with(unknown_long_option, "--server", "--x")},
        ExitCase{{"-v", "hello"}, err, 2, with(unknown_letter, k_not_an_option, "-v")},
        ExitCase{{std::string("-s") + k_unused_letter}, err, 2, unknown_letter},
        ExitCase{{"-\xc3\xa9"}, err, 2, with(unknown_letter, k_not_an_option, "-\xc3\xa9")},
        ExitCase{{"-V"}, out, 0, version}, ExitCase{{"--version", k_not_an_option}, out, 0, version},
        ExitCase{{}, err, 2, help}, ExitCase{{"--"}, err, 2, help},
        ExitCase{{"-s"}, err, 2, with(missing_message, "-t <TAG> -s", "-s")},
        ExitCase{{"-t", "x", "--"}, err, 2, with(missing_message, "-t <TAG> -s", "-t <TAG>")},
        ExitCase{{"-p"}, err, 2, missing_value}, ExitCase{{"-p", "-s", "hello"}, err, 2, missing_value},
        ExitCase{{"-p", "--", "hello"}, err, 2, missing_value}, ExitCase{{"-p", "-h"}, err, 2, missing_value},
        ExitCase{{"-p", "--help"}, err, 2, missing_value},
        ExitCase{{"-p", k_not_an_option, "hello"}, err, 2, unknown_letter},
        // The manual quotes this refusal's tip, '-- -x', for a tag given apart: its own letter, not the
        // letter of no option, so that an option -x fails here until the manual is changed with it.
        ExitCase{{"-t", "-x", "hello"}, err, 2, with(unknown_letter, k_not_an_option, "-x")},
        ExitCase{{"-p", "-\xc3\xa9", "hello"}, err, 2, with(unknown_letter, k_not_an_option, "-\xc3\xa9")},
        ExitCase{{"-p", "--bogus", "hello"}, err, 2, with(unknown_long_option, "--server", "--bogus")},
        ExitCase{{"-s", "hello", "-h"}, out, 0, help}, ExitCase{{"-sh"}, out, 0, help},
        ExitCase{{"-h", "\xff"}, out, 0, help}, ExitCase{{k_not_an_option, "-h"}, err, 2, unknown_letter},
        ExitCase{{"--help=x"}, err, 2, value_for_help},
        ExitCase{{"--help=a=b"}, err, 2, with(value_for_help, "'x'", "'a=b'")},
        ExitCase{{"--version="},
                 err,
                 2,
                 with(with(value_for_help, "'x' for '--help'", "'' for '--version'"), "quillet --help",
                      "quillet --version")},
        ExitCase{{"\xff"}, err, 2, invalid_text}, ExitCase{{"-t", "\xed\xa0\x80", "x"}, err, 2, invalid_text},
        ExitCase{{"-p\xc0\xaf", "x"}, err, 2, invalid_text}, ExitCase{{"--h\xff", "x"}, err, 2, invalid_text},
        ExitCase{{"-p", "--\xff", "x"}, err, 2, invalid_text}, ExitCase{{"--", "ok", "\xfe"}, err, 2, invalid_text}));

// Only the text is compared here, with its colours; the table above shows that stream and status
// differ for the empty line.
TEST(ParserExits, HelpAndItsLongFormAndAnEmptyLineGiveOneText) {
    auto short_form = std::get<ParserExit>(parse({"-h"})).text.to_sgr();
    auto long_form = std::get<ParserExit>(parse({"--help"})).text.to_sgr();
    auto empty_line = std::get<ParserExit>(parse({})).text.to_sgr();
    EXPECT_EQ(short_form, long_form);
    EXPECT_EQ(short_form, empty_line);
}

// The expected count is the 10000 short words plus the one argument of 1 << 20 bytes.
TEST(ParserExits, TenThousandWordsAndAMegabyteArgumentParse) {
    std::vector<std::string> words(10000, "w");
    words.push_back(std::string(1 << 20, 'x'));
    auto outcome = parse(words);
    ASSERT_TRUE(std::holds_alternative<Options>(outcome));
    EXPECT_EQ(std::get<Options>(outcome).message.size(), 10001u);
}

// Both slash and backslash separate components on every platform, even mixed in one path. A path
// that ends in a separator leaves an empty last component and falls back to the command's own
// name, as does a name that is not valid UTF-8.
TEST(ProgramName, IsTheLastPathComponentOfArgumentZero) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"quillet"}, "quillet"},
        {{"/usr/local/bin/quillet"}, "quillet"},
        {{"C:\\Tools\\quillet.exe"}, "quillet.exe"},
        {{"C:\\Tools/bin\\q.exe"}, "q.exe"},
        // Nothing usable: the command's own name.
        {{}, "quillet"},
        {{"dir/"}, "quillet"},
        {{""}, "quillet"},
        {{"bad\xff"}, "quillet"},
    };
    // The label tests for an empty list first, since front() on an empty vector is undefined.
    for (const auto& [arguments, name] : cases) {
        EXPECT_EQ(program_name(arguments), name) << (arguments.empty() ? "no arguments" : arguments.front());
    }
}

// The version line must equal the golden one although argument zero is a path to quillet.exe,
// whereas the usage line takes over the file name with its extension.
TEST(ProgramName, ShowsInUsageLinesButNotInTheVersionLine) {
    auto help = std::get<ParserExit>(parse({"-h"}, "C:\\bin\\quillet.exe")).text.to_plain();
    EXPECT_NE(help.find("Usage: quillet.exe [OPTIONS] <message>...\n"), std::string::npos);
    auto version = std::get<ParserExit>(parse({"-V"}, "C:\\bin\\quillet.exe")).text.to_plain();
    EXPECT_EQ(version, quillet::testing::golden_version_line());
}

} // namespace
} // namespace quillet::cli
