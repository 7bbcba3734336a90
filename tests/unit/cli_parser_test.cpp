#include <gtest/gtest.h>

#include "golden.h"
#include "parse_helpers.h"

namespace quillet::cli {
namespace {

using quillet::testing::parse;

struct ParsedCase {
    std::vector<std::string> arguments;
    bool log_to_stderr;
    std::string priority;
    std::string tag;
    std::vector<std::string> message;
};

class ParsedOptions : public ::testing::TestWithParam<ParsedCase> {};

TEST_P(ParsedOptions, GiveTheseValues) {
    const auto& expected = GetParam();
    auto outcome = parse(expected.arguments);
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

TEST(ParsedOptions, ServerAndPortAreTakenAsTyped) {
    auto outcome = parse({"-l", "loghost:600", "-u", "+0514", "x"});
    const auto& options = std::get<Options>(outcome);
    EXPECT_EQ(options.server, "loghost:600");
    EXPECT_EQ(options.port, "+0514");
}

struct ExitCase {
    std::vector<std::string> arguments;
    os::Stream stream;
    int status;
    std::string first_line; ///< the text up to its first line feed
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

class ParserExits : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ParserExits, WriteThisTextAndStatus) {
    const auto& expected = GetParam();
    auto outcome = parse(expected.arguments);
    ASSERT_TRUE(std::holds_alternative<ParserExit>(outcome));
    const auto& exit = std::get<ParserExit>(outcome);
    EXPECT_EQ(first_line(exit.text.to_plain()), expected.first_line);
    EXPECT_EQ(exit.stream, expected.stream);
    EXPECT_EQ(exit.status, expected.status);
}

constexpr auto err = os::Stream::standard_error;
constexpr auto out = os::Stream::standard_output;
const std::string help_first = first_line(quillet::testing::read_golden(quillet::testing::expected_dir() / "help.txt"));
const std::string version_line = first_line(quillet::testing::golden_version_line());
const std::string missing_priority = "error: a value is required for '-p <PRI>' but none was supplied";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParserExits,
    ::testing::Values(
        ExitCase{{"hello", "-5", "degrees"}, err, 2, "error: unexpected argument '-5' found"},
        ExitCase{{"-s", "-s", "hello"}, err, 2, "error: the argument '-s' cannot be used multiple times"},
        ExitCase{{"-ss", "hello"}, err, 2, "error: the argument '-s' cannot be used multiple times"},
        ExitCase{{"-p", "a", "-pb", "x"}, err, 2, "error: the argument '-p <PRI>' cannot be used multiple times"},
        ExitCase{{"--stderr", "hello"}, err, 2, "error: unexpected argument '--stderr' found"},
        ExitCase{{"--server=x", "hello"}, err, 2, "error: unexpected argument '--server' found"},
        ExitCase{{"--x", "hello"}, err, 2, "error: unexpected argument '--x' found"},
        ExitCase{{"-v", "hello"}, err, 2, "error: unexpected argument '-v' found"},
        ExitCase{{"-sx"}, err, 2, "error: unexpected argument '-x' found"},
        ExitCase{{"-\xc3\xa9"}, err, 2, "error: unexpected argument '-\xc3\xa9' found"},
        ExitCase{{"-V"}, out, 0, version_line}, ExitCase{{"--version", "-x"}, out, 0, version_line},
        ExitCase{{}, err, 2, help_first}, ExitCase{{"--"}, err, 2, help_first},
        ExitCase{{"-s"}, err, 2, "error: the following required arguments were not provided:"},
        ExitCase{{"-t", "x", "--"}, err, 2, "error: the following required arguments were not provided:"},
        ExitCase{{"-p"}, err, 2, missing_priority}, ExitCase{{"-p", "-s", "hello"}, err, 2, missing_priority},
        ExitCase{{"-p", "--", "hello"}, err, 2, missing_priority}, ExitCase{{"-p", "-h"}, err, 2, missing_priority},
        ExitCase{{"-p", "--help"}, err, 2, missing_priority},
        ExitCase{{"-p", "-x", "hello"}, err, 2, "error: unexpected argument '-x' found"},
        ExitCase{{"-p", "-\xc3\xa9", "hello"}, err, 2, "error: unexpected argument '-\xc3\xa9' found"},
        ExitCase{{"-p", "--bogus", "hello"}, err, 2, "error: unexpected argument '--bogus' found"},
        ExitCase{{"-s", "hello", "-h"}, out, 0, help_first}, ExitCase{{"-sh"}, out, 0, help_first},
        ExitCase{{"-h", "\xff"}, out, 0, help_first},
        ExitCase{{"-x", "-h"}, err, 2, "error: unexpected argument '-x' found"},
        ExitCase{{"--help=x"}, err, 2, "error: unexpected value 'x' for '--help' found; no more were expected"},
        ExitCase{{"--help=a=b"}, err, 2, "error: unexpected value 'a=b' for '--help' found; no more were expected"},
        ExitCase{{"--version="}, err, 2, "error: unexpected value '' for '--version' found; no more were expected"},
        ExitCase{{"\xff"}, err, 2, "error: invalid UTF-8 was detected in one or more arguments"},
        ExitCase{{"-t", "\xed\xa0\x80", "x"}, err, 2, "error: invalid UTF-8 was detected in one or more arguments"},
        ExitCase{{"-p\xc0\xaf", "x"}, err, 2, "error: invalid UTF-8 was detected in one or more arguments"},
        ExitCase{{"--h\xff", "x"}, err, 2, "error: invalid UTF-8 was detected in one or more arguments"},
        ExitCase{{"-p", "--\xff", "x"}, err, 2, "error: invalid UTF-8 was detected in one or more arguments"},
        ExitCase{{"--", "ok", "\xfe"}, err, 2, "error: invalid UTF-8 was detected in one or more arguments"}));

TEST(ParserExits, HelpAndItsLongFormAndAnEmptyLineGiveOneText) {
    auto short_form = std::get<ParserExit>(parse({"-h"})).text.to_sgr();
    auto long_form = std::get<ParserExit>(parse({"--help"})).text.to_sgr();
    auto empty_line = std::get<ParserExit>(parse({})).text.to_sgr();
    EXPECT_EQ(short_form, long_form);
    EXPECT_EQ(short_form, empty_line);
}

TEST(ParserExits, TenThousandWordsAndAMegabyteArgumentParse) {
    std::vector<std::string> words(10000, "w");
    words.push_back(std::string(1 << 20, 'x'));
    auto outcome = parse(words);
    ASSERT_TRUE(std::holds_alternative<Options>(outcome));
    EXPECT_EQ(std::get<Options>(outcome).message.size(), 10001u);
}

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
    for (const auto& [arguments, name] : cases) {
        EXPECT_EQ(program_name(arguments), name) << (arguments.empty() ? "no arguments" : arguments.front());
    }
}

TEST(ProgramName, ShowsInUsageLinesButNotInTheVersionLine) {
    auto help = std::get<ParserExit>(parse({"-h"}, "C:\\bin\\quillet.exe")).text.to_plain();
    EXPECT_NE(help.find("Usage: quillet.exe [OPTIONS] <message>...\n"), std::string::npos);
    auto version = std::get<ParserExit>(parse({"-V"}, "C:\\bin\\quillet.exe")).text.to_plain();
    EXPECT_EQ(version, quillet::testing::golden_version_line());
}

} // namespace
} // namespace quillet::cli
