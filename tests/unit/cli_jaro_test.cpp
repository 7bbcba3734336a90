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

TEST(JaroSimilarity, ComparesCharactersNotBytes) {
    EXPECT_EQ(jaro_similarity("\xc3\xa9", "\xc3\xa9"), 1.0);
    EXPECT_EQ(jaro_similarity("\xc3\xa9", "\xc3\xa8"), 0.0);
}

} // namespace
} // namespace quillet::cli
