/*
 * Checks how environment variables and the kind of output stream together select a rendering. Each
 * table row supplies an environment, a stream kind and the expected result, and one parameterised
 * test runs them all. The environment and the stream are passed in as callables, so the tests
 * touch neither the real process environment nor a real console, and can count how often the
 * stream is asked about.
 */
#include <gtest/gtest.h>

#include <map>

#include "cli/colour.h"

namespace quillet::cli {
namespace {

using Environment = std::map<std::string, std::string>;
using os::StreamKind;

// One row of the tables below. The fields are filled by position, so their order must match the
// rows.
struct ColourCase {
    Environment environment;
    StreamKind kind;
    Rendering rendering;
};

// The returned callable holds a reference, so the map must outlive it; both tests use it while
// their map is alive. A missing name gives nothing and an empty value gives an empty string, a
// difference that the rows with empty values depend on.
EnvironmentLookup lookup_in(const Environment& environment) {
    return [&environment](std::string_view name) -> std::optional<std::string> {
        // The map's default comparison accepts only its own key type in a search, so the view is
        // copied into a string first.
        auto found = environment.find(std::string(name));
        if (found == environment.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

class ColourRules : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourRules, DecideByTheFirstRuleThatApplies) {
    const auto& c = GetParam();
    int queries = 0;
    // Counts its calls through a captured reference, so the count is meaningful only after
    // choose_rendering has returned.
    StreamKindQuery query = [&] {
        ++queries;
        return c.kind;
    };
    EXPECT_EQ(choose_rendering(lookup_in(c.environment), query), c.rendering);
    // The bound is not exactly one, because some rules settle on plain text without asking.
    EXPECT_LE(queries, 1) << "the stream is asked about once at most";
}

// Short names that keep each table row readable as environment, stream and result.
constexpr StreamKind k_file = StreamKind::not_a_terminal;
constexpr StreamKind k_terminal = StreamKind::terminal;
constexpr StreamKind k_legacy = StreamKind::legacy_console;
constexpr Rendering k_plain = Rendering::plain;
constexpr Rendering k_escapes = Rendering::escapes;
constexpr Rendering k_attributes = Rendering::console_attributes;

// The rows pin both the rules and their precedence. A non-empty NO_COLOR wins even over
// CLICOLOR_FORCE, while an empty one counts as unset. Any non-empty CLICOLOR_FORCE, "0" included,
// gives escapes even in a file and beats CLICOLOR=0. CLICOLOR turns colour off only as exactly
// "0", so "00" does not. TERM=dumb means plain unless CLICOLOR or CI is present, even with an
// empty value, and that exception still leaves a file plain.
INSTANTIATE_TEST_SUITE_P(Environments, ColourRules,
                         ::testing::Values(ColourCase{{}, k_terminal, k_escapes}, ColourCase{{}, k_file, k_plain},
                                           ColourCase{{{"NO_COLOR", "1"}}, k_terminal, k_plain},
                                           ColourCase{{{"NO_COLOR", ""}}, k_terminal, k_escapes},
                                           ColourCase{{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, k_file, k_plain},
                                           ColourCase{{{"CLICOLOR_FORCE", "1"}}, k_file, k_escapes},
                                           ColourCase{{{"CLICOLOR_FORCE", ""}}, k_file, k_plain},
                                           ColourCase{{{"CLICOLOR_FORCE", "true"}}, k_file, k_escapes},
                                           ColourCase{{{"CLICOLOR_FORCE", "0"}}, k_file, k_escapes},
                                           ColourCase{{{"CLICOLOR_FORCE", "yes"}}, k_file, k_escapes},
                                           ColourCase{{{"CLICOLOR_FORCE", "1"}, {"CLICOLOR", "0"}}, k_file, k_escapes},
                                           ColourCase{{{"CLICOLOR", "0"}}, k_terminal, k_plain},
                                           ColourCase{{{"CLICOLOR", "00"}}, k_terminal, k_escapes},
                                           ColourCase{{{"CLICOLOR", "1"}}, k_file, k_plain},
                                           ColourCase{{{"TERM", "xterm-256color"}}, k_terminal, k_escapes},
                                           ColourCase{{{"TERM", ""}}, k_terminal, k_escapes},
                                           ColourCase{{{"TERM", "dumb"}}, k_terminal, k_plain},
                                           ColourCase{{{"TERM", "dumb"}, {"CLICOLOR", "1"}}, k_terminal, k_escapes},
                                           ColourCase{{{"TERM", "dumb"}, {"CLICOLOR", ""}}, k_terminal, k_escapes},
                                           ColourCase{{{"TERM", "dumb"}, {"CI", ""}}, k_terminal, k_escapes},
                                           ColourCase{{{"TERM", "dumb"}, {"CI", "true"}}, k_file, k_plain}));

// A console that refused escape processing: attributes where TERM says nothing
// better, escapes where it names a terminal that reads them.
INSTANTIATE_TEST_SUITE_P(LegacyConsoles, ColourRules,
                         ::testing::Values(ColourCase{{}, k_legacy, k_attributes},
                                           ColourCase{{{"TERM", "dumb"}, {"CLICOLOR", "1"}}, k_legacy, k_attributes},
                                           ColourCase{{{"TERM", "cygwin"}}, k_legacy, k_attributes},
                                           ColourCase{{{"TERM", "xterm"}}, k_legacy, k_escapes},
                                           ColourCase{{{"TERM", ""}}, k_legacy, k_escapes},
                                           ColourCase{{{"CLICOLOR_FORCE", "1"}}, k_legacy, k_attributes},
                                           ColourCase{
                                               {{"CLICOLOR_FORCE", "1"}, {"TERM", "xterm"}}, k_legacy, k_escapes},
                                           ColourCase{{{"NO_COLOR", "1"}}, k_legacy, k_plain},
                                           ColourCase{{{"TERM", "dumb"}}, k_legacy, k_plain}));

// Asking about a console switches its mode, so the rules that end in plain text
// whatever the stream is never ask.
TEST(ColourRules, PlainWithoutAskingWhenTheStreamCannotMatter) {
    // Each environment holds a single variable, so each rule is tested alone and the failure
    // message can name it from the first entry.
    for (const Environment& environment :
         {Environment{{"NO_COLOR", "1"}}, Environment{{"CLICOLOR", "0"}}, Environment{{"TERM", "dumb"}}}) {
        bool asked = false;
        StreamKindQuery query = [&] {
            asked = true;
            // With no variables set, this kind gives console attributes, so a rule that was
            // skipped would also show in the rendering. A stream that is not a terminal would give
            // plain text anyway and hide it.
            return StreamKind::legacy_console;
        };
        EXPECT_EQ(choose_rendering(lookup_in(environment), query), Rendering::plain);
        EXPECT_FALSE(asked) << environment.begin()->first;
    }
}

} // namespace
} // namespace quillet::cli
