/*
 * Checks the trimming of trailing white space and the test for hexadecimal digits, both on narrow
 * and on UTF-16 characters. Each test also tries the characters just outside the accepted ranges,
 * where an off-by-one comparison would show.
 */
#include <gtest/gtest.h>

#include "text/ascii.h"

namespace quillet::text {
namespace {

TEST(TrimTrailingWhiteSpace, DropsTheSystemsLineBreak) {
    EXPECT_EQ(trim_trailing_white_space(std::u16string_view(u"The operation completed successfully.\r\n")),
              u"The operation completed successfully.");
    // Text made of white space alone must trim to an empty view.
    EXPECT_EQ(trim_trailing_white_space(std::u16string_view(u" \t\n\v\f\r")), u"");
    EXPECT_EQ(trim_trailing_white_space(std::string_view("keep  inner \n")), "keep  inner");
    // The neighbours of the white-space range stay.
    EXPECT_EQ(trim_trailing_white_space(std::string_view("a\x08")), "a\x08");
    EXPECT_EQ(trim_trailing_white_space(std::string_view("a\x0e")), "a\x0e");
    // The no-break space lies outside ASCII and is therefore kept.
    EXPECT_EQ(trim_trailing_white_space(std::u16string_view(u"a\u00a0")), u"a\u00a0");
}

TEST(AsciiHexDigit, IsTheThreeRangesOnly) {
    for (char c : std::string_view("09afAF")) {
        EXPECT_TRUE(is_ascii_hex_digit(c)) << c;
        EXPECT_TRUE(is_ascii_hex_digit(static_cast<char16_t>(c))) << c;
    }
    // These are the direct neighbours of the three ranges: '/' and ':' around the digits, '`' and
    // 'g' around a-f, '@' and 'G' around A-F.
    for (char c : std::string_view("/:`g@G ")) {
        EXPECT_FALSE(is_ascii_hex_digit(c)) << c;
        EXPECT_FALSE(is_ascii_hex_digit(static_cast<char16_t>(c))) << c;
    }
    EXPECT_FALSE(is_ascii_hex_digit(u'\uff10')); // a full-width digit
}

} // namespace
} // namespace quillet::text
