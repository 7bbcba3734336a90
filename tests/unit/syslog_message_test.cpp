#include <gtest/gtest.h>

#include "syslog/message.h"

namespace quillet::syslog {
namespace {

SyslogMessage example(std::string tag, std::string message) {
    return SyslogMessage{158, "Mar 07 09:04:05", "PC-01", std::move(tag), std::move(message)};
}

TEST(SyslogLine, HasTheBsdLayout) {
    EXPECT_EQ(example("backup", "job finished").format(), "<158>Mar 07 09:04:05 PC-01 backup: job finished");
    EXPECT_EQ(example("backup", "job finished").format().size(), 47u);
}

TEST(SyslogLine, WithoutATagHasTwoSpacesBeforeTheMessage) {
    EXPECT_EQ(example("", "job finished").format(), "<158>Mar 07 09:04:05 PC-01  job finished");
    EXPECT_EQ(example("", "job finished").format().size(), 40u);
    EXPECT_EQ(example("", "").format(), "<158>Mar 07 09:04:05 PC-01  ");
}

TEST(SyslogLine, CarriesEveryFieldUnchanged) {
    EXPECT_EQ(example("app:", "x").format(), "<158>Mar 07 09:04:05 PC-01 app:: x");
    EXPECT_EQ(example("  ", "x").format(), "<158>Mar 07 09:04:05 PC-01   : x");
    EXPECT_EQ(example("my app", "line\nbreak").format(), "<158>Mar 07 09:04:05 PC-01 my app: line\nbreak");
    SyslogMessage unicode{0, "Mar 07 09:04:05", "h\xc3\xb4te", "t\xc3\xa2", "\xe2\x9c\x93"};
    EXPECT_EQ(unicode.format(), "<0>Mar 07 09:04:05 h\xc3\xb4te t\xc3\xa2: \xe2\x9c\x93");
    SyslogMessage highest{191, "Mar 07 09:04:05", "", "", std::string(100000, 'x')};
    EXPECT_EQ(highest.format(), "<191>Mar 07 09:04:05   " + std::string(100000, 'x'));
}

TEST(JoinMessage, PutsOneSpaceBetweenWords) {
    auto join = [](std::vector<std::string> words) { return join_message(words); };
    EXPECT_EQ(join({"job", "finished"}), "job finished");
    EXPECT_EQ(join({"a", "", "b"}), "a  b");
    EXPECT_EQ(join({"job finished"}), join({"job", "finished"}));
    EXPECT_EQ(join({""}), "");
    EXPECT_EQ(join({"", ""}), " ");
    EXPECT_EQ(join({" x "}), " x ");
}

} // namespace
} // namespace quillet::syslog
