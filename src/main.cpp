// quillet: sends one message to a syslog server as one UDP datagram.

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/parser.h"
#include "os/console.h"
#include "os/system.h"
#include "syslog/host_name.h"
#include "syslog/message.h"
#include "syslog/priority.h"
#include "syslog/timestamp.h"
#include "text/quote.h"
#include "transport/port.h"
#include "transport/send.h"

namespace {

using quillet::os::Stream;
using quillet::os::write_text;

constexpr int k_status_sent = 0;
constexpr int k_status_failed = 1;

void write_banner() {
    std::string banner = "Quillet 1.0 : A syslog client for Windows - ";
    banner += quillet::cli::k_command_author;
    banner += '\n';
    banner += std::string(71, '-');
    banner += "\n\n";
    write_text(Stream::standard_output, banner);
}

/// A priority or port text that was refused: the reason, quoted so every byte shows.
int report_rejected_value(const std::string& error) {
    write_text(Stream::standard_error, "Error: " + quillet::text::quoted_form(error) + "\n");
    return k_status_failed;
}

/// The socket could not be set up or the destination not found.
int report_send_error(const std::string& error) {
    write_text(Stream::standard_error, "Error sending syslog message: " + error + "\n");
    return k_status_failed;
}

int run(int argc, char** argv) {
    write_banner();
    const std::vector<std::string> arguments = quillet::os::process_arguments(argc, argv);
    const quillet::cli::Options options = quillet::cli::parse_command_line(arguments);

    auto priority = quillet::syslog::parse_priority(options.priority);
    if (!priority) {
        return report_rejected_value(priority.error());
    }
    auto port = quillet::transport::parse_port(options.port);
    if (!port) {
        return report_rejected_value(port.error());
    }

    quillet::syslog::SyslogMessage message;
    message.priority = *priority;
    message.message = quillet::syslog::join_message(options.message);
    message.timestamp = quillet::syslog::current_timestamp();
    message.hostname = quillet::syslog::local_host_name();
    message.tag = options.tag;
    const std::string line = message.format();

    auto sent = quillet::transport::send_syslog_message(line, options.server, *port);
    if (!sent) {
        return report_send_error(sent.error());
    }
    if (options.log_to_stderr) {
        write_text(Stream::standard_error, line + " (" + options.server + ":" + std::to_string(*port) + ")\n");
    }
    return k_status_sent;
}

} // namespace

int main(int argc, char** argv) {
    quillet::os::prepare_process();
    return run(argc, argv);
}
