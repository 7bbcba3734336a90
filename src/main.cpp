// quillet: sends one message to a syslog server as one UDP datagram.
//
// The whole run, top to bottom. Every step below returns a value; only this
// file writes to the streams and chooses the exit status.

#include <string>
#include <variant>
#include <vector>

#include "cli/output.h"
#include "cli/parser.h"
#include "driver/run_texts.h"
#include "os/console.h"
#include "os/system.h"
#include "status/exit_status.h"
#include "syslog/host_name.h"
#include "syslog/message.h"
#include "syslog/priority.h"
#include "syslog/timestamp.h"
#include "transport/port.h"
#include "transport/send.h"

namespace {

using namespace quillet;
using os::Stream;
using os::write_text;

// The banner goes out before parsing, so help, version and usage errors appear after it as well.
int run(const std::vector<std::string>& arguments) {
    write_text(Stream::standard_output, driver::banner_text());

    cli::ParseOutcome parsed = cli::parse_command_line(arguments);
    if (const auto* exit = std::get_if<cli::ParserExit>(&parsed)) {
        cli::write_styled(exit->stream, exit->text);
        return exit->status;
    }
    // The variant has two alternatives and the exit was ruled out above, so this get cannot throw.
    const cli::Options& options = std::get<cli::Options>(parsed);

    // Priority and port are checked before anything is sent, priority first: when both are bad,
    // only the priority is reported. The parser took them as mere text, so a refusal here ends
    // with the run-failure status, not the usage one.
    const auto priority = syslog::parse_priority(options.priority);
    if (!priority) {
        write_text(Stream::standard_error, driver::rejected_value_report(priority.error()));
        return status::k_exit_run_failure;
    }
    const auto port = transport::parse_port(options.port);
    if (!port) {
        write_text(Stream::standard_error, driver::rejected_value_report(port.error()));
        return status::k_exit_run_failure;
    }

    syslog::SyslogMessage message;
    message.priority = *priority;
    message.text = syslog::join_message(options.message);
    message.timestamp = syslog::format_timestamp(os::utc_now());
    message.host_name = syslog::host_name_from(os::host_name());
    message.tag = options.tag;
    // Formatted once and kept, so that the echo below repeats exactly the text handed to the
    // sender.
    const std::string line = message.format();

    const auto report = transport::send_syslog_message(line, options.server, *port);
    if (!report) {
        write_text(Stream::standard_error, driver::send_error_report(report.error()));
        return status::k_exit_run_failure;
    }
    write_text(Stream::standard_output, transport::send_report_line(*report));
    // Reached only after a successful send; a failed one has already returned without an echo.
    if (options.log_to_stderr) {
        write_text(Stream::standard_error, driver::echo_line(line, options.server, *port));
    }
    return status::k_exit_success;
}

} // namespace

int main(int argc, char** argv) {
    // Stays ahead of fetching the arguments and of the first write.
    quillet::os::prepare_process();
    return run(quillet::os::process_arguments(argc, argv));
}
