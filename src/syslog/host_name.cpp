#include "syslog/host_name.h"

#include "os/system.h"

namespace quillet::syslog {

std::string local_host_name() { return os::dns_host_name().value_or("localhost"); }

} // namespace quillet::syslog
