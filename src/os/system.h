#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::os {

/// Process-wide preparation done first in main (on POSIX: a closed pipe must
/// never end the run with SIGPIPE).
void prepare_process();

/// The process arguments, argument zero first, as UTF-8 bytes. Arguments that
/// are not valid text stay invalid UTF-8, so the parser can refuse them.
std::vector<std::string> process_arguments(int argc, char** argv);

/// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

/// The current UTC time.
std::chrono::sys_time<std::chrono::nanoseconds> utc_now();

/// The computer's host name as the system gives it, or nothing when the query fails.
std::optional<std::string> host_name();

/// "{message} (os error {code})" for an operating-system error code.
std::string system_error_text(int code);

namespace detail {

/// The form of every error text the os layer gives, for a message of the
/// system's own and its code.
inline std::string with_error_code(std::string_view message, int code) {
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

} // namespace detail

} // namespace quillet::os
