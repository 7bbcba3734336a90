#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillet::syslog {

/// The numeric syslog priority, k_min_priority to k_max_priority once parsed: facility × 8 + severity.
using Priority = std::uint32_t;

struct Facility {
    std::string_view keyword;
    std::uint32_t code;
};

struct Severity {
    std::string_view keyword;
    std::uint32_t code;
};

inline constexpr std::array<Facility, 20> k_facilities{{
    {"kern", 0},    {"user", 1},    {"mail", 2},    {"daemon", 3},    {"auth", 4},    {"syslog", 5},  {"lpr", 6},
    {"news", 7},    {"uucp", 8},    {"cron", 9},    {"authpriv", 10}, {"ftp", 11},    {"local0", 16}, {"local1", 17},
    {"local2", 18}, {"local3", 19}, {"local4", 20}, {"local5", 21},   {"local6", 22}, {"local7", 23},
}};

inline constexpr std::array<Severity, 8> k_severities{{
    {"emerg", 0},
    {"alert", 1},
    {"crit", 2},
    {"err", 3},
    {"warning", 4},
    {"notice", 5},
    {"info", 6},
    {"debug", 7},
}};

/// The numbers parse_priority accepts, both ends included: kern.emerg to local7.debug. The manual
/// and the error for a number outside them state the range from these.
inline constexpr Priority k_min_priority = 0;
inline constexpr Priority k_max_priority = 191;

/// A number (optional '+', ASCII digits, k_min_priority to k_max_priority) or
/// facility.severity keywords, compared exactly; otherwise the error text naming what was wrong.
std::expected<Priority, std::string> parse_priority(std::string_view text);

} // namespace quillet::syslog
