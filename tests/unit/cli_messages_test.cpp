#include <gtest/gtest.h>

#include "cli/messages.h"
#include "parse_helpers.h"

namespace quillet::cli {
namespace {

using quillet::testing::parse;

std::string plain_exit_text(std::vector<std::string> arguments) {
    return std::get<ParserExit>(parse(std::move(arguments))).text.to_plain();
}

std::string coloured_exit_text(std::vector<std::string> arguments) {
    return std::get<ParserExit>(parse(std::move(arguments))).text.to_sgr();
}

const std::string k_help_screen = "A syslog client for sending messages to syslog servers\n"
                                  "\n"
                                  "Usage: quillet [OPTIONS] <message>...\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  <message>...     Message to send to the syslog server\n"
                                  "\n"
                                  "Options:\n"
                                  "  -s               Log the message to both standard error and the server\n"
                                  "  -p <PRI>         Set message priority (e.g. local3.info or 158) "
                                  "[default: local3.info]\n"
                                  "  -t <TAG>         Add a tag to the start of the message [default: ]\n"
                                  "  -l <SERVER>      Log to the specified server (IP address or hostname) "
                                  "[default: localhost]\n"
                                  "  -u <SOCKET>      Write to a specified UDP socket [default: 514]\n"
                                  "  -h, --help       Print help\n"
                                  "  -V, --version    Print version\n";

TEST(HelpScreen, ReadsExactly) { EXPECT_EQ(help_screen("quillet").to_plain(), k_help_screen); }

TEST(HelpScreen, StylesHeadingsAndFlagsOnly) {
    std::string coloured = help_screen("quillet").to_sgr();
    EXPECT_TRUE(coloured.starts_with("A syslog client for sending messages to syslog servers\n\n"
                                     "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mquillet\x1b[0m [OPTIONS] <message>...\n\n"
                                     "\x1b[1m\x1b[4mArguments:\x1b[0m\n"
                                     "  <message>...     Message"));
    EXPECT_NE(coloured.find("  \x1b[1m-p\x1b[0m <PRI>         Set"), std::string::npos);
    EXPECT_NE(coloured.find("  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m       Print help\n"), std::string::npos);
    EXPECT_TRUE(coloured.ends_with("Print version\n"));
}

struct SampleError {
    std::vector<std::string> arguments;
    std::string text;
};

class SampleErrors : public ::testing::TestWithParam<SampleError> {};

TEST_P(SampleErrors, ReadExactly) { EXPECT_EQ(plain_exit_text(GetParam().arguments), GetParam().text); }

const std::string k_more = "\n\nFor more information, try '--help'.\n";
const std::string k_general_usage = "\n\nUsage: quillet [OPTIONS] <message>...";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SampleErrors,
    ::testing::Values(
        SampleError{{"-x", "hello"},
                    "error: unexpected argument '-x' found\n\n  tip: to pass '-x' as a value, use '-- -x'" +
                        k_general_usage + k_more},
        SampleError{{"--server", "example.org", "hello"},
                    "error: unexpected argument '--server' found\n\n"
                    "  tip: to pass '--server' as a value, use '-- --server'" +
                        k_general_usage + k_more},
        SampleError{{"-s", "--hlep", "hello"},
                    "error: unexpected argument '--hlep' found\n\n  tip: a similar argument exists: '--help'\n\n"
                    "Usage: quillet -s --help <message>..." +
                        k_more},
        SampleError{{"--vers"},
                    "error: unexpected argument '--vers' found\n\n  tip: a similar argument exists: '--version'" +
                        k_general_usage + k_more},
        SampleError{{"hello", "-t", "x", "--nope"},
                    "error: unexpected argument '--nope' found\n\n  tip: to pass '--nope' as a value, use '-- --nope'"
                    "\n\nUsage: quillet -t <TAG> <message>..." +
                        k_more},
        SampleError{{"-t", "backup", "-s"},
                    "error: the following required arguments were not provided:\n  <message>...\n\n"
                    "Usage: quillet -t <TAG> -s <message>..." +
                        k_more},
        SampleError{{"-tbackup", "-s"},
                    "error: the following required arguments were not provided:\n  <message>...\n\n"
                    "Usage: quillet -t <TAG> -s <message>..." +
                        k_more},
        SampleError{{"hello", "--nope"},
                    "error: unexpected argument '--nope' found\n\n  tip: to pass '--nope' as a value, use '-- --nope'"
                    "\n\nUsage: quillet <message>..." +
                        k_more},
        SampleError{{"-s", "-u", "1", "-l", "h"},
                    "error: the following required arguments were not provided:\n  <message>...\n\n"
                    "Usage: quillet -s -u <SOCKET> -l <SERVER> <message>..." +
                        k_more},
        SampleError{{"-p"}, "error: a value is required for '-p <PRI>' but none was supplied" + k_more},
        SampleError{{"-s", "-s", "hello"},
                    "error: the argument '-s' cannot be used multiple times" + k_general_usage + k_more},
        SampleError{{"--help=x"},
                    "error: unexpected value 'x' for '--help' found; no more were expected\n\n"
                    "Usage: quillet --help <message>..." +
                        k_more},
        SampleError{{"-s", "--version=1"},
                    "error: unexpected value '1' for '--version' found; no more were expected\n\n"
                    "Usage: quillet -s --version <message>..." +
                        k_more},
        SampleError{{"\xff"},
                    "error: invalid UTF-8 was detected in one or more arguments" + k_general_usage + k_more}));

TEST(ErrorStyles, MarkLabelOffenderTipAndLiterals) {
    EXPECT_EQ(coloured_exit_text({"-x"}),
              "\x1b[1m\x1b[31merror:\x1b[0m unexpected argument '\x1b[33m-x\x1b[0m' found\n\n"
              "  \x1b[32mtip:\x1b[0m to pass '\x1b[32m-x\x1b[0m' as a value, use '\x1b[32m-- -x\x1b[0m'\n\n"
              "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mquillet\x1b[0m [OPTIONS] <message>...\n\n"
              "For more information, try '\x1b[1m--help\x1b[0m'.\n");
    EXPECT_EQ(coloured_exit_text({"-t", "a", "-s"}),
              "\x1b[1m\x1b[31merror:\x1b[0m the following required arguments were not provided:\n"
              "  \x1b[32m<message>...\x1b[0m\n\n"
              "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mquillet\x1b[0m \x1b[1m-t\x1b[0m <TAG> \x1b[1m-s\x1b[0m "
              "<message>...\n\n"
              "For more information, try '\x1b[1m--help\x1b[0m'.\n");
    EXPECT_NE(coloured_exit_text({"--help=x"}).find("unexpected value '\x1b[33mx\x1b[0m' for '\x1b[1m--help\x1b[0m'"),
              std::string::npos);
    EXPECT_EQ(coloured_exit_text({"-s", "-s", "x"}),
              "\x1b[1m\x1b[31merror:\x1b[0m the argument '\x1b[33m-s\x1b[0m' cannot be used multiple times\n\n"
              "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mquillet\x1b[0m [OPTIONS] <message>...\n\n"
              "For more information, try '\x1b[1m--help\x1b[0m'.\n");
    EXPECT_EQ(coloured_exit_text({"-p"}),
              "\x1b[1m\x1b[31merror:\x1b[0m a value is required for '\x1b[33m-p <PRI>\x1b[0m' but none was supplied\n\n"
              "For more information, try '\x1b[1m--help\x1b[0m'.\n");
    EXPECT_EQ(coloured_exit_text({"\xff"}),
              "\x1b[1m\x1b[31merror:\x1b[0m invalid UTF-8 was detected in one or more arguments\n\n"
              "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mquillet\x1b[0m [OPTIONS] <message>...\n\n"
              "For more information, try '\x1b[1m--help\x1b[0m'.\n");
    EXPECT_NE(coloured_exit_text({"--hlep"}).find("a similar argument exists: '\x1b[32m--help\x1b[0m'"),
              std::string::npos);
}

TEST(SimilarLongOption, FollowsJaroAboveSevenTenths) {
    EXPECT_EQ(similar_long_option("hlep"), k_help_option);
    EXPECT_EQ(similar_long_option("vers"), k_version_option);
    EXPECT_EQ(similar_long_option("versoin"), k_version_option);
    EXPECT_EQ(similar_long_option("server"), std::nullopt);
    EXPECT_EQ(similar_long_option("stderr"), std::nullopt);
    EXPECT_EQ(similar_long_option(""), std::nullopt);
}

} // namespace
} // namespace quillet::cli
