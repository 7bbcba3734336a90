#include <gtest/gtest.h>

#include <map>

#include "cli/colour.h"

namespace quillet::cli {
namespace {

using Environment = std::map<std::string, std::string>;

struct ColourCase {
    Environment environment;
    bool terminal;
    bool coloured;
};

class ColourRules : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourRules, DecideByTheFirstRuleThatApplies) {
    const auto& c = GetParam();
    EnvironmentLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
        auto found = c.environment.find(std::string(name));
        if (found == c.environment.end()) {
            return std::nullopt;
        }
        return found->second;
    };
    EXPECT_EQ(colour_enabled(lookup, c.terminal), c.coloured);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ColourRules,
    ::testing::Values(
        ColourCase{{}, true, true}, ColourCase{{}, false, false}, ColourCase{{{"NO_COLOR", "1"}}, true, false},
        ColourCase{{{"NO_COLOR", ""}}, true, true},
        ColourCase{{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false, false},
        ColourCase{{{"CLICOLOR_FORCE", "1"}}, false, true}, ColourCase{{{"CLICOLOR_FORCE", ""}}, false, false},
        ColourCase{{{"CLICOLOR_FORCE", "true"}}, false, true}, ColourCase{{{"CLICOLOR_FORCE", "0"}}, false, true},
        ColourCase{{{"CLICOLOR_FORCE", "yes"}}, false, true},
        ColourCase{{{"CLICOLOR_FORCE", "1"}, {"CLICOLOR", "0"}}, false, true},
        ColourCase{{{"CLICOLOR", "0"}}, true, false}, ColourCase{{{"CLICOLOR", "00"}}, true, true},
        ColourCase{{{"CLICOLOR", "1"}}, false, false}, ColourCase{{{"TERM", "xterm-256color"}}, true, true},
        ColourCase{{{"TERM", ""}}, true, true}, ColourCase{{{"TERM", "dumb"}}, true, false},
        ColourCase{{{"TERM", "dumb"}, {"CLICOLOR", "1"}}, true, true},
        ColourCase{{{"TERM", "dumb"}, {"CLICOLOR", ""}}, true, true},
        ColourCase{{{"TERM", "dumb"}, {"CI", ""}}, true, true},
        ColourCase{{{"TERM", "dumb"}, {"CI", "true"}}, false, false}));

} // namespace
} // namespace quillet::cli
