/*
 * Builds the texts that surround a run, from banner to echo, as strings that end in a newline, and
 * leaves writing them to the caller.
 */
#include "driver/run_texts.h"

#include "cli/command.h"
#include "product/version.h"
#include "text/quote.h"

namespace quillet::driver {

std::string banner_text() {
    std::string banner = "Quillet " + std::string(product::k_version) + " : A syslog client for Windows - ";
    banner += product::k_copyright;
    banner += '\n';
    banner += std::string(71, '-');
    banner += "\n\n";
    return banner;
}

std::string rejected_value_report(std::string_view error) { return "Error: " + text::quoted_form(error) + "\n"; }

std::string send_error_report(std::string_view error) {
    return "Error sending syslog message: " + std::string(error) + "\n";
}

// Line "x", server "h" and port 514 give "x (h:514)" and a newline.
std::string echo_line(std::string_view line, std::string_view server, std::uint16_t port) {
    std::string echo(line);
    echo += " (";
    echo += server;
    echo += ':';
    echo += std::to_string(port);
    echo += ")\n";
    return echo;
}

} // namespace quillet::driver
