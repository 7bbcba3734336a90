#include <gtest/gtest.h>

#include "text/utf8.h"

namespace quillet::text {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedText) {
    for (std::string text : {"", "plain", "h\xc3\xa9", "\xe2\x9c\x93", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
                             "\xed\x9f\xbf", "\xee\x80\x80"}) {
        EXPECT_TRUE(is_valid_utf8(text)) << text;
    }
}

TEST(IsValidUtf8, RefusesMalformedText) {
    for (std::string text :
         {"\x80", "\xff", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf", "\xed\xa0\x80", "\xed\xbf\xbf",
          "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "ok\xe2\x9c", "\xe2\x28\xa1"}) {
        EXPECT_FALSE(is_valid_utf8(text)) << testing::PrintToString(text);
    }
}

TEST(IsValidUtf8, RefusesEveryLeadTheEncodingForbids) {
    // Each lead followed by bytes that would make an in-range, shortest-form
    // character were the lead read as a four-byte one: only the lead is wrong.
    for (std::string lead : {"\xf8", "\xf9", "\xfa", "\xfb", "\xfc", "\xfd", "\xfe", "\xff"}) {
        EXPECT_FALSE(is_valid_utf8(lead + "\x90\x80\x80")) << testing::PrintToString(lead);
        EXPECT_FALSE(is_valid_utf8(lead + "\x90\x80\x80\x80")) << testing::PrintToString(lead);
    }
}

TEST(IsValidUtf8, ReadsNoFurtherThanTheTextItIsGiven) {
    // The bytes after the view would complete the character or spoil the text.
    const std::string check_mark = "\xe2\x9c\x93";
    EXPECT_FALSE(is_valid_utf8(std::string_view(check_mark).substr(0, 2)));
    const std::string bad_end = "ok\xff";
    EXPECT_TRUE(is_valid_utf8(std::string_view(bad_end).substr(0, 2)));
}

TEST(Utf16ToUtf8, JoinsPairsAndReplacesLoneSurrogates) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"Build-PC07", "Build-PC07"},
        {u"h\u00e9", "h\xc3\xa9"},
        {u"\xd83d\xde00", "\xf0\x9f\x98\x80"},
        {std::u16string(1, 0xD800), "\xef\xbf\xbd"},
        {std::u16string{0xDC00, u'a'}, "\xef\xbf\xbd"
                                       "a"},
        {std::u16string{0xDE00, 0xD83D}, "\xef\xbf\xbd\xef\xbf\xbd"},
        // Two lows or two highs make no pair: the blocks end at DBFF and start at DC00.
        {std::u16string{0xDC00, 0xDC00}, "\xef\xbf\xbd\xef\xbf\xbd"},
        {std::u16string{0xDBFF, 0xDBFF}, "\xef\xbf\xbd\xef\xbf\xbd"},
        {std::u16string{0xDBFF, u'a', 0xDFFF}, "\xef\xbf\xbd"
                                               "a\xef\xbf\xbd"},
    };
    for (const auto& [utf16, utf8] : cases) {
        EXPECT_EQ(utf16_to_utf8_replacing(utf16), utf8) << ::testing::PrintToString(utf8);
    }
}

TEST(Utf16ToUtf8, KeepsLoneSurrogatesInvalidWhenAsked) {
    std::string kept = utf16_to_utf8_keeping_surrogates(std::u16string{u'a', 0xD800});
    EXPECT_EQ(kept, "a\xed\xa0\x80");
    EXPECT_EQ(utf16_to_utf8_keeping_surrogates(std::u16string{0xDFFF, 0xDBFF}), "\xed\xbf\xbf\xed\xaf\xbf");
    EXPECT_FALSE(is_valid_utf8(kept));
    EXPECT_TRUE(is_valid_utf8(utf16_to_utf8_keeping_surrogates(u"\xd83d\xde00 ok")));
}

// The first and last code point of each encoded length, and the edges of the
// surrogate block, in both directions.
TEST(Utf8AndUtf16, AgreeAtEveryLengthsEdges) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"\x7f", u"\u007f"},
        {"\xc2\x80", u"\u0080"},
        {"\xdf\xbf", u"\u07ff"},
        {"\xe0\xa0\x80", u"\u0800"},
        {"\xed\x9f\xbf", u"\ud7ff"},
        {"\xee\x80\x80", u"\ue000"},
        {"\xef\xbf\xbf", u"\uffff"},
        {"\xf0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},
        {"\xf4\x8f\xbf\xbf", std::u16string{0xDBFF, 0xDFFF}},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_TRUE(is_valid_utf8(utf8)) << ::testing::PrintToString(utf8);
        EXPECT_EQ(utf8_to_utf16(utf8), utf16) << ::testing::PrintToString(utf8);
        EXPECT_EQ(utf16_to_utf8_replacing(utf16), utf8) << ::testing::PrintToString(utf8);
        EXPECT_EQ(utf16_to_utf8_keeping_surrogates(utf16), utf8) << ::testing::PrintToString(utf8);
    }
}

// Each byte that cannot start or continue a character becomes one U+FFFD, and
// reading goes on at the next byte.
TEST(Utf8ToUtf16, ReplacesEachBadByte) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"\xc1\xbf", u"\ufffd\ufffd"},                     // U+007F in two bytes
        {"\xe0\x9f\xbf", u"\ufffd\ufffd\ufffd"},           // U+07FF in three
        {"\xf0\x8f\xbf\xbf", u"\ufffd\ufffd\ufffd\ufffd"}, // U+FFFF in four
        {"\xed\xa0\x80x", u"\ufffd\ufffd\ufffdx"},         // a surrogate
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"}, // above U+10FFFF
        {"\xf0\x9f\x98", u"\ufffd\ufffd\ufffd"},           // cut short at the end
        {"\xc3(\xa9", u"\ufffd(\ufffd"},                   // a lead byte without its continuation
        {"\xf8\x88", u"\ufffd\ufffd"},                     // no character starts with 11111
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_FALSE(is_valid_utf8(utf8)) << ::testing::PrintToString(utf8);
        EXPECT_EQ(utf8_to_utf16(utf8), utf16) << ::testing::PrintToString(utf8);
    }
}

TEST(Utf8ToUtf16, RoundTripsAndReplacesBadBytes) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"h\xc3\xa9 \xf0\x9f\x98\x80", u"h\u00e9 \xd83d\xde00"},
        {"a\xff", u"a\ufffd"},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(utf8_to_utf16(utf8), utf16) << ::testing::PrintToString(utf8);
    }
}

// What the similarity of option names and the widths of the help columns are
// measured in: a character of any length is one code point, a bad byte one U+FFFD.
TEST(Utf8ToCodePoints, GivesEachCharacterAndEachBadByteOnce) {
    const std::pair<std::string, std::u32string> cases[] = {
        {"", U""},
        {"h\xc3\xa9 \xe2\x9c\x93\xf0\x9f\x98\x80", U"h\u00e9 \u2713\U0001F600"},
        {"\xf4\x8f\xbf\xbf", U"\U0010FFFF"},
        {"\xc3(\xa9", U"\ufffd(\ufffd"},
        {"\xf0\x9f\x98", U"\ufffd\ufffd\ufffd"},
    };
    for (const auto& [utf8, code_points] : cases) {
        EXPECT_EQ(utf8_to_code_points(utf8), code_points) << ::testing::PrintToString(utf8);
    }
}

} // namespace
} // namespace quillet::text
