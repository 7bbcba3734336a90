/*
 * Checks the line that tells how a send went: the byte count and destination on success, the
 * destination and error text on failure. Each row is turned into a SendReport first, and the line
 * is compared including its final line break.
 */
#include <gtest/gtest.h>

#include <optional>

#include "transport/send_report.h"

namespace quillet::transport {
namespace {

struct ReportCase {
    Ipv4SocketAddress destination;
    std::optional<std::size_t> sent; ///< nothing: the send failed with `error`
    std::string error;
    std::string line;
};

class SendReportLine : public ::testing::TestWithParam<ReportCase> {};

TEST_P(SendReportLine, SaysHowTheSendWent) {
    const auto& c = GetParam();
    // The report starts out as a failure; assigning a count below replaces the error, so the error
    // text of a successful row has no effect.
    SendReport report{c.destination, std::unexpected(c.error)};
    // Tests whether a count is present, not whether it is nonzero: a send of 0 bytes is still
    // reported as a success.
    if (c.sent) {
        report.sent = *c.sent;
    }
    EXPECT_EQ(send_report_line(report), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SendReportLine,
    ::testing::Values(
        ReportCase{{{127, 0, 0, 1}, 514}, 47, "", "Successfully sent 47 bytes to 127.0.0.1:514\n"},
        ReportCase{{{127, 1, 2, 3}, 0}, 0, "", "Successfully sent 0 bytes to 127.1.2.3:0\n"},
        ReportCase{{{127, 20, 30, 255}, 65535}, 65507, "", "Successfully sent 65507 bytes to 127.20.30.255:65535\n"},
        ReportCase{{{127, 0, 0, 1}, 514},
                   std::nullopt,
                   "Message too long (os error 90)",
                   "Failed to send to 127.0.0.1:514: Message too long (os error 90)\n"},
        ReportCase{{{0, 0, 0, 0}, 9}, std::nullopt, "", "Failed to send to 0.0.0.0:9: \n"}));

} // namespace
} // namespace quillet::transport
