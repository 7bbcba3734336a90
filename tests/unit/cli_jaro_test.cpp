#include <gtest/gtest.h>

#include "cli/jaro.h"

namespace quillet::cli {
namespace {

TEST(JaroSimilarity, MatchesThePublishedExamples) {
    EXPECT_NEAR(jaro_similarity("hlep", "help"), 11.0 / 12.0, 1e-12);
    EXPECT_NEAR(jaro_similarity("vers", "version"), (1.0 + 4.0 / 7.0 + 1.0) / 3.0, 1e-12);
    EXPECT_NEAR(jaro_similarity("server", "version"), (2.0 / 6.0 + 2.0 / 7.0 + 1.0) / 3.0, 1e-12);
    EXPECT_NEAR(jaro_similarity("MARTHA", "MARHTA"), 0.944444, 1e-6);
    EXPECT_NEAR(jaro_similarity("DIXON", "DICKSONX"), 0.766667, 1e-6);
}

TEST(JaroSimilarity, HandlesSingleLettersAndEmptyTexts) {
    EXPECT_EQ(jaro_similarity("h", "h"), 1.0);
    EXPECT_EQ(jaro_similarity("h", "v"), 0.0);
    EXPECT_NEAR(jaro_similarity("h", "help"), (1.0 + 0.25 + 1.0) / 3.0, 1e-12);
    EXPECT_EQ(jaro_similarity("v", "help"), 0.0);
    EXPECT_EQ(jaro_similarity("", "help"), 0.0);
    EXPECT_EQ(jaro_similarity("", ""), 1.0);
}

struct JaroCase {
    const char* first;
    const char* second;
    double similarity;
};

// Cases that tell the published metric from its common variants.
TEST(JaroSimilarity, FollowsThePublishedMetricWhereVariantsDiffer) {
    const JaroCase cases[] = {
        // rvei against veri: three out of order, so t is 1.5, not 1 (which would give 0.707).
        {"rnvei", "version", (4.0 / 5.0 + 4.0 / 7.0 + 2.5 / 4.0) / 3.0},
        // The window is max(len)/2 - 1 = 2: a distance of 2 matches, 3 does not.
        {"abcdef", "ghaijk", (1.0 / 6.0 + 1.0 / 6.0 + 1.0) / 3.0},
        {"abcdef", "ghiajk", 0.0},
        // The window comes from the longer text, not the shorter.
        {"ab", "cdaefg", (1.0 / 2.0 + 1.0 / 6.0 + 1.0) / 3.0},
        {"ab", "cdeafg", 0.0},
        // A character is matched once only.
        {"aaa", "a", (1.0 / 3.0 + 1.0 + 1.0) / 3.0},
        {"hhelp", "help", (4.0 / 5.0 + 1.0 + 1.0) / 3.0},
        // No prefix bonus: that is the Winkler variant.
        {"hel", "help", (1.0 + 3.0 / 4.0 + 1.0) / 3.0},
        {"help", "", 0.0},
        {"v", "v", 1.0},
    };
    for (const JaroCase& c : cases) {
        EXPECT_NEAR(jaro_similarity(c.first, c.second), c.similarity, 1e-12) << c.first << " / " << c.second;
        EXPECT_NEAR(jaro_similarity(c.second, c.first), c.similarity, 1e-12) << c.second << " / " << c.first;
    }
}

TEST(JaroSimilarity, ComparesCharactersNotBytes) {
    EXPECT_EQ(jaro_similarity("\xc3\xa9", "\xc3\xa9"), 1.0);
    EXPECT_EQ(jaro_similarity("\xc3\xa9", "\xc3\xa8"), 0.0);
}

} // namespace
} // namespace quillet::cli
