#pragma once

#include <optional>
#include <string>

namespace quillet::syslog {

/// The host field from the name the system gave: cut at its first dot, so a
/// fully qualified name loses its domain; "localhost" when the system could
/// not tell. An empty name stays empty.
std::string host_name_from(const std::optional<std::string>& system_name);

} // namespace quillet::syslog
