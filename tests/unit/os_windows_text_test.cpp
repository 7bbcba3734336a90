/*
 * Checks two pure text functions behind the Windows layer: splitting a raw command line into
 * arguments, and telling from a pipe's name whether it belongs to an MSYS or Cygwin terminal. Both
 * take UTF-16 and need no system call, so tables of literals drive them. Each table row becomes a
 * test of its own through a parameterised suite, and a plain test covers a line that is not valid
 * UTF-16.
 */
#include <gtest/gtest.h>

#include "os/windows_text.h"

namespace quillet::os {
namespace {

struct SplitCase {
    std::u16string line;
    // Expected arguments in order, the program name included as the first.
    std::vector<std::u16string> arguments;
};

class CommandLineSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, FollowsTheRuntimeRules) {
    EXPECT_EQ(split_command_line(GetParam().line), GetParam().arguments);
}

// Backslashes count only in front of a quote: each two give one, and an odd one left over makes
// the quote literal. So a\\"b c" gives a\b c, with the quote opening a quoted part, while a\\\"b
// gives a\"b. Inside quotes, a doubled quote yields one quote character. Trailing blanks add no
// argument, yet an empty line still gives one empty argument.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineSplit,
    ::testing::Values(SplitCase{u"quillet.exe", {u"quillet.exe"}}, SplitCase{u"", {u""}},
                      SplitCase{u"q a  b\tc ", {u"q", u"a", u"b", u"c"}},
                      SplitCase{u"\"C:\\Program Files\\quillet.exe\" -t x",
                                {u"C:\\Program Files\\quillet.exe", u"-t", u"x"}},
                      SplitCase{u"C:\\bin\\q.exe \"two words\"", {u"C:\\bin\\q.exe", u"two words"}},
                      SplitCase{u"q \"\"", {u"q", u""}}, SplitCase{u"q a\\\\b", {u"q", u"a\\\\b"}},
                      SplitCase{u"q a\\\"b", {u"q", u"a\"b"}}, SplitCase{u"q a\\\\\"b c\"", {u"q", u"a\\b c"}},
                      SplitCase{u"q a\\\\\\\"b", {u"q", u"a\\\"b"}}, SplitCase{u"q \"a\"\"b\"", {u"q", u"a\"b"}},
                      SplitCase{u"q \"a\"\"\"", {u"q", u"a\""}}, SplitCase{u"q \"a\"\"", {u"q", u"a\""}},
                      SplitCase{u"q \"a\" b", {u"q", u"a", u"b"}},
                      SplitCase{u"q \"unterminated arg", {u"q", u"unterminated arg"}},
                      SplitCase{u"q a\"b c\"d", {u"q", u"ab cd"}}, SplitCase{u"q \\", {u"q", u"\\"}}));

// Instantiation prefixes the parameterised suite's name, making it Lines/CommandLineSplit, so this
// plain test can share the bare name without a fixture clash.
TEST(CommandLineSplit, KeepsLoneSurrogatesForTheParserToRefuse) {
    std::u16string line = u"q -t ";
    line += char16_t(0xD800);
    EXPECT_EQ(split_command_line(line), (std::vector<std::u16string>{u"q", u"-t", std::u16string(1, 0xD800)}));
}

struct PipeNameCase {
    std::u16string name;
    bool terminal;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PipeNameCase. Narrowing each unit to a char loses nothing only while the names are ASCII.
void PrintTo(const PipeNameCase& pipe, std::ostream* out) { *out << std::string(pipe.name.begin(), pipe.name.end()); }

class PtyPipeName : public ::testing::TestWithParam<PipeNameCase> {};

TEST_P(PtyPipeName, MatchesOnlyTerminalPipes) {
    EXPECT_EQ(is_msys_or_cygwin_pty_name(GetParam().name), GetParam().terminal);
}

// A match needs the leading backslash, a non-empty id in hex digits of either case, a number after
// "pty", and nothing after the direction but an optional "-nat".
INSTANTIATE_TEST_SUITE_P(Names, PtyPipeName,
                         ::testing::Values(
                             // What the runtimes hand their own programs, and since 3.2 the "-nat" pair
                             // they hand every other program.
                             PipeNameCase{u"\\msys-dd50a72ab4668b33-pty2-to-master", true},
                             PipeNameCase{u"\\cygwin-e022582115c10879-pty0-from-master", true},
                             PipeNameCase{u"\\msys-1888ae32e00d56aa-pty0-to-master-nat", true},
                             PipeNameCase{u"\\msys-1888ae32e00d56aa-pty13-from-master-nat", true},
                             PipeNameCase{u"\\cygwin-E022582115C10879-pty1-to-master-nat", true},
                             // The same terminal's other pipes, and names that only look alike.
                             PipeNameCase{u"\\msys-dd50a72ab4668b33-pty2-to-slave", false},
                             PipeNameCase{u"\\msys-dd50a72ab4668b33-pty2-echoloop", false},
                             PipeNameCase{u"\\cygwin-e022582115c10879-pty0-master-ctl", false},
                             PipeNameCase{u"\\msys-dd50a72ab4668b33-pty2-to-master-nat2", false},
                             PipeNameCase{u"\\msys-dd50a72ab4668b33-pty2-to-master-", false},
                             PipeNameCase{u"\\msys-dd50a72ab4668b33-pty2-nat", false},
                             PipeNameCase{u"\\msys-dd50a72ab4668b33-pipe-0x1", false},
                             PipeNameCase{u"\\msys--pty2-to-master", false},
                             PipeNameCase{u"\\msys-dd50-ptyX-to-master", false},
                             PipeNameCase{u"\\msys-dd50-pty-to-master-nat", false},
                             PipeNameCase{u"msys-dd50a72ab4668b33-pty0-to-master", false},
                             // the rest of a pty name, without the runtime's prefix
                             PipeNameCase{u"dd50a72ab4668b33-pty0-to-master", false},
                             PipeNameCase{u"\\Device\\NamedPipe\\other", false}, PipeNameCase{u"", false}));

} // namespace
} // namespace quillet::os
