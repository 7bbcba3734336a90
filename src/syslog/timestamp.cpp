#include "syslog/timestamp.h"

#include "os/system.h"

namespace quillet::syslog {

namespace {

constexpr const char* k_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void append_two_digits(std::string& out, unsigned value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

std::string format_timestamp(std::chrono::sys_seconds instant) {
    using namespace std::chrono;
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss time{instant - day};

    std::string out;
    out.reserve(15);
    out += k_month_names[static_cast<unsigned>(date.month()) - 1];
    out += ' ';
    append_two_digits(out, static_cast<unsigned>(date.day()));
    out += ' ';
    append_two_digits(out, static_cast<unsigned>(time.hours().count()));
    out += ':';
    append_two_digits(out, static_cast<unsigned>(time.minutes().count()));
    out += ':';
    append_two_digits(out, static_cast<unsigned>(time.seconds().count()));
    return out;
}

std::string current_timestamp() { return format_timestamp(std::chrono::floor<std::chrono::seconds>(os::utc_now())); }

std::chrono::sys_time<FileTimeTicks> unix_time_from_filetime(std::uint64_t ticks) {
    // 1601-01-01 to 1970-01-01: 369 years, 89 of them leap years.
    constexpr std::uint64_t k_epoch_difference_ticks = 116444736000000000;
    // Unsigned subtraction, then a signed view: an instant before 1970 comes out negative.
    const auto since_epoch = static_cast<std::int64_t>(ticks - k_epoch_difference_ticks);
    return std::chrono::sys_time<FileTimeTicks>{FileTimeTicks{since_epoch}};
}

} // namespace quillet::syslog
