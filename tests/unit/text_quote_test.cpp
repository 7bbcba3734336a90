/*
 * Checks the quoted form of a text and the Unicode data behind its escapes. The parameterized test
 * compares complete results for characters of many categories. The other two look at the range
 * table itself and at needs_unicode_escape, which also lets them try values that valid UTF-8 can't
 * contain.
 */
#include <gtest/gtest.h>

#include "text/quote.h"
#include "text/unicode_tables.h"

namespace quillet::text {
namespace {

struct QuoteCase {
    // A std::string can hold a zero byte, but only when built with an explicit length, as in
    // std::string("a\0b", 3); from the bare literal it would end after the 'a'.
    std::string text;
    // Written as a C++ literal, so quotes and backslashes of the output are escaped once more
    // here: "\"\\t\"" stands for four characters, namely quote, backslash, t, quote.
    std::string quoted;
};

class QuotedForm : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedForm, ShowsEveryCharacter) { EXPECT_EQ(quoted_form(GetParam().text), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Classes, QuotedForm,
    ::testing::Values(QuoteCase{"", "\"\""}, QuoteCase{"Unknown facility: foo", "\"Unknown facility: foo\""},
                      QuoteCase{"a\"b\\c", "\"a\\\"b\\\\c\""}, QuoteCase{"it's", "\"it's\""},
                      QuoteCase{"\t\r\n", "\"\\t\\r\\n\""}, QuoteCase{std::string("a\0b", 3), "\"a\\0b\""},
                      QuoteCase{"\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},           // Cc
                      QuoteCase{"\xc2\x85", "\"\\u{85}\""},                            // Cc, C1 range
                      QuoteCase{"\xc2\xad\xe2\x80\x8b", "\"\\u{ad}\\u{200b}\""},       // Cf
                      QuoteCase{"\xef\xbb\xbf", "\"\\u{feff}\""},                      // Cf, byte-order mark
                      QuoteCase{"a b", "\"a b\""},                                     // ASCII space stays
                      QuoteCase{"\xc2\xa0\xe3\x80\x80", "\"\\u{a0}\\u{3000}\""},       // Zs
                      QuoteCase{"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u{2028}\\u{2029}\""}, // Zl, Zp
                      QuoteCase{"e\xcc\x81", "\"e\\u{301}\""},                         // combining acute
                      QuoteCase{"\xe2\x80\x8d", "\"\\u{200d}\""},                      // ZWJ: Grapheme_Extend
                      QuoteCase{"\xee\x80\x80", "\"\\u{e000}\""},                      // Co
                      QuoteCase{"\xf3\xb0\x80\x80", "\"\\u{f0000}\""},                 // Co, plane 15
                      QuoteCase{"\xcd\xb8", "\"\\u{378}\""},                           // Cn
                      QuoteCase{"\xef\xbf\xbf", "\"\\u{ffff}\""},                      // Cn, noncharacter
                      QuoteCase{"\xf4\x8f\xbf\xbf", "\"\\u{10ffff}\""},                // Cn, last code point
                      QuoteCase{"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80",
                                "\"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80\""}, // printable stays
                      QuoteCase{"\xff", "\"\xef\xbf\xbd\""}));                     // not UTF-8: U+FFFD

TEST(UnicodeTables, AreSortedDisjointAndVersioned) {
    // Which code points are unassigned changes from one Unicode version to the next, so rows such
    // as the one for U+0378 depend on the version of the table.
    EXPECT_STREQ(k_unicode_version, "15.0.0");
    for (std::size_t i = 0; i < k_escaped_range_count; ++i) {
        EXPECT_LE(k_escaped_ranges[i].first, k_escaped_ranges[i].last);
        if (i > 0) {
            // Requires a gap of at least one code point, which rejects touching ranges as well as
            // overlapping ones. If a range ends at 0x1f, the next may start at 0x21 but not at
            // 0x20; neighbours have to be merged into one entry.
            EXPECT_GT(k_escaped_ranges[i].first, k_escaped_ranges[i - 1].last + 1);
        }
    }
}

TEST(NeedsUnicodeEscape, KnowsTheRangeEdges) {
    // Zero needs an escape here although quoted_form writes it as \0, so this answer doesn't
    // decide which form of escape is used. The two surrogates can only be tested by calling the
    // function directly.
    const std::pair<char32_t, bool> cases[] = {
        {0x0, true},     {'!', false},    {'~', false}, {0xD800, true}, // Cs
        {0xDFFF, true},  {0x4E00, false},                               // a CJK ideograph, inside a First/Last range
        {0xE0001, true},                                                // language tag, Cf
    };
    for (const auto& [code_point, escaped] : cases) {
        // The cast prints the code point as a number, since C++20 deletes the output of char32_t
        // to a narrow stream.
        EXPECT_EQ(needs_unicode_escape(code_point), escaped) << std::hex << std::uint32_t(code_point);
    }
}

} // namespace
} // namespace quillet::text
