/*
 * Cuts the host name at its first dot; without one, npos keeps it whole.
 */
#include "syslog/host_name.h"

namespace quillet::syslog {

std::string host_name_from(const std::optional<std::string>& system_name) {
    if (!system_name) {
        return "localhost";
    }
    return system_name->substr(0, system_name->find('.'));
}

} // namespace quillet::syslog
