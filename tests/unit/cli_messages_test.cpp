#include <gtest/gtest.h>

#include <algorithm>

#include "cli/messages.h"
#include "golden.h"
#include "parse_helpers.h"

namespace quillet::cli {
namespace {

using quillet::testing::expected_dir;
using quillet::testing::golden_sample_errors;
using quillet::testing::GoldenSample;
using quillet::testing::parse;
using quillet::testing::read_golden;

std::string plain_exit_text(std::vector<std::string> arguments) {
    return std::get<ParserExit>(parse(std::move(arguments))).text.to_plain();
}

std::string coloured_exit_text(std::vector<std::string> arguments) {
    return std::get<ParserExit>(parse(std::move(arguments))).text.to_sgr();
}

TEST(HelpScreen, ReadsExactly) {
    const std::string golden = read_golden(expected_dir() / "help.txt");
    ASSERT_FALSE(golden.empty()) << "no golden help screen under " << expected_dir();
    EXPECT_EQ(help_screen("quillet").to_plain(), golden);
}

TEST(HelpScreen, StylesHeadingsAndFlagsOnly) {
    std::string coloured = help_screen("quillet").to_sgr();
    EXPECT_TRUE(coloured.starts_with(std::string(k_about) + "\n\n" +
                                     "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mquillet\x1b[0m [OPTIONS] <message>...\n\n"
                                     "\x1b[1m\x1b[4mArguments:\x1b[0m\n"
                                     "  <message>...     Message"));
    EXPECT_NE(coloured.find("\n\n\x1b[1m\x1b[4mOptions:\x1b[0m\n  \x1b[1m-s\x1b[0m "), std::string::npos);
    EXPECT_NE(coloured.find("  \x1b[1m-p\x1b[0m <PRI>         Set"), std::string::npos);
    EXPECT_NE(coloured.find("  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m       Print help\n"), std::string::npos);
    EXPECT_TRUE(coloured.ends_with("Print version\n"));
}

class SampleErrors : public ::testing::TestWithParam<GoldenSample> {};

TEST_P(SampleErrors, ReadExactly) { EXPECT_EQ(plain_exit_text(GetParam().arguments), GetParam().text); }

TEST(GoldenFiles, AreThere) { EXPECT_FALSE(golden_sample_errors().empty()) << "none under " << expected_dir(); }

INSTANTIATE_TEST_SUITE_P(Golden, SampleErrors, ::testing::ValuesIn(golden_sample_errors()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(ErrorStyles, MarkLabelOffenderTipAndLiterals) {
    const std::pair<std::vector<std::string>, std::string> whole_texts[] = {
        {{"-x"},
         "\x1b[1m\x1b[31merror:\x1b[0m unexpected argument '\x1b[33m-x\x1b[0m' found\n\n"
         "  \x1b[32mtip:\x1b[0m to pass '\x1b[32m-x\x1b[0m' as a value, use '\x1b[32m-- -x\x1b[0m'\n\n"
         "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mquillet\x1b[0m [OPTIONS] <message>...\n\n"
         "For more information, try '\x1b[1m--help\x1b[0m'.\n"},
        {{"-t", "a", "-s"},
         "\x1b[1m\x1b[31merror:\x1b[0m the following required arguments were not provided:\n"
         "  \x1b[32m<message>...\x1b[0m\n\n"
         "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mquillet\x1b[0m \x1b[1m-t\x1b[0m <TAG> \x1b[1m-s\x1b[0m "
         "<message>...\n\n"
         "For more information, try '\x1b[1m--help\x1b[0m'.\n"},
        {{"-s", "-s", "x"},
         "\x1b[1m\x1b[31merror:\x1b[0m the argument '\x1b[33m-s\x1b[0m' cannot be used multiple times\n\n"
         "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mquillet\x1b[0m [OPTIONS] <message>...\n\n"
         "For more information, try '\x1b[1m--help\x1b[0m'.\n"},
        {{"-p"},
         "\x1b[1m\x1b[31merror:\x1b[0m a value is required for '\x1b[33m-p <PRI>\x1b[0m' but none was supplied\n\n"
         "For more information, try '\x1b[1m--help\x1b[0m'.\n"},
        {{"\xff"},
         "\x1b[1m\x1b[31merror:\x1b[0m invalid UTF-8 was detected in one or more arguments\n\n"
         "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mquillet\x1b[0m [OPTIONS] <message>...\n\n"
         "For more information, try '\x1b[1m--help\x1b[0m'.\n"},
    };
    for (const auto& [arguments, text] : whole_texts) {
        EXPECT_EQ(coloured_exit_text(arguments), text) << arguments.front();
    }
    const std::pair<std::vector<std::string>, std::string> pieces[] = {
        {{"--help=x"}, "unexpected value '\x1b[33mx\x1b[0m' for '\x1b[1m--help\x1b[0m'"},
        {{"-s", "--help=x"}, "\x1b[1mquillet\x1b[0m \x1b[1m-s\x1b[0m \x1b[1m--help\x1b[0m <message>...\n"},
        {{"--hlep"}, "a similar argument exists: '\x1b[32m--help\x1b[0m'"},
        // Just above the threshold as typed, and below it with a hyphen left on.
        {{"--ve"}, "a similar argument exists: '\x1b[32m--version\x1b[0m'"},
    };
    for (const auto& [arguments, piece] : pieces) {
        EXPECT_NE(coloured_exit_text(arguments).find(piece), std::string::npos) << arguments.front();
    }
}

/// The long name of the suggestion, or nothing.
std::optional<std::string_view> suggested_name(std::string_view typed) {
    auto index = similar_long_option(typed);
    if (!index) {
        return std::nullopt;
    }
    return k_options[*index].long_name;
}

TEST(SimilarLongOption, FollowsJaroAboveSevenTenths) {
    EXPECT_EQ(suggested_name("hlep"), "help");
    EXPECT_EQ(suggested_name("vers"), "version");
    EXPECT_EQ(suggested_name("versoin"), "version");
    // Above the threshold for both, and more similar to help.
    EXPECT_EQ(suggested_name("e"), "help");
    // Exactly as similar to help as to version: a tie goes to version.
    EXPECT_EQ(suggested_name("vherhelsepolni"), "version");
    EXPECT_EQ(suggested_name("server"), std::nullopt);
    EXPECT_EQ(suggested_name("stderr"), std::nullopt);
    EXPECT_EQ(suggested_name(""), std::nullopt);
}

} // namespace
} // namespace quillet::cli
