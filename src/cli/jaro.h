#pragma once

#include <string_view>

namespace quillet::cli {

/// Jaro similarity of two UTF-8 texts, from 0 (nothing alike) to 1 (equal),
/// compared character by character.
double jaro_similarity(std::string_view first, std::string_view second);

} // namespace quillet::cli
