#include <gtest/gtest.h>

#include "syslog/priority.h"

namespace quillet::syslog {
namespace {

TEST(ParsePriority, EveryKeywordPairIsFacilityTimesEightPlusSeverity) {
    for (const auto& facility : k_facilities) {
        for (const auto& severity : k_severities) {
            std::string text = std::string(facility.keyword) + "." + std::string(severity.keyword);
            EXPECT_EQ(parse_priority(text), facility.code * 8 + severity.code) << text;
        }
    }
}

// The codes typed here, not read from the program's own tables, so a wrong code there is caught.
TEST(ParsePriority, EveryKeywordHasItsCode) {
    const std::pair<const char*, Priority> facilities[] = {
        {"kern", 0},      {"user", 1},    {"mail", 2},    {"daemon", 3},  {"auth", 4},
        {"syslog", 5},    {"lpr", 6},     {"news", 7},    {"uucp", 8},    {"cron", 9},
        {"authpriv", 10}, {"ftp", 11},    {"local0", 16}, {"local1", 17}, {"local2", 18},
        {"local3", 19},   {"local4", 20}, {"local5", 21}, {"local6", 22}, {"local7", 23}};
    const std::pair<const char*, Priority> severities[] = {{"emerg", 0},   {"alert", 1},  {"crit", 2}, {"err", 3},
                                                           {"warning", 4}, {"notice", 5}, {"info", 6}, {"debug", 7}};
    for (const auto& [keyword, code] : facilities) {
        EXPECT_EQ(parse_priority(std::string(keyword) + ".emerg"), code * 8) << keyword;
    }
    for (const auto& [keyword, code] : severities) {
        EXPECT_EQ(parse_priority(std::string("kern.") + keyword), code) << keyword;
    }
    EXPECT_EQ(std::size(facilities), k_facilities.size());
    EXPECT_EQ(std::size(severities), k_severities.size());
}

struct PriorityCase {
    std::string text;
    std::expected<Priority, std::string> result;
};

class PriorityTexts : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(PriorityTexts, GiveThisResult) { EXPECT_EQ(parse_priority(GetParam().text), GetParam().result); }

std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

INSTANTIATE_TEST_SUITE_P(
    Table, PriorityTexts,
    ::testing::Values(
        PriorityCase{"local3.info", 158}, PriorityCase{"158", 158}, PriorityCase{"+158", 158},
        PriorityCase{"00158", 158}, PriorityCase{"kern.emerg", 0}, PriorityCase{"local7.debug", 191},
        PriorityCase{"authpriv.notice", 85}, PriorityCase{"ftp.warning", 92}, PriorityCase{"lpr.crit", 50},
        PriorityCase{"syslog.err", 43}, PriorityCase{"0", 0}, PriorityCase{"191", 191}, PriorityCase{"100", 100},
        PriorityCase{"192", error("Priority 192 is out of range (0-191)")},
        PriorityCase{"+0200", error("Priority 200 is out of range (0-191)")},
        PriorityCase{"4294967295", error("Priority 4294967295 is out of range (0-191)")},
        PriorityCase{"4294967296", error("Invalid priority format: 4294967296")},
        PriorityCase{"-1", error("Invalid priority format: -1")},
        PriorityCase{"+", error("Invalid priority format: +")}, PriorityCase{"-", error("Invalid priority format: -")},
        PriorityCase{"++1", error("Invalid priority format: ++1")},
        PriorityCase{" 158", error("Invalid priority format:  158")},
        PriorityCase{"", error("Invalid priority format: ")},
        PriorityCase{"local3", error("Invalid priority format: local3")},
        PriorityCase{"local3.info.x", error("Invalid priority format: local3.info.x")},
        PriorityCase{"LOCAL3.INFO", error("Unknown facility: LOCAL3")},
        PriorityCase{"Local3.info", error("Unknown facility: Local3")},
        PriorityCase{"local3.INFO", error("Unknown severity: INFO")},
        PriorityCase{"local3.error", error("Unknown severity: error")},
        PriorityCase{"user.warn", error("Unknown severity: warn")},
        PriorityCase{"security.info", error("Unknown facility: security")},
        PriorityCase{"local8.info", error("Unknown facility: local8")},
        PriorityCase{".info", error("Unknown facility: ")}, PriorityCase{".", error("Unknown facility: ")},
        PriorityCase{"local3.", error("Unknown severity: ")}, PriorityCase{"foo.bar", error("Unknown facility: foo")},
        PriorityCase{"1.5", error("Unknown facility: 1")},
        PriorityCase{"local3.info ", error("Unknown severity: info ")}));

} // namespace
} // namespace quillet::syslog
