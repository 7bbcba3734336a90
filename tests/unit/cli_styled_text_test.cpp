#include <gtest/gtest.h>

#include "cli/styled_text.h"

namespace quillet::cli {
namespace {

// An empty piece, such as a value attached as "--help=", must not become a
// span: coloured, it would show as an escape and a reset around nothing.
TEST(StyledText, EmptyPiecesLeaveNoSpan) {
    StyledText text;
    text.styled(Style::invalid, "").plain("a").styled(Style::valid, "").plain("b");
    EXPECT_EQ(text.spans().size(), 1u);
    EXPECT_EQ(text.to_sgr(), "ab");
}

TEST(StyledText, TrimReachesIntoEarlierSpans) {
    StyledText text;
    text.styled(Style::literal, "x ").plain(" \n").styled(Style::valid, "\n");
    text.trim_trailing_whitespace();
    EXPECT_EQ(text.to_sgr(), "\x1b[1mx\x1b[0m");

    StyledText blank;
    blank.plain(" \n");
    blank.trim_trailing_whitespace();
    EXPECT_TRUE(blank.spans().empty());
}

} // namespace
} // namespace quillet::cli
