/*
 * Answers questions about the process and the machine through POSIX and C library calls. The
 * functions are independent of each other, and an unset variable or a failed host name query comes
 * back as nothing.
 */
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "os/system.h"

namespace quillet::os {

void prepare_process() {
    // A reader that has gone away must not end the run before the datagram is sent.
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> process_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::optional<std::string> environment_variable(std::string_view name) {
    // getenv needs a terminating zero, which a string_view does not promise, hence the temporary
    // string.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::chrono::sys_time<std::chrono::nanoseconds> utc_now() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::optional<std::string> host_name() {
    char name[HOST_NAME_MAX + 1];
    if (::gethostname(name, sizeof name) != 0) {
        return std::nullopt;
    }
    // A name cut to fit may come back without its terminating zero.
    name[HOST_NAME_MAX] = '\0';
    return std::string(name);
}

std::string system_error_text(int code) { return detail::with_error_code(std::strerror(code), code); }

} // namespace quillet::os
