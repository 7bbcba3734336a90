#pragma once

#include <array>
#include <string_view>

namespace quillet::status {

/// Every status the program ends with. The parser picks the status of a run it
/// ends itself; main picks it for every other run.
enum ExitStatus : int {
    k_exit_success = 0,     ///< the send step was reached, sent or not; or help or version was shown
    k_exit_run_failure = 1, ///< a value was refused, or the send could not be set up
    k_exit_usage = 2,       ///< the command line was refused, or was empty
};

/// A status and what the manual says it means (marked up as the command
/// table's manual texts are).
struct ExitStatusMeaning {
    ExitStatus status;
    std::string_view manual;
};

/// Every status, in the manual's order.
inline constexpr std::array k_exit_statuses{
    ExitStatusMeaning{k_exit_success, "The send was attempted, whether the datagram went out or not (the report line "
                                      "says which); or help or version was printed."},
    ExitStatusMeaning{k_exit_run_failure,
                      "The priority or the port was rejected (`Error:` and the reason in quotes), or the socket could "
                      "not be opened, or the server could not be resolved or has no IPv4 address (`Error sending "
                      "syslog message:` and the reason)."},
    ExitStatusMeaning{k_exit_usage, "The command line was rejected, or was empty."},
};

// Each status once, in its numeric order.
static_assert(k_exit_statuses[0].status == 0 && k_exit_statuses[1].status == 1 && k_exit_statuses[2].status == 2);

} // namespace quillet::status
