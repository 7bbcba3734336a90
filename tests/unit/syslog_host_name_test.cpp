/*
 * Checks that the host field is the system name up to its first dot, or "localhost" when the
 * system gives no name at all. Each row of the value list becomes one test, which hands its name
 * to host_name_from and compares the result.
 */
#include <gtest/gtest.h>

#include "syslog/host_name.h"

namespace quillet::syslog {
namespace {

struct HostNameCase {
    // An absent name and an empty one differ: std::nullopt gives "localhost", while "" gives an
    // empty field, as ".hidden" does because its first dot comes at once.
    std::optional<std::string> system_name;
    std::string host_field;
};

class HostField : public ::testing::TestWithParam<HostNameCase> {};

TEST_P(HostField, ComesFromTheSystemName) { EXPECT_EQ(host_name_from(GetParam().system_name), GetParam().host_field); }

INSTANTIATE_TEST_SUITE_P(SystemNames, HostField,
                         ::testing::Values(HostNameCase{std::nullopt, "localhost"}, HostNameCase{"PC-01", "PC-01"},
                                           HostNameCase{"Build-PC07", "Build-PC07"},
                                           HostNameCase{"pc-01.example.org", "pc-01"}, HostNameCase{"a.b.c", "a"},
                                           HostNameCase{".hidden", ""}, HostNameCase{"", ""},
                                           HostNameCase{"h\xc3\xb4te.local", "h\xc3\xb4te"},
                                           HostNameCase{"trailing.", "trailing"}));

} // namespace
} // namespace quillet::syslog
