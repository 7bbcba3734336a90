#pragma once

#include <string>

namespace quillet::syslog {

/// The computer's DNS host name without its domain, or "localhost" when the
/// system cannot tell; never reports an error.
std::string local_host_name();

} // namespace quillet::syslog
