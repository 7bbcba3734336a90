/*
 * Checks the fixed and composed texts of a run byte for byte: the banner against its golden file,
 * the two failure reports and the echo line against tables. Line ends are part of the expected
 * texts.
 */
#include <gtest/gtest.h>

#include "driver/run_texts.h"
#include "golden.h"

namespace quillet::driver {
namespace {

TEST(Banner, IsTitleRuleAndEmptyLine) {
    // Inside quillet, testing means quillet::testing, which is why the gtest names below are
    // written with a leading ::.
    const std::string golden = testing::golden_banner();
    ASSERT_FALSE(golden.empty()) << "no golden banner under " << testing::expected_dir();
    EXPECT_EQ(banner_text(), golden);
}

// One error and the two reports made from it.
struct ReportCase {
    std::string error;
    std::string rejected_value;
    std::string send_error;
};

class FailureReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(FailureReports, QuoteOnlyTheRejectedValue) {
    EXPECT_EQ(rejected_value_report(GetParam().error), GetParam().rejected_value);
    EXPECT_EQ(send_error_report(GetParam().error), GetParam().send_error);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FailureReports,
    ::testing::Values(
        ReportCase{"Unknown facility: foo", "Error: \"Unknown facility: foo\"\n",
                   "Error sending syslog message: Unknown facility: foo\n"},
        ReportCase{"Invalid port number:  514", "Error: \"Invalid port number:  514\"\n",
                   "Error sending syslog message: Invalid port number:  514\n"},
        ReportCase{"a\"b\\c\t", "Error: \"a\\\"b\\\\c\\t\"\n", "Error sending syslog message: a\"b\\c\t\n"},
        ReportCase{"No IPv4 address found for hostname '::1'", "Error: \"No IPv4 address found for hostname '::1'\"\n",
                   "Error sending syslog message: No IPv4 address found for hostname '::1'\n"}));

struct EchoCase {
    std::string line;
    std::string server;
    std::uint16_t port;
    std::string echo;
};

class Echo : public ::testing::TestWithParam<EchoCase> {};

TEST_P(Echo, ShowsTheServerAsTypedAndThePortAsANumber) {
    const auto& c = GetParam();
    EXPECT_EQ(echo_line(c.line, c.server, c.port), c.echo);
}

// The port is appended even when the server text already ends in one, as in loghost:600:65535, and
// a line break inside the line is kept. Ports 0 and 65535 are the ends of the 16-bit range.
INSTANTIATE_TEST_SUITE_P(
    Lines, Echo,
    ::testing::Values(EchoCase{"<158>Mar 07 09:04:05 PC-01 backup: job finished", "localhost", 514,
                               "<158>Mar 07 09:04:05 PC-01 backup: job finished (localhost:514)\n"},
                      EchoCase{"<158>Mar 07 09:04:05 PC-01  x", "127.0.0.1", 0,
                               "<158>Mar 07 09:04:05 PC-01  x (127.0.0.1:0)\n"},
                      EchoCase{"a\nb", "loghost:600", 65535, "a\nb (loghost:600:65535)\n"}));

} // namespace
} // namespace quillet::driver
