#include <gtest/gtest.h>

#include "os/windows_time.h"

namespace quillet::os {
namespace {

using namespace std::chrono;

TEST(FileTime, CountsFrom1601) {
    EXPECT_EQ(unix_time_from_filetime(116444736000000000), sys_time<FileTimeTicks>{});
    EXPECT_EQ(floor<seconds>(unix_time_from_filetime(133856318499990000)),
              sys_days{year{2025} / 3 / 5} + hours{7} + minutes{4} + seconds{9});
    EXPECT_EQ(floor<seconds>(unix_time_from_filetime(0)), sys_days{year{1601} / 1 / 1});
    EXPECT_EQ(floor<seconds>(unix_time_from_filetime(116444735990000000)), sys_seconds{seconds{-1}});
}

} // namespace
} // namespace quillet::os
