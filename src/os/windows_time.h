#pragma once

// The Windows clock's unit and epoch, kept portable so the tests reach them on
// every build.

#include <chrono>
#include <cstdint>

namespace quillet::os {

/// The 100 ns ticks in which Windows counts time.
using FileTimeTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

/// A Windows FILETIME (100 ns ticks since 1601-01-01 UTC) as a time since the Unix epoch.
std::chrono::sys_time<FileTimeTicks> unix_time_from_filetime(std::uint64_t ticks);

} // namespace quillet::os
