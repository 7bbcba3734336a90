#pragma once

// How much one write call of the Windows side is handed at most. A longer text
// goes out in several calls; the tests measure the writer against these same
// limits.

#include <cstddef>

namespace quillet::os {

/// UTF-16 units a WriteConsoleW call is handed at most. The call's buffer comes
/// from a 64 KiB heap the process shares with every console call, and a call
/// that does not fit there fails whole: 16384 units take half of it.
inline constexpr std::size_t k_most_console_units_a_write = 16384;

/// Bytes a WriteFile call is handed at most: the call counts them in a DWORD,
/// and a power of two well inside its range keeps every count exact.
inline constexpr std::size_t k_most_file_bytes_a_write = std::size_t{1} << 30;

} // namespace quillet::os
