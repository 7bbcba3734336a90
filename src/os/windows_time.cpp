#include "os/windows_time.h"

namespace quillet::os {

std::chrono::sys_time<FileTimeTicks> unix_time_from_filetime(std::uint64_t ticks) {
    // 1601-01-01 to 1970-01-01: 369 years, 89 of them leap years.
    constexpr std::uint64_t k_epoch_difference_ticks = 116444736000000000;
    // Unsigned subtraction, then a signed view: an instant before 1970 comes out negative.
    const auto since_epoch = static_cast<std::int64_t>(ticks - k_epoch_difference_ticks);
    return std::chrono::sys_time<FileTimeTicks>{FileTimeTicks{since_epoch}};
}

} // namespace quillet::os
