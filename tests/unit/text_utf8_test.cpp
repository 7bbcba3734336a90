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

TEST(Utf16ToUtf8, JoinsPairsAndReplacesLoneSurrogates) {
    EXPECT_EQ(utf16_to_utf8_replacing(u"Build-PC07"), "Build-PC07");
    EXPECT_EQ(utf16_to_utf8_replacing(u"h\u00e9"), "h\xc3\xa9");
    EXPECT_EQ(utf16_to_utf8_replacing(u"\xd83d\xde00"), "\xf0\x9f\x98\x80");
    EXPECT_EQ(utf16_to_utf8_replacing(std::u16string(1, 0xD800)), "\xef\xbf\xbd");
    EXPECT_EQ(utf16_to_utf8_replacing(std::u16string{0xDC00, u'a'}), "\xef\xbf\xbd"
                                                                     "a");
    EXPECT_EQ(utf16_to_utf8_replacing(std::u16string{0xDE00, 0xD83D}), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Utf16ToUtf8, KeepsLoneSurrogatesInvalidWhenAsked) {
    std::string kept = utf16_to_utf8_keeping_surrogates(std::u16string{u'a', 0xD800});
    EXPECT_EQ(kept, "a\xed\xa0\x80");
    EXPECT_FALSE(is_valid_utf8(kept));
    EXPECT_TRUE(is_valid_utf8(utf16_to_utf8_keeping_surrogates(u"\xd83d\xde00 ok")));
}

TEST(Utf8ToUtf16, RoundTripsAndReplacesBadBytes) {
    EXPECT_EQ(utf8_to_utf16("h\xc3\xa9 \xf0\x9f\x98\x80"), u"h\u00e9 \xd83d\xde00");
    EXPECT_EQ(utf8_to_utf16("a\xff"), u"a\ufffd");
}

} // namespace
} // namespace quillet::text
