/*
 * Formats a send report as one line, testing the result first because the count exists only on
 * success and the error text only on failure.
 */
#include "transport/send_report.h"

namespace quillet::transport {

std::string send_report_line(const SendReport& report) {
    const std::string destination = to_string(report.destination);
    if (report.sent) {
        return "Successfully sent " + std::to_string(*report.sent) + " bytes to " + destination + "\n";
    }
    return "Failed to send to " + destination + ": " + report.sent.error() + "\n";
}

} // namespace quillet::transport
