#pragma once

#include <cstddef>

namespace quillet::text {

/// An inclusive range of Unicode code points.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

/// The Unicode version the tables were generated from. Nothing in the program
/// reads it: it is here so that the unit tests notice tables regenerated from
/// another version, which changes what the quoted form escapes.
extern const char k_unicode_version[];

/// Sorted, disjoint ranges of the code points that the quoted form escapes.
extern const CodePointRange k_escaped_ranges[];
extern const std::size_t k_escaped_range_count;

} // namespace quillet::text
