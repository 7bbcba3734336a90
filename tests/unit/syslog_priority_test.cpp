/*
 * Checks parse_priority from two sides. The first test runs through the full grid of facility and
 * severity keywords and compares the table sizes with the program's own. The parameterized test
 * then covers plain numbers, the limits of the range and the exact error text for refused input.
 * Both compare against std::expected, so a number and an error message can't be mistaken for each
 * other.
 */
#include <gtest/gtest.h>

#include "syslog/priority.h"

namespace quillet::syslog {
namespace {

// Every facility.severity pair against its priority, typed out rather than
// computed from the program's own tables, so a wrong code there is caught.
TEST(ParsePriority, EveryKeywordPairHasItsNumber) {
    // The order matters: the loop below pairs the word at index i with column i of each facility
    // row. "info" is at index 6, and the local3 row starts at 152, so "local3.info" must give 158.
    const char* const severities[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
    // Each row starts at eight times the facility's code. The step from 95 to 128 between ftp and
    // local0 is intended: codes 12 to 15 have no keyword here.
    const std::pair<const char*, std::array<Priority, 8>> facilities[] = {
        {"kern", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"user", {8, 9, 10, 11, 12, 13, 14, 15}},
        {"mail", {16, 17, 18, 19, 20, 21, 22, 23}},
        {"daemon", {24, 25, 26, 27, 28, 29, 30, 31}},
        {"auth", {32, 33, 34, 35, 36, 37, 38, 39}},
        {"syslog", {40, 41, 42, 43, 44, 45, 46, 47}},
        {"lpr", {48, 49, 50, 51, 52, 53, 54, 55}},
        {"news", {56, 57, 58, 59, 60, 61, 62, 63}},
        {"uucp", {64, 65, 66, 67, 68, 69, 70, 71}},
        {"cron", {72, 73, 74, 75, 76, 77, 78, 79}},
        {"authpriv", {80, 81, 82, 83, 84, 85, 86, 87}},
        {"ftp", {88, 89, 90, 91, 92, 93, 94, 95}},
        {"local0", {128, 129, 130, 131, 132, 133, 134, 135}},
        {"local1", {136, 137, 138, 139, 140, 141, 142, 143}},
        {"local2", {144, 145, 146, 147, 148, 149, 150, 151}},
        {"local3", {152, 153, 154, 155, 156, 157, 158, 159}},
        {"local4", {160, 161, 162, 163, 164, 165, 166, 167}},
        {"local5", {168, 169, 170, 171, 172, 173, 174, 175}},
        {"local6", {176, 177, 178, 179, 180, 181, 182, 183}},
        {"local7", {184, 185, 186, 187, 188, 189, 190, 191}},
    };
    // The loops only show that the listed words are accepted. The size checks after them are what
    // notices a keyword added to the program's tables but not to these lists, so both have to grow
    // together.
    for (const auto& [facility, priorities] : facilities) {
        for (std::size_t i = 0; i < std::size(severities); ++i) {
            const std::string text = std::string(facility) + "." + severities[i];
            // One test covers 160 pairs, so the text is streamed to name the pair that failed.
            EXPECT_EQ(parse_priority(text), priorities[i]) << text;
        }
    }
    // No keyword beyond these.
    EXPECT_EQ(std::size(facilities), k_facilities.size());
    EXPECT_EQ(std::size(severities), k_severities.size());
}

struct PriorityCase {
    std::string text;
    // Holds either the number or the complete error message, which makes the wording of the
    // messages part of what is tested.
    std::expected<Priority, std::string> result;
};

class PriorityTexts : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(PriorityTexts, GiveThisResult) { EXPECT_EQ(parse_priority(GetParam().text), GetParam().result); }

// Wraps a message as the error side of std::expected, so that a row can write it in the place
// where another row has its number.
std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

// A text with exactly one dot is read as a keyword pair, so "1.5" is an unknown facility and not a
// bad number, while no dot or two dots give a format error. The facility is judged first:
// "LOCAL3.INFO" reports LOCAL3, and "." an empty facility. Among numbers, one above 191 is out of
// range as long as it fits 32 bits: 4294967295 does, 4294967296 is a format error. The range
// message shows the value read, so "+0200" is reported as 200, whereas format errors repeat the
// text as given.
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
        PriorityCase{"local3..info", error("Invalid priority format: local3..info")},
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
