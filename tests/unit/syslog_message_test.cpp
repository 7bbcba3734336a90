/*
 * Pins the exact text a SyslogMessage formats to and the way separate words become one message
 * text. Each format row pairs a whole message with its complete line, so a change of a single
 * space or colon makes a test fail.
 */
#include <gtest/gtest.h>

#include "syslog/message.h"

namespace quillet::syslog {
namespace {

struct LineCase {
    SyslogMessage message;
    std::string line;
};

// Holds priority, time and host constant, so that the rows built with it differ in tag and text
// alone.
SyslogMessage example(std::string tag, std::string text) {
    return SyslogMessage{158, "Mar 07 09:04:05", "PC-01", std::move(tag), std::move(text)};
}

class SyslogLine : public ::testing::TestWithParam<LineCase> {};

// The colon depends on the tag being empty and on nothing else: a tag of two spaces still gets
// one, and "app:" ends up with two. Line breaks and a text of 100000 characters must come through
// unescaped and uncut.
TEST_P(SyslogLine, HasTheBsdLayoutWithEveryFieldUnchanged) { EXPECT_EQ(GetParam().message.format(), GetParam().line); }

INSTANTIATE_TEST_SUITE_P(
    Messages, SyslogLine,
    ::testing::Values(LineCase{example("backup", "job finished"), "<158>Mar 07 09:04:05 PC-01 backup: job finished"},
                      // Without a tag, two spaces before the message.
                      LineCase{example("", "job finished"), "<158>Mar 07 09:04:05 PC-01  job finished"},
                      LineCase{example("", ""), "<158>Mar 07 09:04:05 PC-01  "},
                      LineCase{example("app:", "x"), "<158>Mar 07 09:04:05 PC-01 app:: x"},
                      LineCase{example("  ", "x"), "<158>Mar 07 09:04:05 PC-01   : x"},
                      LineCase{example("my app", "line\nbreak"), "<158>Mar 07 09:04:05 PC-01 my app: line\nbreak"},
                      LineCase{SyslogMessage{0, "Mar 07 09:04:05", "h\xc3\xb4te", "t\xc3\xa2", "\xe2\x9c\x93"},
                               "<0>Mar 07 09:04:05 h\xc3\xb4te t\xc3\xa2: \xe2\x9c\x93"},
                      LineCase{SyslogMessage{191, "Mar 07 09:04:05", "", "", std::string(100000, 'x')},
                               "<191>Mar 07 09:04:05   " + std::string(100000, 'x')}));

TEST(JoinMessage, PutsOneSpaceBetweenWords) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"job", "finished"}, "job finished"},
        {{"job finished"}, "job finished"},
        {{"a", "", "b"}, "a  b"},
        {{""}, ""},
        {{"", ""}, " "},
        {{" x "}, " x "},
    };
    // The separator depends on the number of words, not on what they hold: two empty words give
    // one space, and "a", "", "b" gives two. Spaces inside or around a word are kept.
    for (const auto& [words, text] : cases) {
        EXPECT_EQ(join_message(words), text) << ::testing::PrintToString(words);
    }
}

} // namespace
} // namespace quillet::syslog
