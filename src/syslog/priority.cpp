/*
 * Turns the user's priority text into its number. A plain number is tried first, and text that is
 * not one must be a facility and a severity keyword around a single dot. The first problem met
 * decides the error text.
 */
#include "syslog/priority.h"

#include <optional>

#include "text/decimal.h"

namespace quillet::syslog {

namespace {

// Serves both tables, whose entry types differ but share field names. Case matters: "Kern" is not
// found.
template <typename Table> std::optional<std::uint32_t> code_of(const Table& table, std::string_view keyword) {
    for (const auto& entry : table) {
        if (entry.keyword == keyword) {
            return entry.code;
        }
    }
    return std::nullopt;
}

} // namespace

std::expected<Priority, std::string> parse_priority(std::string_view text) {
    // A number too large for 32 bits is not a number here but a malformed keyword pair.
    if (auto number = text::parse_unsigned_number(text, UINT32_MAX)) {
        if (*number < k_min_priority || *number > k_max_priority) {
            return std::unexpected("Priority " + std::to_string(*number) + " is out of range (" +
                                   std::to_string(k_min_priority) + "-" + std::to_string(k_max_priority) + ")");
        }
        return *number;
    }
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos) {
        return std::unexpected("Invalid priority format: " + std::string(text));
    }
    std::string_view facility_word = text.substr(0, dot);
    std::string_view severity_word = text.substr(dot + 1);
    auto facility = code_of(k_facilities, facility_word);
    if (!facility) {
        return std::unexpected("Unknown facility: " + std::string(facility_word));
    }
    auto severity = code_of(k_severities, severity_word);
    if (!severity) {
        return std::unexpected("Unknown severity: " + std::string(severity_word));
    }
    // The severity fills the low three bits: local0.info is 16 * 8 + 6 = 134, and local7.debug
    // gives the maximum, 191.
    return *facility * 8 + *severity;
}

} // namespace quillet::syslog
