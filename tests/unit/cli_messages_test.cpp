/*
 * Holds the parser's help screen and refusals to the golden texts, plain and coloured, and checks
 * which long option is suggested for a mistyped one. A golden sample brings its own command line:
 * the tests parse it and compare the text of the resulting ParserExit with the sample's two files.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/messages.h"
#include "golden.h"
#include "parse_helpers.h"

namespace quillet::cli {
namespace {

using quillet::testing::expected_dir;
using quillet::testing::golden_help;
using quillet::testing::golden_sample_errors;
using quillet::testing::GoldenSample;
using quillet::testing::parse;

// A command line that parses into Options makes std::get throw, so the case fails instead of
// comparing a wrong text.
std::string plain_exit_text(std::vector<std::string> arguments) {
    return std::get<ParserExit>(parse(std::move(arguments))).text.to_plain();
}

std::string coloured_exit_text(std::vector<std::string> arguments) {
    return std::get<ParserExit>(parse(std::move(arguments))).text.to_sgr();
}

TEST(HelpScreen, ReadsExactlyPlainAndInColour) {
    for (bool coloured : {false, true}) {
        const std::string golden = golden_help(coloured);
        ASSERT_FALSE(golden.empty()) << "no golden help screen under " << expected_dir() << ", coloured: " << coloured;
        const StyledText help = help_screen("quillet");
        EXPECT_EQ(coloured ? help.to_sgr() : help.to_plain(), golden) << "coloured: " << coloured;
    }
}

class SampleErrors : public ::testing::TestWithParam<GoldenSample> {};

TEST_P(SampleErrors, ReadExactly) { EXPECT_EQ(plain_exit_text(GetParam().arguments), GetParam().text); }

TEST_P(SampleErrors, ReadExactlyInColour) {
    EXPECT_EQ(coloured_exit_text(GetParam().arguments), GetParam().coloured_text);
}

// With no samples found, the suite below has no case that could fail, so their absence has to fail
// here.
TEST(GoldenFiles, AreThere) {
    const auto samples = golden_sample_errors();
    EXPECT_FALSE(samples.empty()) << "none under " << expected_dir();
    for (const auto& sample : samples) {
        EXPECT_FALSE(sample.text.empty() || sample.coloured_text.empty()) << sample.name;
    }
}

// Test names may not hold a hyphen, so 01-unknown-letter becomes 01_unknown_letter.
INSTANTIATE_TEST_SUITE_P(Golden, SampleErrors, ::testing::ValuesIn(golden_sample_errors()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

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
    // Against version, server scores (2/6 + 2/7 + 1) / 3, about 0.54, and so stays below the
    // threshold.
    EXPECT_EQ(suggested_name("server"), std::nullopt);
    EXPECT_EQ(suggested_name("stderr"), std::nullopt);
    EXPECT_EQ(suggested_name(""), std::nullopt);
}

} // namespace
} // namespace quillet::cli
