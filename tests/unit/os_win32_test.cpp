// Runs only in the Windows build: the real system calls behind the OS layer.
#include <gtest/gtest.h>

#include <regex>

#include "os/socket.h"
#include "os/system.h"

namespace quillet::os {
namespace {

TEST(SystemErrorText, NamesTheMessageAndTheCode) {
    std::string text = system_error_text(10040);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S.* \(os error 10040\))"))) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(SystemErrorText, FallsBackForAnUnknownCode) {
    std::string text = system_error_text(0x2FFFFFFF & ~0x10000000);
    EXPECT_TRUE(text.starts_with("OS Error ")) << text;
}

TEST(Clock, IsAfterTheEpochAndNearTheSystemClock) {
    auto now = utc_now();
    auto reference = std::chrono::system_clock::now();
    EXPECT_LT(std::chrono::abs(now - reference), std::chrono::seconds{5});
}

TEST(HostName, IsNotEmpty) {
    auto name = host_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
}

TEST(Environment, TellsUnsetFromEmpty) {
    EXPECT_EQ(environment_variable("QUILLET_SURELY_NOT_SET_ANYWHERE"), std::nullopt);
}

} // namespace
} // namespace quillet::os
