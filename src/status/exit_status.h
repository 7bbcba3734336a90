#pragma once

namespace quillet::status {

/// Every status the program ends with. The parser picks the status of a run it
/// ends itself; main picks it for every other run.
enum ExitStatus : int {
    k_exit_success = 0,     ///< the send step was reached, sent or not; or help or version was shown
    k_exit_run_failure = 1, ///< a value was refused, or the send could not be set up
    k_exit_usage = 2,       ///< the command line was refused, or was empty
};

} // namespace quillet::status
