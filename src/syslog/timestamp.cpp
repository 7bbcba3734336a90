/*
 * Formats a clock reading by splitting it into a calendar day and the time within that day, then
 * writing fixed-width fields, 15 characters in all.
 */
#include "syslog/timestamp.h"

namespace quillet::syslog {

namespace {

constexpr const char* k_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Holds for values below 100 only; a larger one would give a character that is no digit.
void append_two_digits(std::string& out, unsigned value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

std::string format_timestamp(std::chrono::sys_time<std::chrono::nanoseconds> clock_reading) {
    using namespace std::chrono;
    // floor, not a cast: a cast would move an instant before 1970 up to the next second.
    const sys_seconds instant = floor<seconds>(clock_reading);
    // Flooring keeps the remainder between 0 and 86399 seconds. One second before 1970 falls on
    // day -1 with 86399 left, which is 23:59:59.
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

} // namespace quillet::syslog
