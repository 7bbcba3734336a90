// Runs only in the Windows build: the real system calls behind the OS layer.
#include <gtest/gtest.h>

#include <regex>

#include <windows.h>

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
    // 317: ERROR_MR_MID_NOT_FOUND, the lookup's own error.
    EXPECT_EQ(system_error_text(0x2FFFFFFF),
              "OS Error 805306367 (FormatMessageW() returned error 317) (os error 805306367)");
}

/// The system's message of a code, without the " (os error N)" that follows it.
std::string message_of(int code) {
    const std::string text = system_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    EXPECT_TRUE(text.ends_with(suffix)) << text;
    return text.substr(0, text.size() - suffix.size());
}

TEST(SystemErrorText, LooksUpACodeWithTheNtBitWithoutIt) {
    // Two neighbours with messages of their own, so that a wrong bit shows.
    ASSERT_NE(message_of(4), message_of(5));
    for (int code : {4, 5}) {
        EXPECT_FALSE(message_of(code).starts_with("OS Error")) << code;
        EXPECT_EQ(message_of(0x10000000 | code), message_of(code)) << code;
    }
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

struct EnvironmentCase {
    const wchar_t* value; ///< null: not set at all
    std::optional<std::string> read;
};

// Longer than the first buffer the reader tries, so it must grow it.
const std::wstring k_long_value(100, L'v');

TEST(Environment, TellsUnsetFromEmpty) {
    const wchar_t* const name = L"QUILLET_UNIT_TEST_VARIABLE";
    for (const auto& [value, read] :
         {EnvironmentCase{nullptr, std::nullopt}, EnvironmentCase{L"", ""}, EnvironmentCase{L"h\u00e9", "h\xc3\xa9"},
          EnvironmentCase{k_long_value.c_str(), std::string(100, 'v')}}) {
        ::SetEnvironmentVariableW(name, value);
        // What an earlier failed call left behind must not make an empty value look unset.
        ::SetLastError(ERROR_ENVVAR_NOT_FOUND);
        EXPECT_EQ(environment_variable("QUILLET_UNIT_TEST_VARIABLE"), read) << (value ? "set" : "unset");
    }
    ::SetEnvironmentVariableW(name, nullptr);
}

} // namespace
} // namespace quillet::os
