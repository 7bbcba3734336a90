#pragma once

#include <chrono>
#include <string>

namespace quillet::syslog {

/// "Mmm dd hh:mm:ss" in UTC with English month names. The fraction of a second
/// is cut off, never rounded: 07:04:09.999 is 07:04:09, and half a second
/// before 1970 is still Dec 31 23:59:59. Any instant works, before 1970
/// included: the calendar is the proleptic Gregorian one.
std::string format_timestamp(std::chrono::sys_time<std::chrono::nanoseconds> instant);

} // namespace quillet::syslog
