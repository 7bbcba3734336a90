#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quillet::syslog {

/// "Mmm dd hh:mm:ss" in UTC with English month names. Any instant works, before
/// 1970 included: the calendar is the proleptic Gregorian one.
std::string format_timestamp(std::chrono::sys_seconds instant);

/// The system clock read once, its fraction of a second cut off, formatted.
std::string current_timestamp();

/// The 100 ns ticks in which Windows counts time.
using FileTimeTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

/// A Windows FILETIME (100 ns ticks since 1601-01-01 UTC) as a time since the Unix epoch.
std::chrono::sys_time<FileTimeTicks> unix_time_from_filetime(std::uint64_t ticks);

} // namespace quillet::syslog
