#include <gtest/gtest.h>

#include <string>

#include "cli/jaro.h"

namespace quillet::cli {
namespace {

struct JaroCase {
    const char* first;
    const char* second;
    double similarity;
};

// Every case both ways round: the metric is symmetric.
TEST(JaroSimilarity, FollowsThePublishedMetric) {
    const JaroCase cases[] = {
        // The published examples.
        {"hlep", "help", 11.0 / 12.0},
        {"vers", "version", (1.0 + 4.0 / 7.0 + 1.0) / 3.0},
        {"server", "version", (2.0 / 6.0 + 2.0 / 7.0 + 1.0) / 3.0},
        {"MARTHA", "MARHTA", 17.0 / 18.0},  // 0.944444
        {"DIXON", "DICKSONX", 23.0 / 30.0}, // 0.766667
        // Single letters and empty texts.
        {"h", "h", 1.0},
        {"h", "v", 0.0},
        {"h", "help", (1.0 + 0.25 + 1.0) / 3.0},
        {"v", "help", 0.0},
        {"", "help", 0.0},
        {"", "", 1.0},
        {"v", "v", 1.0},
        // Where the published metric and its common variants differ.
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
        // Characters, not bytes: é and è share their first byte.
        {"\xc3\xa9", "\xc3\xa9", 1.0},
        {"\xc3\xa9", "\xc3\xa8", 0.0},
    };
    for (const JaroCase& c : cases) {
        EXPECT_NEAR(jaro_similarity(c.first, c.second), c.similarity, 1e-12) << c.first << " / " << c.second;
        EXPECT_NEAR(jaro_similarity(c.second, c.first), c.similarity, 1e-12) << c.second << " / " << c.first;
    }
}

// A mistyped long option can be any length: texts longer than a machine word of match flags.
TEST(JaroSimilarity, HoldsForTextsOfAHundredLetters) {
    const std::string first = std::string(100, 'a') + "b";
    const std::string second = std::string(100, 'a') + "c";
    EXPECT_NEAR(jaro_similarity(first, second), (100.0 / 101.0 + 100.0 / 101.0 + 1.0) / 3.0, 1e-12);
    EXPECT_NEAR(jaro_similarity(first, first), 1.0, 1e-12);
}

} // namespace
} // namespace quillet::cli
