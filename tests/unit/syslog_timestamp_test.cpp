/*
 * Checks that format_timestamp turns a UTC instant into month name, two-digit day and clock time.
 * Rows build their instants from calendar numbers through at() or as an offset from the 1970
 * epoch, and each is compared with a literal text. The year and any fraction of a second don't
 * appear in the output.
 */
#include <gtest/gtest.h>

#include "syslog/timestamp.h"

namespace quillet::syslog {
namespace {

using namespace std::chrono;

// Adds the time of day to midnight of the date, counted in UTC, so the machine's time zone has no
// influence. Starting the date with year{y} settles that the plain numbers after it are month and
// then day.
sys_seconds at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days{year{y} / m / d} + hours{hh} + minutes{mm} + seconds{ss};
}

struct TimestampCase {
    // Nanosecond precision lets a row carry a fraction of a second. Rows in whole seconds convert
    // to it implicitly and without loss.
    sys_time<nanoseconds> instant;
    std::string text;
};

class Timestamps : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(Timestamps, AreFifteenCharactersOfUtc) {
    // A fraction must be cut toward the past, not toward zero. Half a second before the epoch
    // belongs to Dec 31 23:59:59, but a plain duration_cast to seconds would give 0 and so Jan 01
    // 00:00:00.
    EXPECT_EQ(format_timestamp(GetParam().instant), GetParam().text);
    // Measures the expected text, which tells the length of the output too whenever the comparison
    // above holds: 3 for the month, 2 for the day, 8 for the clock and 2 spaces. This is why a day
    // below 10 needs its leading zero.
    EXPECT_EQ(GetParam().text.size(), 15u);
}

// One day in each month, for its name; then the days around month, year and
// leap-day changes; then fractions, which are cut off, never rounded.
INSTANTIATE_TEST_SUITE_P(
    Instants, Timestamps,
    ::testing::Values(TimestampCase{at(2025, 1, 9, 1, 2, 3), "Jan 09 01:02:03"},
                      TimestampCase{at(2025, 2, 10, 10, 20, 30), "Feb 10 10:20:30"},
                      TimestampCase{at(2025, 3, 5, 7, 4, 9), "Mar 05 07:04:09"},
                      TimestampCase{at(2025, 4, 30, 12, 0, 0), "Apr 30 12:00:00"},
                      TimestampCase{at(2025, 5, 1, 13, 0, 0), "May 01 13:00:00"},
                      TimestampCase{at(2025, 6, 15, 14, 0, 0), "Jun 15 14:00:00"},
                      TimestampCase{at(2025, 7, 4, 15, 0, 0), "Jul 04 15:00:00"},
                      TimestampCase{at(2025, 8, 31, 16, 0, 0), "Aug 31 16:00:00"},
                      TimestampCase{at(2025, 9, 1, 17, 0, 0), "Sep 01 17:00:00"},
                      TimestampCase{at(2025, 10, 20, 18, 0, 0), "Oct 20 18:00:00"},
                      TimestampCase{at(2025, 11, 11, 19, 0, 0), "Nov 11 19:00:00"},
                      TimestampCase{at(2025, 12, 31, 0, 0, 0), "Dec 31 00:00:00"},
                      TimestampCase{at(2024, 2, 29, 23, 59, 59), "Feb 29 23:59:59"},
                      TimestampCase{at(2024, 2, 29, 23, 59, 59) + seconds{1}, "Mar 01 00:00:00"},
                      TimestampCase{at(2025, 12, 31, 23, 59, 59) + seconds{1}, "Jan 01 00:00:00"},
                      TimestampCase{at(2100, 3, 1, 0, 0, 0) - seconds{1}, "Feb 28 23:59:59"},
                      TimestampCase{at(2000, 2, 29, 0, 0, 0), "Feb 29 00:00:00"},
                      TimestampCase{sys_seconds{}, "Jan 01 00:00:00"},
                      // Before 1970 the calendar simply runs backwards.
                      TimestampCase{sys_seconds{seconds{-1}}, "Dec 31 23:59:59"},
                      TimestampCase{at(1969, 7, 20, 20, 17, 40), "Jul 20 20:17:40"},
                      TimestampCase{at(2025, 3, 5, 7, 4, 9) + nanoseconds{999'999'999}, "Mar 05 07:04:09"},
                      TimestampCase{at(2025, 3, 5, 7, 4, 9) + milliseconds{500}, "Mar 05 07:04:09"},
                      TimestampCase{sys_time<nanoseconds>{nanoseconds{-1}}, "Dec 31 23:59:59"},
                      TimestampCase{sys_time<nanoseconds>{milliseconds{-500}}, "Dec 31 23:59:59"},
                      TimestampCase{sys_time<nanoseconds>{nanoseconds{1}}, "Jan 01 00:00:00"}));

} // namespace
} // namespace quillet::syslog
