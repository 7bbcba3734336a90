/*
 * Checks the conversion of Windows file times, counted in 100-nanosecond ticks from 1601, to time
 * points on the Unix clock.
 */
#include <gtest/gtest.h>

#include "os/windows_time.h"

namespace quillet::os {
namespace {

using namespace std::chrono;

TEST(FileTime, CountsFrom1601) {
    // The epochs lie 11,644,473,600 seconds apart, times 10,000,000 ticks. Taking 10,000,000 off
    // gives -1 second, so results before 1970 must come out negative.
    const std::pair<std::uint64_t, sys_time<FileTimeTicks>> cases[] = {
        {116444736000000000, sys_seconds{}},
        {133856318499990000, sys_days{year{2025} / 3 / 5} + hours{7} + minutes{4} + seconds{9} + milliseconds{999}},
        {0, sys_days{year{1601} / 1 / 1}},
        {116444735990000000, sys_seconds{seconds{-1}}},
    };
    for (const auto& [ticks, instant] : cases) {
        EXPECT_EQ(unix_time_from_filetime(ticks), instant) << ticks;
    }
}

} // namespace
} // namespace quillet::os
